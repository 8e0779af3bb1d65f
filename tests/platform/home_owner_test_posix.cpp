// Root becomes the owner of the instance home, for good, before it touches the home.
// Each case runs in a child process, since the change cannot be undone.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/home_owner.h"
#include "support/temp_directory.h"
#include "support/test_user.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What a child saw after BecomeHomeOwner: one line of text.
std::string InChild(const std::function<std::string()>& body) {
    // A pipe carries the child's text back, since changes to the child's ids never reach the
    // parent.
    int channel[2];
    if (pipe(channel) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    // In the child: run the body, send its text, and leave with _exit so that no test-framework or
    // static teardown runs a second time for the same test run.
    if (child == 0) {
        close(channel[0]);
        const std::string text = body();
        [[maybe_unused]] const auto written = write(channel[1], text.data(), text.size());
        _exit(0);
    }
    // The parent closes its own write end, or read would wait forever even after the child exits.
    close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Reads until end of file, which comes once the child exits and its write end closes.
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    // Reaps the child; its exit status is not looked at.
    waitpid(child, &status, 0);
    return text;
}

// The ids, groups and environment of the process after BecomeHomeOwner.
std::string Become(const fs::path& home) {
    // A refusal returns at once with its text and the effective uid, to show whether anything
    // changed before it.
    const auto refused = BecomeHomeOwner(home.string());
    if (refused) {
        return "refused: " + *refused + " uid=" + std::to_string(geteuid());
    }
    // Real, effective and saved ids are written as uid=r,e,s gid=r,e,s, in the same shape as
    // UserIds.
    uid_t r, e, s;
    gid_t rg, eg, sg;
    getresuid(&r, &e, &s);
    getresgid(&rg, &eg, &sg);
    std::string text = "uid=" + std::to_string(r) + "," + std::to_string(e) + "," +
                       std::to_string(s) + " gid=" + std::to_string(rg) + "," + std::to_string(eg) +
                       "," + std::to_string(sg) + " groups=";
    std::vector<gid_t> groups(256);
    // Each supplementary group follows with a trailing comma, so "groups=G, " means G is the only
    // one; if getgroups fails, count is -1 and none are listed.
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i) {
        text += std::to_string(groups[static_cast<std::size_t>(i)]) + ",";
    }
    // If setuid or seteuid can get root back, the change was not for good; trying it affects only
    // the child.
    text += " regain=" + std::string(setuid(0) == 0 || seteuid(0) == 0 ? "yes" : "no");
    const char* homeVariable = std::getenv("HOME");
    text += " HOME=" + std::string(homeVariable != nullptr ? homeVariable : "");
    // The note is empty when nothing changed, which leaves the text ending in " note=".
    text += " note=" + HomeOwnerNote();
    return text;
}

class HomeOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only root can switch to another user's ids, so any other run skips.
        if (geteuid() != 0) {
            GTEST_SKIP() << "only root becomes the home's owner; run the tests as root to see it";
        }
        // This account owns every test folder that is not root's.
        const auto user = ostrel_test::EnsureTestUser();
        if (!user) {
            GTEST_SKIP() << "no test account ostreltest (useradd failed)";
        }
        user_ = *user;
        dir_ = MakeTempDirectory("homeowner");
        // Mode 0755 lets other users, the test account among them, enter the temporary folder and
        // list it.
        chmod(dir_.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path FolderOf(uid_t uid, const std::string& name) {
        const fs::path folder = dir_ / name;
        fs::create_directory(folder);
        // A folder of root's gets group 0; any other owner gets the test account's group.
        EXPECT_EQ(chown(folder.c_str(), uid, uid == 0 ? 0 : user_.Gid), 0);
        return folder;
    }

    std::string UserIds() const {
        const std::string u = std::to_string(user_.Uid);
        const std::string g = std::to_string(user_.Gid);
        // This is the expected prefix once the process is wholly the test account: all three uids,
        // and all three gids, are equal.
        return "uid=" + u + "," + u + "," + u + " gid=" + g + "," + g + "," + g + " groups=";
    }

    ostrel_test::TTestUser user_;
    fs::path dir_;
};

