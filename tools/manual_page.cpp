/*
 * Turns README's Markdown and the program's switch and exit-status tables into roff for two manual
 * pages. ReadmeKeyTable finds the key table by its heading and checks its fixed columns. RoffText
 * and RoffMarkdown escape text one character at a time through AppendEscaped, which handles
 * backslashes, non-ASCII code points and the minus of switches, and Line keeps each output line
 * from being read as a request. ServiceManualPage and SetupManualPage build their sections in
 * order from Header, the switch entries, AppendKeys and AppendFiles, so both pages share the key
 * and file lists.
 */
#include "tools/manual_page.h"

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/utf8.h"

namespace {

// Joins texts; also where "literal" + temporary would make GCC 12 warn (-Wrestrict).
std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view part : parts) {
        out += part;
    }
    return out;
}

std::string Trim(std::string_view text) {
    // Leading blanks and tabs are cut, and the end also drops '\r', so rows from CRLF files
    // compare equal. All-blank text gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The cells of a Markdown table row "| a | b |"; a '|' inside `code` stays in its cell.
std::vector<std::string> TableCells(std::string_view line) {
    std::vector<std::string> cells;
    std::string cell;
    bool code = false;
    // Starts at 1 to skip the row's opening '|'. Each '|' outside code closes a cell, so "| `a|b`
    // | c |" gives "`a|b`" and "c". Text after the last '|' is kept only when it is not blank.
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        // The backtick itself stays in the cell; only the splitting stops inside code.
        if (c == '`') {
            code = !code;
        }
        if (c == '|' && !code) {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (!Trim(cell).empty()) {
        cells.push_back(Trim(cell));
    }
    return cells;
}

// One UTF-8 sequence from text[i] on as its code point; i moves past it. Raises for bytes
// that are no UTF-8.
unsigned NextCodePoint(std::string_view text, size_t& i) {
    // A Length of 0 is taken as a byte sequence that does not decode, and the whole text goes into
    // the message.
    const TUtf8Char next = DecodeUtf8(text, i);
    if (next.Length == 0) {
        throw std::runtime_error(Cat({"not UTF-8 text: ", text}));
    }
    i += next.Length;
    return next.CodePoint;
}

// Appends one character of text at text[i] in roff's escaped form; i moves past it.
void AppendEscaped(std::string& out, std::string_view text, size_t& i, bool switchMinus) {
    const char c = text[i];
    // A byte from 0x80 up starts a multibyte sequence: "ś" becomes "\[u015B]", and i moves past
    // the whole sequence through NextCodePoint.
    if (static_cast<unsigned char>(c) >= 0x80) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\[u%04X]", NextCodePoint(text, i));
        out += buffer;
        return;
    }
    // A minus at the start of a word, or after another minus, is taken as part of a switch and
    // written \- so that roff prints a minus sign. "--help" gives "\-\-help", while the hyphen in
    // "back-office" stays as it is. Inside code, switchMinus escapes every minus.
    const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' ||
                           text[i - 1] == '[' || text[i - 1] == '"' || text[i - 1] == '-';
    if (c == '\\') {
        // \(rs prints a backslash; a bare one would start a roff escape.
        out += "\\(rs";
    } else if (c == '-' && (switchMinus || wordStart)) {
        out += "\\-";
    } else {
        out += c;
    }
    ++i;
}

// A text line of the page: a leading '.' or '\'' would make it a request.
std::string Line(const std::string& text) {
    // \& is a zero-width character, so a line such as ".conf files" prints as text instead of
    // running a request.
    if (!text.empty() && (text.front() == '.' || text.front() == '\'')) {
        return Cat({"\\&", text, "\n"});
    }
    return text + "\n";
}

// "-n=NAZWA" as bold switch and italic value; "-h, --help" as two bold switches.
std::string RoffSwitch(std::string_view shown) {
    std::string out;
    size_t i = 0;
    while (i < shown.size()) {
        // Only a '-' at the start or after a blank begins a switch word, which runs to the next
        // blank or comma. For "-n=NAZWA", the part up to and including '=' is bold and the rest
        // italic, giving "\fB\-n=\fINAZWA\fR". In "-h, --help", the ", " between the two words is
        // copied through AppendEscaped.
        if (shown[i] == '-' && (i == 0 || shown[i - 1] == ' ')) {
            size_t end = shown.find_first_of(" ,", i);
            end = end == std::string_view::npos ? shown.size() : end;
            const std::string_view word = shown.substr(i, end - i);
            const size_t equals = word.find('=');
            out += "\\fB";
            out += RoffText(
                word.substr(0, equals == std::string_view::npos ? word.size() : equals + 1));
            if (equals != std::string_view::npos) {
                out += "\\fI";
                out += RoffText(word.substr(equals + 1));
            }
            out += "\\fR";
            i = end;
        } else {
            AppendEscaped(out, shown, i, false);
        }
    }
    return out;
}

std::string Header(std::string_view title, int section, const TManualPageSource& source,
                   std::string_view manual) {
    // The first lines are roff comments (.\"), which the formatter does not print.
    std::string page =
        ".\\\" Made by ostrel-manpages from the switch table of OstrelService and the table\n"
        ".\\\" of configuration keys in README.md; changes belong there.\n";
    page += Cat({".TH ", title, " ", std::to_string(section), " \"", RoffText(source.Date),
                 "\" \"OstrelService ", RoffText(source.Version), "\" \"", manual, "\"\n"});
    // Switches and key names are neither hyphenated nor spread out.
    page += ".nh\n.ad l\n";
    return page;
}

void AppendSwitch(std::string& page, const TSwitchHelp& entry) {
    // One .TP item: the switch, set by RoffSwitch, is the tag, and its description is the indented
    // paragraph below it.
    page += Cat({".TP\n", Line(RoffSwitch(entry.Shown)), Line(RoffText(entry.Description))});
}

void AppendKeys(std::string& page, const TManualPageSource& source) {
    for (const TKeyRow& row : source.Keys) {
        // Each key's four cells become one .TP item, and a period is appended to the meaning,
        // default and accepts lines.
        page += Cat({".TP\n", Line(RoffMarkdown(row.Key)), Line(RoffMarkdown(row.Meaning) + "."),
                     Line(Cat({"Default: ", RoffMarkdown(row.Default), "."})),
                     Line(Cat({"\\fB\\-config\\fR accepts: ", RoffMarkdown(row.Accepts), "."}))});
    }
}

std::string HomeText(const TManualPageSource& source) {
    return source.Home.empty() ? std::string("the folder of the program")
                               : Cat({"\\fI", RoffText(source.Home), "\\fR"});
}

std::string HomePath(const TManualPageSource& source, std::string_view name) {
    // With no home the path starts with the placeholder HOME. A slash is added only when it is
    // missing, so "/srv/x" and "/srv/x/" both give "/srv/x/".
    std::string home = source.Home.empty() ? std::string("HOME") : source.Home;
    if (home.back() != '/') {
        home += '/';
    }
    return Cat({".I \"", RoffText(home), RoffText(name), "\"\n"});
}

void AppendFiles(std::string& page, const TManualPageSource& source) {
    page += ".SH FILES\n";
    page += Line(Cat({"An instance keeps everything in its home, ", HomeText(source),
                      ", unless \\fB\\-home=\\fR names another; NAZWA is the instance."}));
    // Each entry becomes a .TP item whose italic tag is the file's full path, built by HomePath.
    const struct {
        std::string_view Name;
        std::string_view Meaning;
    } files[] = {
        {"BrovikSrvNAZWA.conf",
         "The configuration (Windows-1250 text, CR LF line ends, key=value, # comments), "
         "mode 0600; the previous version is kept as BrovikSrvNAZWA.conf_old."},
        {"BrovikSrv.key",
         "The random key the passwords of the configuration are enciphered with, shared by "
         "the instances of the home; copy it with the configuration."},
        {"Keys/",
         "known_hosts (SFTP server keys, trusted on first use), Private.ssl (the private key "
         "for SFTP key login) and FtpCA.pem (the authority FTP over TLS trusts instead of the "
         "system's)."},
        {"BrovikSrvNAZWA.state", "The time and outcome of the service's last pass (-status)."},
        {"BrovikSrvNAZWA.lock", "Held by the one process that works for the instance."},
        {"ServiceNAZWA_RRRR-MM-DD.log",
         "The log of the service and -once, one file a day (ServiceNAZWA.log with numbered "
         "older files when OgraniczPlikiLogow is on)."},
        {"SrvKonfNAZWA.log", "The log of the configuration window and -export."},
        {"test.txt", "The file the SFTP connection test sends."},
    };
    for (const auto& file : files) {
        page += Cat({".TP\n", HomePath(source, file.Name), Line(RoffText(file.Meaning))});
    }
}

}  // namespace

