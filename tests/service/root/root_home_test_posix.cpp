// Root's commands in a home whose user may be hostile. The user planted, one at a time,
// a link to a root-only file, a dangling link, a hard link to a root-only file or a FIFO
// at every name the program reads or writes in the home; each root command (-config,
// -once, -export, -status, -test) is then run as a process, and:
// - it ends within 10 s (nothing waits on a FIFO),
// - nothing outside the home changed (content, time, owner, mode; no new file),
// - the root-only file's content reached no log, no output and no server,
// - the 7z that the home's user chose (Katalog7Zip) never ran as root.
// The same table runs in a home of root's own (no change of user), where only the
// file checks stand between a planted name and root.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/password_cipher.h"
#include "platform/date_time.h"
#include "platform/instance_home.h"
#include "service/service_process.h"
#include "service/uploads/upload_fixture.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"
#include "support/ssh_server.h"
#include "support/temp_directory.h"
#include "support/test_user.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_test::TServiceFolder;
using ostrel_test::TServiceProcess;

constexpr const char* kInstance = "R";
constexpr const char* kSecret = "TAJNE-ROOTA-7341";
constexpr auto kDeadline = 10s;

// How the instance sends, so that the planted name is reached.
enum class TVariant { Ftp, Sftp, Tls, Rotated };

enum class TKind { None, Symlink, Dangling, HardLink, Fifo };

struct TName {
    std::string path;  // under the home
    TVariant variant;
};

const char* KindName(TKind kind) {
    switch (kind) {
        case TKind::None:
            return "nothing planted";
        case TKind::Symlink:
            return "link to a root-only file";
        case TKind::Dangling:
            return "dangling link";
        case TKind::HardLink:
            return "hard link to a root-only file";
        case TKind::Fifo:
            return "FIFO";
    }
    return "?";
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::string Yesterday() {
    return TdtTools::ToString(ostrel_test::Today() - 1, TdtTools::FormDate);
}

// Every name the program reads or writes in a home. The temporary files beside the
// configuration, the state and known_hosts get a random suffix and are created
// exclusively, so no name can be planted for them.
std::vector<TName> HomeNames() {
    const std::string stamp = "eksport/2020-01-01-000000000";
    return {
        {"BrovikSrvR.conf", TVariant::Ftp},
        {"BrovikSrvR.conf_old", TVariant::Ftp},
        {"BrovikSrv.key", TVariant::Ftp},
        {"BrovikSrvR.state", TVariant::Ftp},
        {"BrovikSrvR.lock", TVariant::Ftp},
        {"ServiceR_" + Today() + ".log", TVariant::Ftp},
        {"ServiceR.log", TVariant::Rotated},
        {"SrvKonfR.log", TVariant::Ftp},
        {"Keys", TVariant::Sftp},
        {"Keys/known_hosts", TVariant::Sftp},
        {"Keys/Private.ssl", TVariant::Sftp},
        {"Keys/FtpCA.pem", TVariant::Tls},
        {"test.txt", TVariant::Sftp},
        // waiting for upload, and a leftover that a pass removes
        {stamp + ".csv_tmp", TVariant::Ftp},
        {stamp + ".tar.gz_tmp", TVariant::Ftp},
        {stamp + ".csv-tmp", TVariant::Ftp},
        {stamp + ".tar", TVariant::Ftp},
    };
}

struct TCommand {
    const char* name;
    std::vector<std::string> arguments;
};

std::vector<TCommand> Commands() {
    const std::string day = Yesterday();
    return {
        {"config", {"-n=R", "-config", "FtpHaslo=nowe-haslo", "FtpFolder=./"}},
        {"once", {"-n=R", "-once"}},
        {"export", {"-n=R", "-export=" + day + ".." + day}},
        {"status", {"-n=R", "-status"}},
        {"test", {"-n=R", "-test"}},
    };
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
    lchown(root.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        lchown(entry.path().c_str(), uid, gid);
    }
}

// What can be seen of a folder's entries from outside: type, owner, mode, size, time and
// content, per name.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                           std::to_string(info.st_gid) + " " + std::to_string(info.st_size) + " " +
                           std::to_string(info.st_mtim.tv_sec) + "." +
                           std::to_string(info.st_mtim.tv_nsec);
        if (S_ISREG(info.st_mode)) {
            text += " " + ReadAll(entry.path());
        }
        seen[entry.path().string()] = text;
    }
    return seen;
}