TEST_F(HomeOwnerTest, RootTakesTheOwnersGroupsGroupAndUserForGood) {
    const fs::path home = FolderOf(user_.Uid, "home");
    // The trailing slash checks that a home given with one still names the same folder.
    const std::string seen = InChild([&] { return Become(home.string() + "/"); });
    // After the test account's ids comes its own group, as the only supplementary group left.
    EXPECT_THAT(seen, HasSubstr(UserIds() + std::to_string(user_.Gid) + ", "))
        << "root's groups go";
    EXPECT_THAT(seen, HasSubstr("regain=no"));
    // HOME is set to the account's home, not to the instance folder.
    EXPECT_THAT(seen, HasSubstr("HOME=" + user_.Home + " "));
    EXPECT_THAT(seen,
                HasSubstr("note=Uruchomiono jako root w katalogu instancji " + home.string() +
                          ", który należy do ostreltest; program pracuje dalej jako "
                          "ostreltest (uid " +
                          std::to_string(user_.Uid) + ", gid " + std::to_string(user_.Gid) + ")"));
}

TEST_F(HomeOwnerTest, AHomeOfRootsOrAMissingOneChangesNothing) {
    // A folder of root's and a path with nothing at it both leave the process as root, able to
    // regain root, with no note.
    for (const fs::path& home : {FolderOf(0, "roots"), dir_ / "missing"}) {
        SCOPED_TRACE(home);
        const std::string seen = InChild([&] { return Become(home); });
        EXPECT_THAT(seen, HasSubstr("uid=0,0,0 gid=0,0,0"));
        EXPECT_TRUE(seen.ends_with(" note=")) << "nothing to say: " << seen;
        EXPECT_THAT(seen, HasSubstr("regain=yes"));
    }
}

// A home given as a link: the owner of the folder it leads to decides, except that a
// link of another user into a folder of root's is that user's choice, not root's.
TEST_F(HomeOwnerTest, AHomeThatIsALinkBelongsToWhoeverChoseWhereItLeads) {
    const fs::path usersFolder = FolderOf(user_.Uid, "users");
    const fs::path rootsFolder = FolderOf(0, "roots");
    struct TLinkCase {
        const char* name;
        fs::path target;
        uid_t linkOwner;
        bool becomesUser;
    };
    for (const TLinkCase& c : {TLinkCase{"root-to-users", usersFolder, 0, true},
                               TLinkCase{"root-to-roots", rootsFolder, 0, false},
                               TLinkCase{"users-to-roots", rootsFolder, user_.Uid, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path link = dir_ / c.name;
        fs::create_directory_symlink(c.target, link);
        // lchown changes the link itself, not the folder it leads to, so each case can pair a link
        // owner with a different target owner.
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner == 0 ? 0 : user_.Gid), 0);
        const std::string seen = InChild([&] { return Become(link); });
        // The process either becomes wholly the test account, for good, or stays root.
        if (c.becomesUser) {
            EXPECT_THAT(seen, HasSubstr(UserIds()));
            EXPECT_THAT(seen, HasSubstr("regain=no"));
        } else {
            EXPECT_THAT(seen, HasSubstr("uid=0,0,0"));
        }
    }
}

TEST_F(HomeOwnerTest, AnOwnerWithoutAnAccountIsRefusedNamingSudoWithTheNumber) {
    constexpr uid_t kNobodysNumber = 48611;
    // The number must belong to no account, so that the folder's owner has no user to switch to.
    ASSERT_EQ(getpwuid(kNobodysNumber), nullptr) << "pick a number no account has";
    const fs::path home = FolderOf(kNobodysNumber, "orphan");
    const std::string seen = InChild([&] { return Become(home); });
    // The refusal names the home and the owner's number, and suggests sudo with '#' before the
    // number.
    EXPECT_THAT(seen, HasSubstr("refused: Katalog instancji " + home.string() +
                                " należy do użytkownika o numerze 48611, który nie ma konta"));
    EXPECT_THAT(seen, HasSubstr("sudo -u '#48611'"));
    // The uid=0 here is the effective uid after the refusal, still root's.
    EXPECT_THAT(seen, HasSubstr("uid=0")) << "refused before anything changed";
}

TEST_F(HomeOwnerTest, AProcessThatIsNotRootChangesNothing) {
    const fs::path home = FolderOf(0, "roots");
    const std::string seen = InChild([&] {
        // setgid comes first, because once setuid drops root the group can no longer be changed.
        if (setgid(user_.Gid) != 0 || setuid(user_.Uid) != 0) {
            return std::string("setuid failed");
        }
        return Become(home);
    });
    // The ids stay the ones the child set for itself, and the note stays empty.
    EXPECT_THAT(seen, HasSubstr(UserIds()));
    EXPECT_TRUE(seen.ends_with(" note=")) << seen;
}

}  // namespace
