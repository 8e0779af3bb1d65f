#pragma once
// What both service hosts (systemd, Windows' service manager) do alike at the
// edges of a run: refusing to start and turning the worker's end into an exit status.

#include <string>

class TOstrelSrv;

// The refusal goes to stderr and to the instance's log, one line each, and to the
// service manager's status text.
void ReportRefusal(const std::string& instanceName, const std::string& problem);

// The exit status of service/exit_status.h for a service that has stopped. With the
// journal on stderr the log's SEVERE lines are there already, so an unconfigured
// instance is not said twice.
int ExitStatusOf(const TOstrelSrv& service, bool singlePass, bool journal);