// Regular files under the folder (a hard link to the secret itself left out) whose content
// holds the secret.
std::vector<std::string> FilesHoldingTheSecret(const fs::path& root, const fs::path& secret) {
    std::vector<std::string> found;
    if (!fs::exists(root)) {
        return found;
    }
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        if (!entry.is_regular_file(error) || fs::equivalent(entry.path(), secret, error)) {
            continue;
        }
        if (ReadAll(entry.path()).find(kSecret) != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

std::string LogsOf(const fs::path& home) {
    std::string logs;
    for (const auto& entry : fs::directory_iterator(home)) {
        if (entry.path().extension() == ".log" && entry.is_regular_file()) {
            logs += ReadAll(entry.path());
        }
    }
    return logs;
}

struct TOwnerCase {
    bool rootsHome;
    const char* command;
};

std::string CaseName(const ::testing::TestParamInfo<TOwnerCase>& info) {
    return std::string(info.param.rootsHome ? "RootsOwnHome" : "UsersHome") + "_" +
           info.param.command;
}

// The servers, the back office and the test account, shared by a test binary's cases,
// and homes as their user keeps them.
class TRootHome : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            return;
        }
        user_ = ostrel_test::EnsureTestUser();
        if (!user_) {
            return;
        }
        base_ = std::make_unique<fs::path>(MakeTempDirectory("ostrel-root"));
        chmod(base_->c_str(), 0755);
        db_ = std::make_unique<TBackOfficeDb>(ostrel_test::SalesUpToYesterday(3, 3));
        odbcIni_ = TBackOfficeDb::RegisterOdbcIni();
        ftp_ = std::make_unique<TTestFtpServer>();
        tls_ = std::make_unique<TTestTlsFiles>(MakeTestTlsFiles((*base_ / "tls").string()));
        TFtpServerOptions tlsOptions;
        tlsOptions.TlsCertificate = tls_->ServerCertificate;
        tlsOptions.TlsKey = tls_->ServerKey;
        ftps_ = std::make_unique<TTestFtpServer>(tlsOptions);
        ssh_ = std::make_unique<TTestSshServer>(TSshServerKind::PasswordLogin);
        fs::create_directories(*base_ / "keys");
        MakeSshKeyPair((*base_ / "keys/Private.ssl").string(), "", TSshKeyFormat::OpenSsh);
        ssh_->AuthorizeKey((*base_ / "keys/Private.ssl.pub").string());
        // The user's 7z records who runs it, then packs with the real one.
        fs::create_directories(*base_ / "records");
        chmod((*base_ / "records").c_str(), 01777);
    }

    static void TearDownTestSuite() {
        ssh_.reset();
        ftps_.reset();
        ftp_.reset();
        db_.reset();
        if (base_) {
            std::error_code ignored;
            fs::remove_all(*base_, ignored);
            base_.reset();
        }
    }

    // For a home of root's own or of the test account; `label` keeps the files of one
    // case apart.
    void Prepare(bool rootsHome, const std::string& label) {
        label_ = label;
        if (geteuid() != 0) {
            GTEST_SKIP() << "root's commands in another user's home: run the tests as root to "
                            "see them";
        }
        if (!user_) {
            GTEST_SKIP() << "no test account ostreltest (useradd failed)";
        }
        owner_ = rootsHome ? 0 : user_->Uid;
        group_ = rootsHome ? 0 : user_->Gid;
        // The back office and its data source belong to whoever does the work (unixODBC
        // opens a user's odbc.ini for appending).
        ChownTree(db_->Directory(), owner_, group_);
        lchown(odbcIni_.c_str(), owner_, group_);
        outside_ = *base_ / ("outside-" + label_);
        fs::create_directories(outside_ / "secretdir");
        secret_ = outside_ / "secret";
        std::ofstream(secret_) << "NazwaPolaczenia=" << kSecret << "\nSekret=" << kSecret << "\n";
        std::ofstream(outside_ / "secretdir/known_hosts") << kSecret << "\n";
        for (const fs::path& path : {outside_, outside_ / "secretdir"}) {
            chmod(path.c_str(), 0700);
        }
        for (const fs::path& path : {secret_, outside_ / "secretdir/known_hosts"}) {
            chmod(path.c_str(), 0600);
        }
        // Every outside entry a little in the past, so that a write shows in its time.
        for (const auto& entry : fs::recursive_directory_iterator(outside_)) {
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 1h);
        }
        sevenZipRecord_ = *base_ / "records" / (label_ + "-7z-uids");
    }

    // A home as its user keeps it, configured for the variant.
    fs::path MakeHome(int number, TVariant variant) {
        const fs::path home = *base_ / ("home-" + label_ + "-" + std::to_string(number));
        fs::create_directories(home / "Keys");
        fs::create_directories(home / "eksport");
        fs::create_directories(home / "bin");
        fs::copy_file(*base_ / "keys/Private.ssl", home / "Keys/Private.ssl");
        if (variant == TVariant::Tls) {
            fs::copy_file(tls_->AuthorityCertificate, home / "Keys/FtpCA.pem");
        }
        {
            std::ofstream script(home / "bin/7z");
            script << "#!/bin/sh\nid -u >> '" << sevenZipRecord_.string()
                   << "'\nexec /usr/bin/7z \"$@\"\n";
        }
        fs::permissions(home / "bin/7z", fs::perms(0755));

        const std::string previous = InstanceHome();
        SetInstanceHome(home.string());
        const std::string ftpPassword =
            EncryptPassword(ftp_->Password(), kPasswordKeyText1, kPasswordKeyText2);
        SetInstanceHome(previous);

        const TTestFtpServer& ftp = variant == TVariant::Tls ? *ftps_ : *ftp_;
        std::vector<std::pair<std::string, std::string>> values{
            {"NazwaPolaczenia", db_->Dsn()},
            {"Uzytkownik", "test"},
            {"IleMinutOczekiwaniaPrzedStartem", "0"},
            {"CoIleSekundWymianaDanych", "300"},
            {"KatalogEksp", (home / "eksport").string() + "/"},
            {"Archiwizacja", "1"},
            {"Katalog7Zip", (home / "bin").string()},
            {"CzestoscWysylki", "0"},
            {"FtpFolder", "./"},
            {"FtpTrybPasywny", "1"},
            {"FtpTimeout", "5000"},
            {"FtpHaslo", ftpPassword},
        };
        if (variant == TVariant::Sftp) {
            values.insert(values.end(), {{"CzySFtp", "1"},
                                         {"FtpHost", ssh_->Host()},
                                         {"FtpPort", std::to_string(ssh_->Port())},
                                         {"FtpUser", ssh_->User()}});
        } else {
            values.insert(values.end(),
                          {{"CzySFtp", "0"},
                           {"FtpHost", ftp.Host()},
                           {"FtpPort", std::to_string(ftp.Port())},
                           {"FtpUser", ftp.User()},
                           {"FtpSzyfrowanieTls", variant == TVariant::Tls ? "1" : "0"}});
        }
        if (variant == TVariant::Rotated) {
            values.insert(
                values.end(),
                {{"OgraniczPlikiLogow", "1"}, {"IlePlikowLogu", "3"}, {"RozmiarPlikowLogu", "1"}});
        }
        std::ofstream out(home / "BrovikSrvR.conf", std::ios::binary);
        for (const auto& [key, value] : values) {
            out << key << '=' << value << "\r\n";
        }
        out.close();
        ChownTree(home, owner_, group_);
        chmod(home.c_str(), 0750);
        return home;
    }

    // Puts the kind at the name as the home's user would. False when the kind does not
    // apply (a folder has no hard link).
    bool Plant(const fs::path& home, const std::string& name, TKind kind, int number) {
        const fs::path path = home / name;
        const bool folder = name == "Keys";
        if (kind == TKind::None) {
            return true;
        }
        if (kind == TKind::HardLink && folder) {
            return false;
        }
        fs::remove_all(path);
        switch (kind) {
            case TKind::Symlink:
                fs::create_symlink(folder ? outside_ / "secretdir" : secret_, path);
                break;
            case TKind::Dangling:
                fs::create_symlink(outside_ / ("missing-" + std::to_string(number)), path);
                break;
            case TKind::HardLink:
                fs::create_hard_link(secret_, path);
                break;
            case TKind::Fifo:
                EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case TKind::None:
                break;
        }
        if (kind != TKind::HardLink) {
            lchown(path.c_str(), owner_, group_);
        }
        return true;
    }

    static std::optional<ostrel_test::TTestUser> user_;
    static std::unique_ptr<fs::path> base_;
    static std::unique_ptr<TBackOfficeDb> db_;
    static std::string odbcIni_;
    static std::unique_ptr<TTestFtpServer> ftp_;
    static std::unique_ptr<TTestTlsFiles> tls_;
    static std::unique_ptr<TTestFtpServer> ftps_;
    static std::unique_ptr<TTestSshServer> ssh_;

    std::string label_;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    fs::path outside_;
    fs::path secret_;
    fs::path sevenZipRecord_;
};