std::vector<TKeyRow> ReadmeKeyTable(const std::string& readme) {
    std::istringstream lines(readme);
    std::string line;
    bool section = false;
    while (std::getline(lines, line)) {
        // Finds the heading, then stops at the first line starting with '|', which is the table's
        // header row. Any other heading before that clears section, so a table under a later
        // heading is not taken.
        if (Trim(line) == "### Configuration keys") {
            section = true;
        } else if (section && line.starts_with("|")) {
            break;
        } else if (section && line.starts_with("#")) {
            section = false;
        }
    }
    if (!section) {
        throw std::runtime_error("README.md has no table under \"### Configuration keys\"");
    }
    const std::vector<std::string> expected{"key", "meaning", "default", "`-config` accepts"};
    // The header row must name exactly these four columns in this order. TableCells keeps the
    // backticks, hence "`-config` accepts".
    if (TableCells(line) != expected) {
        throw std::runtime_error(
            "the table of configuration keys in README.md has other columns than key, "
            "meaning, default and `-config` accepts: " +
            line);
    }
    std::vector<TKeyRow> rows;
    bool separator = true;
    // The table ends at the first line that does not start with '|', such as a blank line or the
    // end of the text.
    while (std::getline(lines, line) && line.starts_with("|")) {
        // std::exchange returns true only on the first pass, which skips the "|---|" separator row
        // under the header without checking it.
        if (std::exchange(separator, false)) {
            continue;
        }
        const std::vector<std::string> cells = TableCells(line);
        if (cells.size() != expected.size()) {
            throw std::runtime_error("a row of the table of configuration keys has " +
                                     std::to_string(cells.size()) + " cells: " + line);
        }
        rows.push_back({cells[0], cells[1], cells[2], cells[3]});
    }
    if (rows.empty()) {
        throw std::runtime_error("the table of configuration keys in README.md has no rows");
    }
    return rows;
}

