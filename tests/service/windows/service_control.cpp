// ostrel_service_control ACTION NAME: sends a service one control through the service
// manager and waits until it reaches the state that follows (Wine's `net` has no pause
// or continue). Prints the final state, for a stopped service with its exit code.
//
//   start | pause | continue | stop   exit status 0 once the service is RUNNING,
//                                     PAUSED, RUNNING or STOPPED (within 60 s)
//   query                             prints the state; exit status 0
// Exit status 1: the manager refused, or the state did not come in time.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace {

// Deleter for the unique_ptr handles, so the manager and service handles are closed with
// CloseServiceHandle on every return from main, including the early Fail returns.
struct TServiceHandleCloser {
    void operator()(SC_HANDLE handle) const noexcept { CloseServiceHandle(handle); }
};
using TServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, TServiceHandleCloser>;

// Turns a service state into the word printed on stdout. Any value outside the seven listed states
// prints UNKNOWN.
const char* StateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "STOPPED";
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
        case SERVICE_CONTINUE_PENDING:
            return "CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING:
            return "PAUSE_PENDING";
        case SERVICE_PAUSED:
            return "PAUSED";
        default:
            return "UNKNOWN";
    }
}

// Reads the status at the SC_STATUS_PROCESS_INFO level straight into the caller's struct. It
// returns false on failure and leaves the error in GetLastError for Fail. needed is only required
// by the call and is never read.
bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed) != 0;
}

// For a stopped service the exit code is appended. When dwWin32ExitCode is
// ERROR_SERVICE_SPECIFIC_ERROR, the service's own code is printed in its place, so a service that
// stopped with its specific code 5 prints "STOPPED exit=5".
void Print(const SERVICE_STATUS_PROCESS& status) {
    std::printf("%s", StateName(status.dwCurrentState));
    if (status.dwCurrentState == SERVICE_STOPPED) {
        std::printf(" exit=%lu", status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                                     ? status.dwServiceSpecificExitCode
                                     : status.dwWin32ExitCode);
    }
    std::printf("\n");
}

// Must be called right after the failing call, before anything else can change the thread's last
// error.
int Fail(const char* what) {
    std::fprintf(stderr, "%s failed: error %lu\n", what, GetLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, kept apart from the 1 of a refused or timed-out
    // control.
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: ostrel_service_control start|pause|continue|stop|query NAME\n");
        return 2;
    }
    const std::string action = argv[1];
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return Fail("OpenSCManager");
    }
    // SERVICE_ALL_ACCESS lets one handle serve start, control and query alike. The name in argv[2]
    // is passed as an ANSI string.
    const TServiceHandle service(OpenServiceA(manager.get(), argv[2], SERVICE_ALL_ACCESS));
    if (!service) {
        // A service that does not exist prints MISSING. For query that is a normal answer with
        // status 0; for any other action it is status 1.
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            std::printf("MISSING\n");
            return action == "query" ? 0 : 1;
        }
        return Fail("OpenService");
    }

    // control 0 means no control is sent, and target 0 means no state is awaited. That is how
    // query returns after a single status read.
    DWORD control = 0;
    DWORD target = 0;
    if (action == "pause") {
        control = SERVICE_CONTROL_PAUSE;
        target = SERVICE_PAUSED;
    } else if (action == "continue") {
        control = SERVICE_CONTROL_CONTINUE;
        target = SERVICE_RUNNING;
    } else if (action == "stop") {
        control = SERVICE_CONTROL_STOP;
        target = SERVICE_STOPPED;
    } else if (action == "start") {
        // start has no control code. StartServiceW below starts the service, and only the state to
        // wait for is set here.
        target = SERVICE_RUNNING;
    } else if (action != "query") {
        std::fprintf(stderr, "unknown action %s\n", action.c_str());
        return 2;
    }

    SERVICE_STATUS_PROCESS status{};
    if (action == "start" && !StartServiceW(service.get(), 0, nullptr)) {
        return Fail("StartService");
    }
    if (control != 0) {
        SERVICE_STATUS sent{};
        if (!ControlService(service.get(), control, &sent)) {
            return Fail("ControlService");
        }
    }
    // The status is read before the deadline is checked, so even on timeout the last state read is
    // the one printed. Polling every 100 ms gives about 600 reads in the 60 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (!Query(service.get(), status)) {
            return Fail("QueryServiceStatusEx");
        }
        if (target == 0 || status.dwCurrentState == target ||
            std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Print(status);
    // query always ends with 0 here. Otherwise 0 only if the last read state equals the target; a
    // timeout prints its state and gives 1.
    return target == 0 || status.dwCurrentState == target ? 0 : 1;
}