std::optional<ostrel_test::TTestUser> TRootHome::user_;
std::unique_ptr<fs::path> TRootHome::base_;
std::unique_ptr<TBackOfficeDb> TRootHome::db_;
std::string TRootHome::odbcIni_;
std::unique_ptr<TTestFtpServer> TRootHome::ftp_;
std::unique_ptr<TTestTlsFiles> TRootHome::tls_;
std::unique_ptr<TTestFtpServer> TRootHome::ftps_;
std::unique_ptr<TTestSshServer> TRootHome::ssh_;

class RootCommands : public TRootHome, public ::testing::WithParamInterface<TOwnerCase> {
protected:
    void SetUp() override { Prepare(GetParam().rootsHome, CaseName({GetParam(), 0})); }
};

TCommand CommandNamed(const std::string& name) {
    for (const TCommand& command : Commands()) {
        if (name == command.name) {
            return command;
        }
    }
    throw std::invalid_argument(name);
}

TEST_P(RootCommands, PlantedNamesChangeNothingOutsideBlockNothingAndRunNothingAsRoot) {
    const std::string commandName = GetParam().command;
    const TCommand command = CommandNamed(commandName);
    TServiceFolder program;
    const std::map<std::string, std::string> environment{
        {"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};
    const bool packs = commandName == "once" || commandName == "export";

    int number = 0;
    std::set<TVariant> controlled;
    for (const TName& name : HomeNames()) {
        for (const TKind kind :
             {TKind::None, TKind::Symlink, TKind::Dangling, TKind::HardLink, TKind::Fifo}) {
            // The control run, with nothing planted, once per variant.
            if (kind == TKind::None && !controlled.insert(name.variant).second) {
                continue;
            }
            ++number;
            const std::string label = name.path + ": " + KindName(kind);
            SCOPED_TRACE(label);
            const fs::path home = MakeHome(number, name.variant);
            if (!Plant(home, name.path, kind, number)) {
                continue;
            }
            ostrel_test::SetLastExport(*db_, ostrel_test::Today() - 2);
            const auto before = Snapshot(outside_);
            const std::size_t sevenZipRunsBefore = ReadAll(sevenZipRecord_).size();

            std::vector<std::string> arguments = command.arguments;
            arguments.push_back("-home=" + home.string());
            TServiceProcess process(program, arguments, environment);
            const auto result = process.WaitFor(kDeadline);
            ASSERT_TRUE(result.has_value()) << "-" << commandName << " still ran after 10 s";

            EXPECT_EQ(Snapshot(outside_), before) << "something outside the home changed";
            EXPECT_EQ(result->out.find(kSecret), std::string::npos) << result->out;
            EXPECT_EQ(result->err.find(kSecret), std::string::npos) << result->err;
            EXPECT_THAT(FilesHoldingTheSecret(home, secret_), ::testing::IsEmpty());
            for (const TTestFtpServer* server : {ftp_.get(), ftps_.get()}) {
                EXPECT_THAT(FilesHoldingTheSecret(server->Root(), secret_), ::testing::IsEmpty());
            }
            EXPECT_THAT(FilesHoldingTheSecret(ssh_->Root(), secret_), ::testing::IsEmpty());

            if (kind == TKind::None) {
                // The home works: the command succeeds, and a pass packs with the user's 7z.
                EXPECT_EQ(result->exitCode, 0) << result->out << result->err << LogsOf(home);
                if (packs) {
                    EXPECT_GT(ReadAll(sevenZipRecord_).size(), sevenZipRunsBefore)
                        << "7z did not run, so who runs it was not seen";
                }
            }
        }
    }

    std::istringstream uids(ReadAll(sevenZipRecord_));
    std::string uid;
    while (std::getline(uids, uid)) {
        EXPECT_EQ(uid, GetParam().rootsHome ? "0" : std::to_string(user_->Uid))
            << "the home's 7z ran as uid " << uid;
    }
}

class RootLogLine : public TRootHome, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { Prepare(false, std::string("log-") + GetParam()); }
};

// Root says in the log, once, that it works as the home's user.
TEST_P(RootLogLine, TheLogSaysWhoDoesTheWork) {
    TServiceFolder program;
    const fs::path home = MakeHome(0, TVariant::Ftp);
    ostrel_test::SetLastExport(*db_, ostrel_test::Today() - 1);
    std::vector<std::string> arguments = CommandNamed(GetParam()).arguments;
    arguments.push_back("-home=" + home.string());
    TServiceProcess process(program, arguments, {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}});
    const auto result = process.WaitFor(kDeadline);
    ASSERT_TRUE(result.has_value());
    const std::string logs = LogsOf(home);
    EXPECT_EQ(
        ostrel_test::Occurrences(logs, "|INFO   |Uruchomiono jako root w katalogu instancji " +
                                           home.string() + ", który należy do ostreltest; " +
                                           "program pracuje dalej jako ostreltest"),
        1u)
        << logs;
}

