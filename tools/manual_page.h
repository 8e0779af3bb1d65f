#pragma once
// The manual pages OstrelService(8) and OstrelServiceSetup(1), made at build time from
// the switch table of the command line, the table of exit statuses and the table of
// configuration keys in README.md, so that none of them is written twice.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/command_line.h"
#include "service/exit_status.h"

// One row of README's table of configuration keys, as Markdown text.
struct TKeyRow {
    std::string Key;
    std::string Meaning;
    std::string Default;
    std::string Accepts;
};

// The rows of the table under the heading "### Configuration keys". Throws
// std::runtime_error when there is no such table or its columns are not
// key, meaning, default and what -config accepts.
std::vector<TKeyRow> ReadmeKeyTable(const std::string& readme);

// Text as roff prints it literally: backslashes, non-ASCII letters (as \[uXXXX]) and
// the minus of a switch at the start of a word escaped.
std::string RoffText(std::string_view text);

// The same for Markdown: `code` and **strong** become bold.
std::string RoffMarkdown(std::string_view markdown);

struct TManualPageSource {
    std::string Version;
    // The date of the release the pages describe.
    std::string Date;
    // The default instance home; empty when it is the program's folder.
    std::string Home;
    std::vector<TSwitchHelp> Switches;
    std::span<const TExitStatusText> ExitStatuses;
    std::vector<TKeyRow> Keys;
};

std::string ServiceManualPage(const TManualPageSource& source);
std::string SetupManualPage(const TManualPageSource& source);
