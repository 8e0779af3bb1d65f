/*
 * Tests the command-line rules. ExtractInstanceName pulls the instance name out of the joined
 * text, InstanceNameProblem rejects names that could reach outside the folder, and JoinCommandLine
 * rebuilds that text from argv. ParseCommandLine turns an argument list into options (mode,
 * instance, export range, home) or an error text. UsageText must mention every switch and every
 * status from ExitStatusTexts, so a status added without its usage line fails here.
 */
#include "service/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/exit_status.h"

namespace {

using ::testing::HasSubstr;

// The name runs from the first "-n=" up to a blank or a dash, so "Sklep-1" gives "Sklep". The
// match is case-sensitive, needs no blank before it, as "-once-n=abc" shows, and any later -n= is
// ignored.
TEST(InstanceNameRule, TakesTheTextAfterTheFirstDashNEquals) {
    struct Case {
        const char* commandLine;
        const char* instance;
    };
    const Case cases[] = {
        {"", ""},
        {"-n=Sklep1", "Sklep1"},
        {"-n=Sklep1 -x", "Sklep1"},
        {"-n=Sklep-1", "Sklep"},
        {"-n= Sklep1", ""},
        {"-n=", ""},
        {"-N=abc", ""},
        {"-x -n=abc", "abc"},
        {"-once-n=abc", "abc"},
        {"-n=a\"b\"", "a\"b\""},
        {"-n=pierwszy -n=drugi", "pierwszy"},
        {"-n=Łódź", "Łódź"},
        {"-n=a/b", "a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractInstanceName(c.commandLine), c.instance) << c.commandLine;
    }
}

// Dots are allowed singly. Any slash or backslash, or two dots in a row, is refused, and the
// problem text quotes the name.
TEST(InstanceNameRule, RefusesNamesThatLeaveTheFolder) {
    for (const char* name : {"", "Sklep1", "a.b", "Łódź", "x.y.z"}) {
        EXPECT_FALSE(InstanceNameProblem(name).has_value()) << name;
    }
    for (const char* name : {"a/b", "..", "../x", "a..b", "a\\b", "/"}) {
        const auto problem = InstanceNameProblem(name);
        ASSERT_TRUE(problem.has_value()) << name;
        EXPECT_NE(problem->find(name), std::string::npos) << *problem;
    }
}

TEST(CommandLine, JoinsTheArgumentsWithSingleBlanks) {
    const char* argv[] = {"/opt/brovik/OstrelService", "-n=Sklep1", "-once", "a b"};
    // argv[0] is skipped and the rest are joined with single blanks without quoting, so "a b"
    // cannot be told from two arguments afterwards; an argc of 1 gives empty text.
    EXPECT_EQ(JoinCommandLine(4, argv), "-n=Sklep1 -once a b");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

// Switches are recognised with "-" or "/" in any letter case, while the instance name keeps the
// same cut at a dash as ExtractInstanceName.
TEST(CommandLine, PicksTheModeFromSwitchesWithDashOrSlashIgnoringCase) {
    struct Case {
        std::vector<std::string> arguments;
        TRunMode mode;
        const char* instance;
    };
    const Case cases[] = {
        {{}, TRunMode::Service, ""},
        {{"-n=Sklep1"}, TRunMode::Service, "Sklep1"},
        {{"-n=Sklep-1"}, TRunMode::Service, "Sklep"},
        {{"-n="}, TRunMode::Service, ""},
        {{"-setup"}, TRunMode::Setup, ""},
        {{"/setup"}, TRunMode::Setup, ""},
        {{"-SeTuP", "-n=x"}, TRunMode::Setup, "x"},
        {{"-once", "-n=Sklep2"}, TRunMode::Once, "Sklep2"},
        {{"/ONCE"}, TRunMode::Once, ""},
        {{"-n=x", "/EXPORT=2024-03-01..2024-03-05"}, TRunMode::Export, "x"},
        {{"-h"}, TRunMode::Help, ""},
        {{"--help"}, TRunMode::Help, ""},
        {{"/?"}, TRunMode::Help, ""},
        {{"--version"}, TRunMode::Version, ""},
        {{"-install", "-n=Sklep1"}, TRunMode::Install, "Sklep1"},
        {{"/UNINSTALL", "-n=Sklep1"}, TRunMode::Uninstall, "Sklep1"},
        {{"-msi=remove"}, TRunMode::Msi, ""},
        // Help, then the version, win over anything else on the line wherever they stand,
        // faults included.
        {{"-once", "--help", "-bogus"}, TRunMode::Help, ""},
        {{"--version", "-once"}, TRunMode::Version, ""},
        {{"-once", "--version"}, TRunMode::Version, ""},
        {{"--version", "-export=2024-03-01..2024-03-05", "-setup"}, TRunMode::Version, ""},
        {{"-bogus", "/VERSION", "-n=x"}, TRunMode::Version, "x"},
        {{"--version", "-h"}, TRunMode::Help, ""},
        {{"-h", "--version"}, TRunMode::Help, ""},
    };
    // Every line here is valid, so Error must be empty as well as the mode and instance matching.
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(c.arguments);
        const std::string label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.Error, "") << label;
        EXPECT_EQ(parsed.Options.Mode, c.mode) << label;
        EXPECT_EQ(parsed.Options.InstanceName, c.instance) << label;
    }
    // The value after -export= splits at ".." into ExportFrom and ExportTo, read back here as
    // dates.
    const auto exported = ParseCommandLine({"-export=2024-03-01..2024-03-05"}).Options;
    EXPECT_EQ(TdtTools::ToString(exported.ExportFrom, TdtTools::FormDate), "2024-03-01");
    EXPECT_EQ(TdtTools::ToString(exported.ExportTo, TdtTools::FormDate), "2024-03-05");
}

// The installer registers an instance whose home it has not made yet.
TEST(CommandLine, InstallTakesAHomeThatDoesNotExistYet) {
    // Only -install accepts a -home= folder that does not exist yet, marking it with HomeMissing;
    // only the ending of the kept path is checked.
    const auto parsed = ParseCommandLine({"-install", "-n=Sklep", "-home=/nie/ma/Sklep"});
    EXPECT_EQ(parsed.Error, "");
    EXPECT_TRUE(parsed.Options.HomeMissing);
    EXPECT_THAT(parsed.Options.Home, ::testing::EndsWith("/nie/ma/Sklep"));
}

// Each refusal leaves an error containing the given reason. A value must follow "=" in the same
// argument, a switch without a value refuses one, the range needs two real dates in order, and
// some modes exclude each other.
TEST(CommandLine, RefusesWhatItDoesNotKnowWithAReason) {
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{"-x"}, "Nieznany argument: \"-x\""},
        {{"-N=abc"}, "Nieznany argument: \"-N=abc\""},
        {{"setup"}, "Nieznany argument: \"setup\""},
        {{"-n=", "Sklep1"}, "Nieznany argument: \"Sklep1\""},
        {{"-setupx"}, "Nieznany argument"},
        {{"-export", "2024-03-01..2024-03-01"}, "-export=OD..DO wymaga wartości"},
        {{"-export=2024-03-01"}, "Błędny zakres dni: \"2024-03-01\""},
        {{"-export=2024-03-07..2024-03-05"}, "Błędny zakres dni"},
        {{"-export=2024-02-30..2024-03-05"}, "Błędny zakres dni"},
        {{"-once=1"}, "-once nie przyjmuje wartości"},
        {{"-n"}, "-n=NAZWA wymaga wartości"},
        {{"-once", "-export=2024-03-01..2024-03-01"}, "wyklucza się"},
        {{"-setup", "-once"}, "wyklucza się"},
        {{"-install", "-uninstall"}, "wyklucza się"},
        {{"-msi=all"}, "Nieznana akcja -msi=\"all\""},
        {{"-msi=stop", "-install"}, "wyklucza się"},
        // Only -install creates a missing home.
        {{"-home=/nie/ma/takiego", "-config"}, "Katalog domowy instancji (-home=) nie istnieje"},
        {{"-home=/nie/ma/takiego"}, "Katalog domowy instancji (-home=) nie istnieje"},
        {{"-home="}, "Katalog domowy instancji (-home=) nie istnieje"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(c.arguments);
        EXPECT_THAT(parsed.Error, HasSubstr(c.reason)) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CommandLine, UsageNamesEverySwitchAndExitStatus) {
    const std::string usage = UsageText();
    for (const char* part : {"-n=NAZWA", "-once", "-export=OD..DO", "-setup", "--help", "--version",
                             "-install", "-uninstall", "BrovikSrvNAZWA.lock", "SrvKonfNAZWA.log"}) {
        EXPECT_THAT(usage, HasSubstr(part));
    }
    for (const TExitStatusText& status : ExitStatusTexts()) {
        // Each status must appear as two blanks, its number, two blanks and its meaning, the
        // layout of the exit-status table in the usage text.
        EXPECT_THAT(usage, HasSubstr("  " + std::to_string(status.Status) + "  " +
                                     std::string(status.Meaning)));
    }
}

}  // namespace
