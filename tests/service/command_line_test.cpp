#include "service/command_line.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(JoinCommandLine(4, argv), "-n=Sklep1 -once a b");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

TEST(CommandLine, FindsSwitchesWithDashOrSlashIgnoringCase) {
    struct Case {
        std::vector<std::string> arguments;
        bool setup;
    };
    const Case cases[] = {
        {{"-setup"}, true},         {{"/setup"}, true}, {{"-SETUP"}, true},   {{"/SeTuP"}, true},
        {{"-n=x", "-setup"}, true}, {{"setup"}, false}, {{"--setup"}, false}, {{"-setupx"}, false},
        {{"-n=setup"}, false},      {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindCmdLineSwitch(c.arguments, "setup"), c.setup)
            << (c.arguments.empty() ? "" : c.arguments.front());
    }
}

TEST(CommandLine, FindsSwitchValues) {
    EXPECT_EQ(FindCmdLineValue({"-n=x", "-export=2024-03-01..2024-03-05"}, "export"),
              "2024-03-01..2024-03-05");
    EXPECT_EQ(FindCmdLineValue({"/EXPORT=a"}, "export"), "a");
    EXPECT_EQ(FindCmdLineValue({"-export"}, "export"), std::nullopt);
    EXPECT_EQ(FindCmdLineValue({"-exports=a"}, "export"), std::nullopt);
}

}  // namespace
