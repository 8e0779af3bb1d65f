/*
 * Checks the building of manual pages. ReadmeKeyTable must take only the four-column table under
 * the configuration-keys heading, and must throw on a table it cannot read whole. RoffMarkdown
 * must turn Markdown cells into roff, escaping dashes, backslashes and non-ASCII letters. The last
 * test writes both generated pages, renders them with man, and requires that texts roff would
 * misread come out as written, with nothing on stderr. That test runs the man command through the
 * shell, works in its own temporary folder and removes it at the end.
 */
#include "tools/manual_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/temp_directory.h"

namespace {

// A second table follows the next heading, and its `Gamma` row must not be taken. The Beta row
// holds a '|' inside backticks, which must stay part of its cell rather than split it.
const char* const kReadme = R"(# Program

### Configuration keys

A key missing from the file has its default.

| key | meaning | default | `-config` accepts |
|---|---|---|---|
| `Alpha` | a **flag**, see `-config` | empty | 0 or 1 |
| `Beta` | one `a|b` cell | `./` | any text |

### Configuring an instance

| other | table |
|---|---|
| `Gamma` | not a key |
)";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(ReadmeKeyTable, TakesTheRowsOfTheTableUnderItsHeadingOnly) {
    const std::vector<TKeyRow> rows = ReadmeKeyTable(kReadme);
    // Two rows, not three: reading stops at the next heading.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Key, "`Alpha`");
    EXPECT_EQ(rows[0].Meaning, "a **flag**, see `-config`");
    EXPECT_EQ(rows[0].Default, "empty");
    EXPECT_EQ(rows[0].Accepts, "0 or 1");
    EXPECT_EQ(rows[1].Meaning, "one `a|b` cell");
    // Cells keep their Markdown (backticks, bold) as written; turning it into roff is left to
    // RoffMarkdown.
    EXPECT_EQ(rows[1].Default, "`./`");
}

// A README the pages would lose keys from stops the build instead.
TEST(ReadmeKeyTable, RefusesATableItCannotReadWhole) {
    const struct {
        const char* What;
        std::string Readme;
    } cases[] = {
        {"no heading", "| key | meaning | default | `-config` accepts |\n|---|---|---|---|\n"},
        {"no table before the next heading",
         "### Configuration keys\n\ntext\n\n### Next\n\n| a | b |\n"},
        {"other columns",
         "### Configuration keys\n\n| key | meaning | default |\n|---|---|---|\n| `A` | b | c |\n"},
        {"a row with a cell missing",
         "### Configuration keys\n\n| key | meaning | default | `-config` accepts |\n"
         "|---|---|---|---|\n| `A` | b | c |\n"},
        {"no rows",
         "### Configuration keys\n\n| key | meaning | default | `-config` accepts |\n"
         "|---|---|---|---|\n\ntext\n"},
    };
    // Each README lacks one thing a whole table needs, and every one must throw.
    for (const auto& c : cases) {
        EXPECT_THROW(ReadmeKeyTable(c.Readme), std::runtime_error) << c.What;
    }
}

TEST(RoffMarkdown, EscapesWhatRoffWouldReadOtherwise) {
    const struct {
        const char* Markdown;
        const char* Roff;
    } cases[] = {
        {"`-config` accepts", "\\fB\\-config\\fR accepts"},
        {"**enciphered**", "\\fBenciphered\\fR"},
        {"`RRRR-MM-DD`", "\\fBRRRR\\-MM\\-DD\\fR"},
        {"back-office (-status), --help", "back-office (\\-status), \\-\\-help"},
        {"C:\\eksport\\", "C:\\(rseksport\\(rs"},
        {"Hasło: „tak”", "Has\\[u0142]o: \\[u201E]tak\\[u201D]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoffMarkdown(c.Markdown), c.Roff) << c.Markdown;
    }
    // Unclosed code, unclosed bold and a UTF-8 sequence cut short (the lead byte 0xC5 with no byte
    // after it) all throw instead of yielding a broken page.
    EXPECT_THROW(RoffMarkdown("`open"), std::runtime_error);
    EXPECT_THROW(RoffMarkdown("**open"), std::runtime_error);
    EXPECT_THROW(RoffMarkdown("cut \xC5"), std::runtime_error);
    // Plain text keeps asterisks.
    EXPECT_EQ(RoffText("*****"), "*****");
}

// Texts that roff would take for requests or escapes, rendered by man itself: they
// come out as written, and man has nothing to warn about.
TEST(ManualPage, ShowsTextsAsWrittenAndRendersWithoutWarnings) {
    // Each help text begins with something roff reads as markup: a leading '.' or apostrophe
    // starts a request line, and \fB is a font escape.
    const TSwitchHelp switches[] = {
        {"n", "-n=NAZWA", ".kropka na początku"},
        {"home", "-home=KATALOG", "'apostrof na początku"},
        {"once", "-once", "ukośnik \\fB bez znaczenia"},
    };
    const TExitStatusText statuses[] = {{kExitAllSent, "wszystko wysłano"}};
    TManualPageSource source;
    source.Version = "9.8.7.6";
    source.Date = "1 Jan 2027";
    source.Home = "/var/lib/ostrel";
    source.Switches.assign(std::begin(switches), std::end(switches));
    source.ExitStatuses = statuses;
    // The key's meaning begins with '.', and its default is in backticks.
    source.Keys = {{"`Klucz`", ".ukryty akapit", "`./`", "0 or 1"}};

    const auto folder = MakeTempDirectory("ostrel-manpage");
    const struct {
        std::string Name;
        std::string Page;
    } pages[] = {{"OstrelService.8", ServiceManualPage(source)},
                 {"OstrelServiceSetup.1", SetupManualPage(source)}};
    for (const auto& page : pages) {
        const auto path = folder / page.Name;
        std::ofstream(path, std::ios::binary) << page.Page;
        // man -l renders the given file directly. Its stdout and stderr each go to their own file
        // next to the page. A width of 200 columns keeps each checked text on one line, so the
        // searches below can find it.
        const std::string command = "LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l '" +
                                    path.string() + "' >'" + path.string() + ".txt' 2>'" +
                                    path.string() + ".err'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Empty stderr means man reported no warnings for the page.
        EXPECT_EQ(ReadFile(path.string() + ".err"), "") << page.Name;
        const std::string text = ReadFile(path.string() + ".txt");
        // The expected texts show that each meaning and default gets a closing period on the page,
        // as in ".ukryty akapit." and "Default: ./.".
        for (const char* shown : {".kropka na początku", "'apostrof na początku", "-n=NAZWA",
                                  "-home=KATALOG", ".ukryty akapit.", "Klucz", "Default: ./."}) {
            EXPECT_NE(text.find(shown), std::string::npos) << page.Name << ": " << shown;
        }
    }
    const std::string service = ReadFile(folder / "OstrelService.8.txt");
    // The switch text with its literal \fB, the exit-status text and the version line are looked
    // for in the service page only.
    EXPECT_NE(service.find("ukośnik \\fB bez znaczenia"), std::string::npos);
    EXPECT_NE(service.find("wszystko wysłano"), std::string::npos);
    EXPECT_NE(service.find("OstrelService 9.8.7.6"), std::string::npos);
    // Removes the page files together with their rendered output and error files.
    std::filesystem::remove_all(folder);
}
