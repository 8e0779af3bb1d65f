#pragma once
// Service mode: hosts one TOstrelSrv under the platform's service manager and runs
// its control events (start, stop, pause, continue, shutdown) on one control thread.
//
// Linux (service_host_posix.cpp): under systemd; the events arrive as signals
// (SIGTERM/SIGINT stop, SIGTERM while the system goes down shutdown, SIGUSR1 pause,
// SIGUSR2 continue) that only wake the control thread through a signalfd.
// Windows (service_host_win32.cpp): under the service control manager; its control
// handler only queues the event for the control thread. Started from a console
// rather than by the manager, it runs until Ctrl+C or Ctrl+Break.

#include <string>

constexpr const char* kServiceApplicationTitle = "Brovik Service";
constexpr const char* kSetupApplicationTitle = "Brovik Service Setup";

struct TCommandLineOptions;

// Runs the service (or with TRunMode::Once one export pass) until it stops or its
// worker ends. Returns the exit status of service/exit_status.h.
int RunServiceApplication(const TCommandLineOptions& options);