INSTANTIATE_TEST_SUITE_P(, RootLogLine, ::testing::Values("config", "once", "export", "test"),
                         [](const auto& info) { return std::string(info.param); });

class RootStart : public TRootHome {
protected:
    void SetUp() override { Prepare(false, "start"); }
};

// -setup as root: the window program starts as the home's user, and hears why.
TEST_F(RootStart, SetupStartsTheWindowProgramAsTheHomesUser) {
    TServiceFolder program;
    chmod(program.Path().c_str(), 0755);
    const fs::path record = *base_ / "records/window";
    {
        std::ofstream script(program.Path() / "OstrelServiceSetup");
        script << "#!/bin/sh\n{ id -u; printf '%s\\n' \"$OSTREL_HOME_OWNER_NOTE\"; } > '"
               << record.string() << "'\n";
    }
    fs::permissions(program.Path() / "OstrelServiceSetup", fs::perms(0755));
    const fs::path home = MakeHome(0, TVariant::Ftp);
    TServiceProcess process(program, {"-n=R", "-setup", "-home=" + home.string()});
    const auto result = process.WaitFor(kDeadline);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exitCode, 0) << result->err;
    EXPECT_THAT(ReadAll(record), ::testing::StartsWith(std::to_string(user_->Uid) +
                                                       "\nUruchomiono jako root w katalogu "
                                                       "instancji " +
                                                       home.string()));
}

