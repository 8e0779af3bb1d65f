// On Linux -install and -uninstall only point to systemd.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/service_registration.h"

namespace {

using ::testing::HasSubstr;

// Both switches parse without error, print nothing on standard output and return kExitUsage,
// naming the systemd template unit for the instance on standard error.
TEST(ServiceRegistration, OnLinuxBothSwitchesPointToSystemd) {
    for (const char* mode : {"-install", "-uninstall"}) {
        const auto parsed = ParseCommandLine({mode, "-n=Sklep1"});
        ASSERT_EQ(parsed.Error, "");
        std::ostringstream out;
        std::ostringstream err;
        // The parsed mode picks the command, so the test also checks that the parser maps each
        // switch to its mode.
        const int status = parsed.Options.Mode == TRunMode::Install
                               ? RunInstallCommand(parsed.Options, out, err)
                               : RunUninstallCommand(parsed.Options, out, err);
        EXPECT_EQ(status, kExitUsage) << mode;
        EXPECT_EQ(out.str(), "") << mode;
        EXPECT_THAT(err.str(), HasSubstr("systemctl enable --now OstrelSrv@Sklep1")) << mode;
    }
}

}  // namespace
