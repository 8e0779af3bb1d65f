/*
 * Checks for the separate configuration program next to this executable and replaces this process
 * with it, keeping the caller's arguments. When the program is missing or cannot start, the reason
 * goes to stderr and the result is kExitSetupUnavailable.
 */
#include "programs/setup_mode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/exe_directory.h"
#include "platform/home_owner.h"
#include "service/exit_status.h"

int RunSetupMode(char** argv) {
    const std::string program = ExeDirectory() + kSetupProgramName;
    // The executable check comes before execv so that a missing program gets its own message
    // pointing to -config.
    if (::access(program.c_str(), X_OK) != 0) {
        std::cerr
            << "Tryb konfiguracji (-setup) nie jest dostępny: brak programu okna konfiguracji "
            << program << " (pakiet ostrel-window). Instancję można skonfigurować "
            << "poleceniem -config.\n";
        return kExitSetupUnavailable;
    }
    // The new program sees its own path as argv[0]; program must outlive execv, which it does as a
    // local of this frame.
    argv[0] = const_cast<char*>(program.c_str());
    PassHomeOwnerNoteOn();
    ::execv(program.c_str(), argv);
    // errno is saved at once, because writing to std::cerr may change it.
    const int error = errno;
    std::cerr << "Nie można uruchomić okna konfiguracji " << program << ": " << std::strerror(error)
              << '\n';
    return kExitSetupUnavailable;
}