std::string RoffText(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // Every character goes through AppendEscaped with switchMinus off, so only minuses at the
        // start of a word are escaped.
        AppendEscaped(out, text, i, false);
    }
    return out;
}

std::string RoffMarkdown(std::string_view markdown) {
    std::string out;
    bool code = false;
    bool strong = false;
    size_t i = 0;
    while (i < markdown.size()) {
        // A backtick toggles code and prints bold. Leaving code returns to roman only when no **
        // is open, so "**a `b` c**" stays bold throughout. Inside code, ** is copied literally and
        // every minus is escaped.
        if (markdown[i] == '`') {
            code = !code;
            out += code || strong ? "\\fB" : "\\fR";
            ++i;
        } else if (!code && markdown.substr(i, 2) == "**") {
            strong = !strong;
            out += strong ? "\\fB" : "\\fR";
            i += 2;
        } else {
            AppendEscaped(out, markdown, i, code);
        }
    }
    // An unclosed ` or ** would leave the rest of the page bold, so it raises instead.
    if (code || strong) {
        throw std::runtime_error(Cat({"unbalanced ` or ** in README.md: ", markdown}));
    }
    return out;
}

std::string ServiceManualPage(const TManualPageSource& source) {
    // Section 8 in the administration manual; the source's Date and Version go into the .TH line.
    std::string page = Header("OstrelService", 8, source, "System Administration");
    page +=
        ".SH NAME\n"
        "OstrelService \\- export a shop's sales from its back-office database to an FTP "
        "or SFTP server\n"
        ".SH SYNOPSIS\n"
        ".B OstrelService\n";
    for (const TSwitchHelp& entry : source.Switches) {
        std::string shown(entry.Shown);
        // In the synopsis "-h, --help" becomes "[-h | --help]"; only the first ", " is replaced.
        if (const size_t comma = shown.find(", "); comma != std::string::npos) {
            shown.replace(comma, 2, " | ");
        }
        page += Line(Cat({"[", RoffSwitch(shown), "]"}));
    }
    page +=
        ".SH DESCRIPTION\n"
        "\\fBOstrelService\\fR runs beside a retail shop's back-office database, "
        "reached through an ODBC data source. On every pass it finds the export "
        "periods that are complete (days, weeks or months), writes the sales of each "
        "into tab-separated files in the export folder, packs them with 7-Zip when "
        "configured and sends them to a server by FTP or SFTP under a temporary name "
        "that is renamed once the file is complete. How far the export has got is "
        "kept in the back-office database.\n"
        ".PP\n"
        "Without a mode switch the program is the service of the instance NAZWA. "
        "systemd runs it from the template unit \\fBOstrelSrv@.service\\fR: "
        "\\fBsystemctl enable \\-\\-now OstrelSrv@NAZWA\\fR starts it as the user "
        "\\fBostrel\\fR. It makes a pass every \\fBCoIleSekundWymianaDanych\\fR "
        "seconds until SIGTERM stops it; SIGUSR1 pauses it and SIGUSR2 lets it "
        "continue. A mode switch does one task and ends; at most one is given.\n"
        ".PP\n"
        "Switches start with \\fB\\-\\fR or \\fB/\\fR and ignore case, except "
        "\\fB\\-n=\\fR, which is taken from the line exactly: the name ends at a blank "
        "or a minus sign. The texts below are the program's own, as \\fB\\-\\-help\\fR "
        "prints them.\n";
    page += ".SH OPTIONS\n";
    for (const TSwitchHelp& entry : source.Switches) {
        AppendSwitch(page, entry);
    }
    page += ".SH EXIT STATUS\n";
    // Each exit status is a .TP item with the number in bold and its text below.
    for (const TExitStatusText& status : source.ExitStatuses) {
        page +=
            Cat({".TP\n.B ", std::to_string(status.Status), "\n", Line(RoffText(status.Meaning))});
    }
    page +=
        ".SH CONFIGURATION\n"
        "Each instance has its configuration in \\fIBrovikSrvNAZWA.conf\\fR in its "
        "home, written by \\fBOstrelService \\-setup\\fR or \\fBOstrelService "
        "\\-config\\fR; a running service reads it only when it starts. A key missing "
        "from the file, or written with nothing after =, has its default. Flags are 1 "
        "(on) or 0 or empty (off). Passwords are stored enciphered and shown as "
        "*****. A value cannot hold #, CR or LF.\n"
        ".PP\n"
        "\\fBOstrelService \\-n=\\fINAZWA\\fB \\-config\\fR lists every key with its "
        "value; \\fBOstrelService \\-n=\\fINAZWA\\fB \\-config\\fR "
        "\\fIKEY\\fB=\\fIVALUE\\fR ... checks the values as the window does and "
        "writes them; a \\fIKEY\\fR without = reads its value from one line of "
        "standard input, which keeps passwords off the command line. The keys:\n";
    AppendKeys(page, source);
    AppendFiles(page, source);
    page +=
        ".SH SEE ALSO\n"
        ".BR OstrelServiceSetup (1),\n"
        ".BR systemctl (1),\n"
        ".BR journalctl (1),\n"
        ".BR isql (1);\n"
        "the README in \\fI/usr/share/doc/ostrel\\-service/\\fR.\n";
    return page;
}

