#pragma once
// Exit statuses of OstrelService, one meaning each, so that scripts and systemd
// can tell the outcomes apart.

#include <span>
#include <string_view>

enum TExitStatus : int {
    kExitAllSent = 0,
    kExitExportFailed = 1,
    kExitUsage = 2,
    kExitFilesNotSent = 3,
    kExitInstanceBusy = 4,
    kExitSetupUnavailable = 5,
    // The LSB status "program is not configured"; systemd shows it as NOTCONFIGURED.
    kExitNotConfigured = 6,
    kExitServerTestFailed = 7,
    // -install, -uninstall: the service manager refused the change to an ordinary user.
    kExitNotElevated = 8,
    // -install: the service is registered already; -uninstall: it is not.
    kExitServiceRegistration = 9,
    // -status: the back office did not answer within its short limits; the rest was shown.
    kExitBackOfficeSilent = 10,
};

struct TExitStatusText {
    TExitStatus Status;
    std::string_view Meaning;
};

// Every status with its meaning, in the order of the values, for the usage text.
std::span<const TExitStatusText> ExitStatusTexts();
