// What -install hands to Windows' service manager.

#include "service/service_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "service/command_line.h"
#include "service/exit_status.h"

namespace {

using ::testing::HasSubstr;

// An empty instance gives the bare names; a non-empty one is appended to the service name and put
// in parentheses in the display name, non-ASCII letters kept.
TEST(ServiceRegistration, NamesAndCommandLineCarryTheInstance) {
    EXPECT_EQ(ServiceNameOf(""), "OstrelSrv");
    EXPECT_EQ(ServiceNameOf("Sklep1"), "OstrelSrvSklep1");
    EXPECT_EQ(ServiceDisplayNameOf(""), "Usługa Brovik");
    EXPECT_EQ(ServiceDisplayNameOf("Łódź"), "Usługa Brovik (Łódź)");

    struct Case {
        const char* instance;
        const char* home;
        const char* line;
    };
    // Forward slashes in the executable path come out as backslashes inside quotes; -n= appears
    // only for a non-empty instance, and a home with a space is quoted together with its "-home=".
    const Case cases[] = {
        {"", "", R"("C:\Program Files\Ostrel\OstrelService.exe")"},
        {"Sklep1", "", R"("C:\Program Files\Ostrel\OstrelService.exe" -n=Sklep1)"},
        {"Łódź", "D:/Dane sklepu/Łódź",
         R"("C:\Program Files\Ostrel\OstrelService.exe" -n=Łódź "-home=D:/Dane sklepu/Łódź")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            ServiceCommandLineOf("C:/Program Files/Ostrel/OstrelService.exe", c.instance, c.home),
            c.line);
        // The service started with that line finds the same instance again.
        EXPECT_EQ(ExtractInstanceName(ServiceCommandLineOf("C:/x.exe", c.instance, c.home)),
                  c.instance);
    }
}

// Nothing from the command line may end an argument of the service's line early or
// be expanded by the manager.
TEST(ServiceRegistration, RefusesWhatWouldChangeTheServiceCommandLine) {
    struct Case {
        const char* instance;
        const char* home;
        bool accepted;
    };
    // Refused: a double quote, percent signs the manager could expand, a tab, "..", a backslash in
    // the instance, a quote or %TEMP% in the home, and a home ending in a backslash, which before
    // a closing quote the Windows argument rules treat as escaping it.
    const Case cases[] = {
        {"Sklep1", "", true},
        {"Łódź", "C:/Dane sklepu/Łódź", true},
        {"a\"b", "", false},
        {"%PATH%", "", false},
        {"a\tb", "", false},
        {"..", "", false},
        {"a\\b", "", false},
        {"Sklep1", "C:/Dane\" -n=Inny", false},
        {"Sklep1", "C:/%TEMP%", false},
        {"Sklep1", "C:\\Dane\\", false},
    };
    for (const Case& c : cases) {
        // Accepted means RegistrationProblem returns no problem.
        EXPECT_EQ(!RegistrationProblem(c.instance, c.home).has_value(), c.accepted)
            << c.instance << " " << c.home;
    }
}

}  // namespace
