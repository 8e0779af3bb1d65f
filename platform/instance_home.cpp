/*
 * Keeps the home chosen for the whole process under homeMutex. InstanceHome returns that home with
 * a trailing '/'. When none was chosen, it returns the build's default or the executable's folder.
 */
#include "platform/instance_home.h"

#include <mutex>

#include "platform/exe_directory.h"

#ifndef OSTREL_DEFAULT_HOME
// An empty built-in default makes DefaultInstanceHome use the executable's folder.
#define OSTREL_DEFAULT_HOME ""
#endif

namespace {

std::mutex homeMutex;
std::string chosenHome;

std::string WithTrailingSlash(std::string path) {
    // For example, "/var/lib/ostrel" becomes "/var/lib/ostrel/".
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

std::string DefaultInstanceHome() {
    const std::string builtIn = OSTREL_DEFAULT_HOME;
    // ExeDirectory's result is returned as it is, without WithTrailingSlash.
    return builtIn.empty() ? ExeDirectory() : WithTrailingSlash(builtIn);
}

std::string InstanceHome() {
    {
        std::lock_guard lock(homeMutex);
        // The lock is released before DefaultInstanceHome runs, since the default needs no shared
        // state.
        if (!chosenHome.empty()) {
            return WithTrailingSlash(chosenHome);
        }
    }
    return DefaultInstanceHome();
}

void SetInstanceHome(const std::string& directory) {
    std::lock_guard lock(homeMutex);
    chosenHome = directory;
}