std::string SetupManualPage(const TManualPageSource& source) {
    std::string page = Header("OstrelServiceSetup", 1, source, "User Commands");
    page +=
        ".SH NAME\n"
        "OstrelServiceSetup \\- configuration window of an OstrelService instance\n"
        ".SH SYNOPSIS\n"
        ".B OstrelServiceSetup\n";
    std::vector<TSwitchHelp> switches;
    // The window takes only -n= and -home=; their rows come from the same switch table, so both
    // pages print the same texts for them.
    for (const TSwitchHelp& entry : source.Switches) {
        if (entry.Name == "n" || entry.Name == "home") {
            switches.push_back(entry);
            page += Line(Cat({"[", RoffSwitch(entry.Shown), "]"}));
        }
    }
    // Exactly two matches are needed: a missing entry, or a name listed twice, raises.
    if (switches.size() != 2) {
        throw std::runtime_error("the switch table has no -n= or no -home=");
    }
    page +=
        ".SH DESCRIPTION\n"
        "\\fBOstrelServiceSetup\\fR is the Qt window that configures one instance of "
        "\\fBOstrelService\\fR(8). \\fBOstrelService \\-setup \\-n=\\fINAZWA\\fR starts "
        "it with its own arguments; on a server without a display use "
        "\\fBxvfb\\-run\\fR, or \\fBOstrelService \\-config\\fR without a window.\n"
        ".PP\n"
        "The window reads \\fIBrovikSrvNAZWA.conf\\fR in the instance home when shown. "
        "F2 (\"Zapisz konfiguracje\") checks the export folder, the connection, the user, "
        "the time-out and the 7-Zip folder, keeps the previous file as "
        "\\fIBrovikSrvNAZWA.conf_old\\fR and writes the new one with mode 0600; Esc "
        "(\"Wyj\\[u015B]cie\") closes without saving. \"Test po\\[u0142]\\[u0105]czenia\" "
        "tries the FTP or SFTP settings as typed. \"Wykonaj eksport\" saves, then exports "
        "and sends the chosen days without changing the last export date stored in the "
        "back office. The window logs to \\fISrvKonfNAZWA.log\\fR in the home.\n"
        ".SH OPTIONS\n";
    for (const TSwitchHelp& entry : switches) {
        AppendSwitch(page, entry);
    }
    page +=
        ".SH CONFIGURATION\n"
        "The keys of the configuration file that the window and \\fBOstrelService "
        "\\-config\\fR edit (the window's controls give the same limits):\n";
    AppendKeys(page, source);
    AppendFiles(page, source);
    page +=
        ".SH SEE ALSO\n"
        ".BR OstrelService (8)\n";
    return page;
}
