// The small helpers of the service tests that need no process of their own.
#include <fstream>
#include <sstream>
#include <thread>

#include "service/service_process.h"

namespace ostrel_test {

namespace fs = std::filesystem;

// The search restarts one character past each hit, so matches may overlap: "aa" occurs twice in
// "aaa". An empty part matches at every position, giving the text's length plus one.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The whole file is read as raw bytes; if nothing can be read, the result is an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The condition is tested before the deadline, so one that already holds returns true even with a
// zero limit. Polling every 50 ms can run past the limit by one sleep plus one call of the
// condition.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace ostrel_test