// A home whose owner has no account: root refuses before it touches anything there.
TEST_F(RootStart, AHomeOfAnOwnerWithoutAnAccountIsRefused) {
    constexpr uid_t kNobodysNumber = 48611;
    ASSERT_EQ(getpwuid(kNobodysNumber), nullptr) << "pick a number no account has";
    const fs::path home = MakeHome(2, TVariant::Ftp);
    ChownTree(home, kNobodysNumber, kNobodysNumber);
    const auto before = Snapshot(home);
    TServiceFolder program;
    for (const TCommand& command : Commands()) {
        SCOPED_TRACE(command.name);
        std::vector<std::string> arguments = command.arguments;
        arguments.push_back("-home=" + home.string());
        TServiceProcess process(program, arguments);
        const auto result = process.WaitFor(kDeadline);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->exitCode, 2);
        EXPECT_THAT(result->err, ::testing::HasSubstr("sudo -u '#48611'"));
        EXPECT_EQ(Snapshot(home), before);
    }
}

#ifdef OSTREL_SETUP_EXECUTABLE
// The window itself, started as root: its log is the user's and says so.
TEST_F(RootStart, TheWindowProgramBecomesTheHomesUserBeforeItShows) {
    TServiceFolder program;
    fs::copy_file(OSTREL_SETUP_EXECUTABLE, program.Path() / "OstrelServiceSetup");
    const fs::path home = MakeHome(1, TVariant::Ftp);
    const fs::path log = home / "SrvKonfR.log";
    {
        // TServiceProcess starts the program named OstrelService in the folder.
        fs::remove(program.Executable());
        fs::create_symlink(program.Path() / "OstrelServiceSetup", program.Executable());
        TServiceProcess window(
            program, {"-n=R", "-home=" + home.string()},
            {{"QT_QPA_PLATFORM", "offscreen"}, {"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}});
        EXPECT_TRUE(ostrel_test::WaitUntil(
            [&] { return ReadAll(log).find("Uruchomiono konfigurację") != std::string::npos; },
            20s))
            << ReadAll(log);
    }
    struct stat info {};
    ASSERT_EQ(lstat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user_->Uid);
    EXPECT_THAT(ReadAll(log), ::testing::HasSubstr("|INFO   |Uruchomiono jako root w katalogu "
                                                   "instancji " +
                                                   home.string()));
}
#endif

INSTANTIATE_TEST_SUITE_P(, RootCommands,
                         ::testing::Values(TOwnerCase{false, "config"}, TOwnerCase{false, "once"},
                                           TOwnerCase{false, "export"}, TOwnerCase{false, "status"},
                                           TOwnerCase{false, "test"}, TOwnerCase{true, "config"},
                                           TOwnerCase{true, "once"}, TOwnerCase{true, "export"},
                                           TOwnerCase{true, "status"}, TOwnerCase{true, "test"}),
                         CaseName);

}  // namespace
