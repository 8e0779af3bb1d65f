// A SQL Server login through FreeTDS (tdsodbc) carries the back-office password:
// a stand-in TDS server on 127.0.0.1 decodes the LOGIN7 packet and checks it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "database/database.h"
#include "platform/exceptions.h"
#include "support/servers/child_process.h"
#include "support/servers/tds_stand_in.h"

namespace {

constexpr char kUser[] = "kierownik";
// Characters that would end or change a connection-string attribute if not braced.
// ASCII only: unixODBC widens a narrow connection string byte by byte for a wide
// driver such as FreeTDS, and FreeTDS takes a braced value to the last '}' as it is.
constexpr char kPassword[] = "Tajne;Haslo={x=1;";

std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class TdsLoginTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::ifstream(kFreeTdsDriver).good()) << "tdsodbc is not installed";
    }

    TTdsStandIn server_{{"--user", kUser, "--password", kPassword}};
    std::string ServerOutput() const { return server_.Output(); }
};

TEST_F(TdsLoginTest, PasswordReachesTheServerInTheLoginPacket) {
    struct TCase {
        std::string Password;
        bool Accepted;
    };
    for (const TCase& login :
         {TCase{kPassword, true}, TCase{"zle-haslo", false}, TCase{"", false}}) {
        SCOPED_TRACE("password \"" + login.Password + "\"");
        TTarvaBazaDanych baza(29, "1.0.0.0", 0);
        std::string failure;
        try {
            baza.PolaczBezOkna("OstrelTds", kUser, true, login.Password);
        } catch (const std::exception& error) {
            failure = ExceptionText(&error);
        }
        EXPECT_THAT(
            ServerOutput(),
            testing::HasSubstr("LOGIN user=" + Hex(kUser) + " password=" + Hex(login.Password) +
                               " accepted=" + (login.Accepted ? "1" : "0")));
        if (login.Accepted) {
            EXPECT_EQ(failure, "");
            EXPECT_TRUE(baza.GetPolaczenieAktywne());
            EXPECT_THAT(baza.GetOpisPolaczenia(), testing::Not(testing::HasSubstr(kPassword)));
        } else {
            EXPECT_THAT(failure, testing::HasSubstr("Login failed"));
            EXPECT_FALSE(baza.GetPolaczenieAktywne());
        }
        if (!login.Password.empty()) {
            EXPECT_THAT(failure, testing::Not(testing::HasSubstr(login.Password)));
        }
    }
}

}  // namespace
