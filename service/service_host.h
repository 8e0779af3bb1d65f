#pragma once
// Service mode: hosts one TOstrelSrv under systemd. Control events arrive as
// signals (SIGTERM/SIGINT stop, SIGTERM while the system goes down shutdown,
// SIGUSR1 pause, SIGUSR2 continue) and run on the calling thread, which is the
// control thread; the signal only wakes it through a signalfd.

#include <string>

constexpr const char* kServiceApplicationTitle = "Brovik Service";
constexpr const char* kSetupApplicationTitle = "Brovik Service Setup";

// Blocks the control signals for the calling thread and every thread it starts
// afterwards; call it first in main.
void BlockControlSignals();

struct TCommandLineOptions;

// Runs the service (or with TRunMode::Once one export pass) until it stops or its
// worker ends. Returns the exit status of service/exit_status.h.
int RunServiceApplication(const TCommandLineOptions& options);
