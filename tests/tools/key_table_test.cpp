/*
 * Holds the README's table of configuration keys to the program. ReadmeRows parses the table out
 * of the real README, and KeyTableDifferences lists every place where it disagrees with the
 * program. One test expects no differences at all. The other changes one fact per case and expects
 * the first difference reported to name that fact.
 */
#include "tools/key_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<TKeyRow> ReadmeRows() {
    // Binary mode hands the text to the parser with its line ends unchanged.
    std::ifstream file(std::string(OSTREL_SOURCE_DIR) + "/README.md", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return ReadmeKeyTable(text.str());
}

// The table's key cells keep their Markdown backticks, so the plain name is wrapped before
// comparing. An unknown name throws, which fails the whole test rather than letting a case change
// nothing.
TKeyRow& RowOf(std::vector<TKeyRow>& rows, const std::string& key) {
    for (TKeyRow& row : rows) {
        if (row.Key == "`" + key + "`") {
            return row;
        }
    }
    throw std::runtime_error("no row " + key);
}

}  // namespace

TEST(KeyTable, ReadmeSaysWhatTheProgramDoes) {
    const std::vector<std::string> differences = KeyTableDifferences(ReadmeRows());
    std::string lines;
    // Every difference goes on its own line, so a failure prints the complete list at once.
    for (const std::string& difference : differences) {
        lines += difference + "\n";
    }
    EXPECT_TRUE(differences.empty()) << lines;
}

// Each fact the table states is held to the program: a table that says otherwise is told,
// naming the key.
TEST(KeyTable, TellsEachFactThatDiffers) {
    // Each case has three parts: a description for the failure message, one edit to the parsed
    // rows, and a text that the first reported difference must contain.
    const struct {
        const char* What;
        std::function<void(std::vector<TKeyRow>&)> Change;
        const char* Expected;
    } cases[] = {
        {"another default", [](auto& rows) { RowOf(rows, "FtpPort").Default = "2121"; },
         "FtpPort: default"},
        {"a default where there is none",
         [](auto& rows) { RowOf(rows, "Katalog7Zip").Default = "/usr/bin"; },
         "Katalog7Zip: default"},
        {"required left out", [](auto& rows) { RowOf(rows, "KatalogEksp").Default = "empty"; },
         "KatalogEksp: required"},
        {"required added", [](auto& rows) { RowOf(rows, "FtpHost").Default = "empty (required)"; },
         "FtpHost: the table says required"},
        {"a password not marked",
         [](auto& rows) { RowOf(rows, "sFtpHaslo").Meaning = "passphrase"; },
         "sFtpHaslo: enciphered"},
        {"the window's arrow limit instead of -config's",
         [](auto& rows) { RowOf(rows, "RozmiarPlikowLogu").Accepts = "2 to 99999"; },
         "RozmiarPlikowLogu: -config accepts \"1 to 99999\""},
        {"a number without an upper limit",
         [](auto& rows) { RowOf(rows, "CoIleSekundWymianaDanych").Accepts = "0 to 999"; },
         "CoIleSekundWymianaDanych: -config accepts \"0 or more\""},
        {"a flag", [](auto& rows) { RowOf(rows, "Archiwizacja").Accepts = "any text"; },
         "Archiwizacja: -config accepts \"0 or 1\""},
        {"a key left out", [](auto& rows) { rows.pop_back(); },
         "RozmiarPlikowLogu: missing from the table"},
        {"a key the program lacks",
         [](auto& rows) {
             // The cell is given with backticks like the README's cells, and the expected report
             // quotes it exactly so, backticks included.
             rows.push_back({"`Nowy`", "x", "empty", "any text"});
         },
         "`Nowy`: not a key of the program"},
        {"two keys swapped", [](auto& rows) { std::swap(rows[0], rows[1]); },
         "row 1: `Uzytkownik` where the program has `NazwaPolaczenia`"},
    };
    // Each case starts from a fresh parse, so the edits never add up across cases.
    for (const auto& c : cases) {
        std::vector<TKeyRow> rows = ReadmeRows();
        c.Change(rows);
        const std::vector<std::string> differences = KeyTableDifferences(rows);
        ASSERT_FALSE(differences.empty()) << c.What;
        // Only the front difference is checked. Swapping the first two rows, for example, puts
        // `Uzytkownik` first, and the report calls that row 1 because rows are counted from 1.
        EXPECT_NE(differences.front().find(c.Expected), std::string::npos)
            << c.What << ": " << differences.front();
    }
}
