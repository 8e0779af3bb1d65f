#pragma once
// The command line of OstrelService: one table of switches, parsed into one
// options record before any work starts, and the usage text made from the table.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

// The default thresholds of -check, in hours.
constexpr int kCheckWarnHours = 24;
constexpr int kCheckCriticalHours = 48;

enum class TRunMode {
    Service,
    Once,
    Export,
    Setup,
    Config,
    Test,
    Status,
    Check,
    Install,
    Uninstall,
    Msi,
    Help,
    Version
};

struct TCommandLineOptions {
    TRunMode Mode = TRunMode::Service;
    // The arguments after the program name joined by single blanks.
    std::string CommandLine;
    // By the "-n=" rule of ExtractInstanceName over the whole line.
    std::string InstanceName;
    // -home=DIR made absolute: the instance home; empty without the switch.
    std::string Home;
    // The home does not exist yet: only -install accepts that (it creates the home).
    bool HomeMissing = false;
    // -msi=ACTION: what the installer asks for (stop, start, remove).
    std::string MsiAction;
    // -export=FROM..TO: the two days, both included.
    TDateTime ExportFrom = 0;
    TDateTime ExportTo = 0;
    // -config KEY=VALUE ...: the arguments that are no switches, as given.
    std::vector<std::string> ConfigValues;
    // -status=json: the status as one JSON object.
    bool StatusJson = false;
    // -check[=WARN,CRIT]: hours of lag (and of the oldest waiting file's age) from which
    // the check warns, and from which it is critical.
    int CheckWarnHours = kCheckWarnHours;
    int CheckCriticalHours = kCheckCriticalHours;
    // -check stood on the line, valid or not: a wrong line is then its UNKNOWN.
    bool CheckAsked = false;
};

struct TParsedCommandLine {
    TCommandLineOptions Options;
    // Why the line is refused; empty when it is valid.
    std::string Error;
};

// Switches start with '-' or '/' and ignore case (-setup, /SETUP), except
// "-n=", which is taken as the instance name rule says. An unknown argument, a
// value missing or malformed, or two modes at once give an Error.
TParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Modes, switches, exit statuses and files.
std::string UsageText();

// One switch of the table the usage text is made from: its first name (after the
// switch character), how the usage shows it, and what it does.
struct TSwitchHelp {
    std::string_view Name;
    std::string_view Shown;
    std::string_view Description;
};

// Every switch in the order of the usage text (the manual pages are made from it).
std::vector<TSwitchHelp> SwitchHelp();

// "OstrelService " + the file version.
std::string VersionText();

// The arguments after the program name joined by single blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

// The text after the first "-n=" (case-sensitive, anywhere in the line) up to the
// end of the line, a blank or a minus sign; empty when there is none.
std::string ExtractInstanceName(const std::string& commandLine);

// Why an instance name cannot be used, or nothing when it can. The name becomes
// part of file names, so a path separator ('/' or '\\') or ".." is refused.
std::optional<std::string> InstanceNameProblem(const std::string& instanceName);
