// The upload at the end of a pass, against a real FTP server and real SSH servers.

#include <optional>

#include "config/password_cipher.h"
#include "export/export_fixture.h"
#include "platform/instance_home.h"
#include "support/ftp_server.h"
#include "support/ssh_server.h"
#include "transfer/sftp.h"

namespace {

class UploadTest : public TUploadFolderTest {
protected:
    void UseServer(const std::string& host, int port, const std::string& user,
                   const std::string& password) {
        config_.Set("FtpHost", host);
        config_.Set("FtpPort", std::to_string(port));
        config_.Set("FtpUser", user);
        config_.Set("FtpHaslo", EncryptPassword(password, kPasswordKeyText1, kPasswordKeyText2));
    }

    // Builds a fresh TUploadStage from config_ on each call, so settings changed between calls
    // take effect. It passes an empty value in the slot where the stop test passes its stop
    // lambda.
    void Upload(bool sendPendingOnly = false) {
        TUploadStage engine(nullptr, &config_, &log_, 0, {}, false);
        engine.UploadFiles(sendPendingOnly);
    }

    // Writes the content byte for byte into exportDir_ and returns the full path. The temporary
    // ofstream is closed at the end of the statement, so the file is complete before any upload
    // reads it.
    std::string Put(const std::string& name, const std::string& content) {
        const std::string path = exportDir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Folders are listed too, and the names are sorted, so comparisons do not depend on the order
    // in which the directory is iterated.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The files named in "Wysyłam plik: " lines, in the order they were sent.
    std::vector<std::string> SendOrder() const {
        std::vector<std::string> order;
        // Only lines starting with this prefix count. The name runs up to the first space after
        // the prefix; with no space, find returns npos and substr clamps to the end of the line.
        // E.g. the prefix plus "a.csv_tmp rest" gives "a.csv_tmp".
        const std::string start = "Wysyłam plik: " + exportDir_ + "/";
        for (const auto& [level, text] : log_.lines) {
            if (text.rfind(start, 0) == 0) {
                order.push_back(
                    text.substr(start.size(), text.find(' ', start.size()) - start.size()));
            }
        }
        return order;
    }

    // A file that cannot be opened gives an empty string rather than an exception, so a missing
    // upload shows up as a content mismatch.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The three names already sort in the order the tests expect them to be sent. Each ends in the
// four-character "_tmp", which the tests strip to get the name expected on the server. The CRLF
// bodies must arrive unchanged.
const std::vector<std::pair<std::string, std::string>> kPending = {
    {"2024-03-01-120000000.tar.gz_tmp", std::string(70000, 'z')},
    {"2024-03-05-140709042.csv_tmp", "CashRegisterID\r\n1\r\n"},
    {"2024-03-05-140709042.inf_tmp", "ShopName\r\nSklep\r\n"},
};

TEST_F(UploadTest, FtpSendsEveryPendingFileInNameOrderAndNothingElse) {
    // Runs once keeping and once deleting local files after a send. Each round gets a fresh
    // server, an emptied export folder and a cleared log, so the rounds do not see each other's
    // files.
    for (const int deleteAfter : {0, 1}) {
        SCOPED_TRACE(deleteAfter);
        TTestFtpServer server;
        UseServer(server.Host(), server.Port(), server.User(), server.Password());
        config_.Set("UsunPlikiPoEksporcie", std::to_string(deleteAfter));
        for (const auto& entry : std::filesystem::directory_iterator(exportDir_)) {
            std::filesystem::remove_all(entry.path());
        }
        log_.lines.clear();
        for (const auto& [name, content] : kPending) {
            Put(name, content);
        }
        // Never sent: no "_tmp", still being written, hidden, a folder.
        Put("2024-03-06-100000000.csv", "x");
        Put("2024-03-06-100000000.csv-tmp", "x");
        Put(".ukryty.csv_tmp", "x");
        // A folder named like a pending file must be skipped as well, so the suffix alone is not
        // enough for a file to be picked up.
        std::filesystem::create_directory(exportDir_ + "/folder.csv_tmp");

        Upload();

        // kPending is in declaration order, which is also name order. This checks the sorting and
        // that none of the four decoys was sent.
        EXPECT_EQ(SendOrder(), (std::vector<std::string>{kPending[0].first, kPending[1].first,
                                                         kPending[2].first}));
        // The count is 3, the pending files only, not the seven entries in the folder.
        EXPECT_TRUE(log_.Has(INFO, "Wczytano 3 plików do wysłania na ftp. Rozpoczynam wysyłanie"));
        for (const auto& [name, content] : kPending) {
            // Drops the four-character suffix: "x.csv_tmp" becomes "x.csv".
            const std::string finalName = name.substr(0, name.size() - 4);
            EXPECT_EQ(Read(server.PathOf(finalName)), content) << finalName;
            EXPECT_TRUE(log_.Has(INFO, "Wysłano: " + exportDir_ + "/" + name));
        }
        // Only final names are on the server; no temporary name is left behind.
        EXPECT_EQ(Names(server.Root()), (std::vector<std::string>{"2024-03-01-120000000.tar.gz",
                                                                  "2024-03-05-140709042.csv",
                                                                  "2024-03-05-140709042.inf"}));
        // The decoys stay in both rounds. With deleteAfter 0 the sent files also stay, under their
        // final names, so the local rename happens in both rounds.
        std::vector<std::string> expectedLocal = {".ukryty.csv_tmp", "2024-03-06-100000000.csv",
                                                  "2024-03-06-100000000.csv-tmp", "folder.csv_tmp"};
        if (deleteAfter == 0) {
            expectedLocal.insert(expectedLocal.end(),
                                 {"2024-03-01-120000000.tar.gz", "2024-03-05-140709042.csv",
                                  "2024-03-05-140709042.inf"});
        }
        std::sort(expectedLocal.begin(), expectedLocal.end());
        EXPECT_EQ(Names(exportDir_), expectedLocal);
        // One deletion line per sent file: 0 in the first round and 3 in the second.
        EXPECT_EQ(log_.CountStartingWith("Po udanej wysyłce usunięto plik: "), deleteAfter * 3);
    }
}

TEST_F(UploadTest, UnreachableServerLeavesEveryFilePendingForTheNextPass) {
    TTestFtpServer server;
    UseServer(server.Host(), server.Port(), server.User(), server.Password());
    // A short FtpTimeout keeps the three failing sends from stalling the test.
    config_.Set("FtpTimeout", "2000");
    for (const auto& [name, content] : kPending) {
        Put(name, content);
    }
    // The server is killed after config_ names its host and port. The second half relies on Start
    // bringing it back at that same address.
    server.Kill();
    Upload();
    EXPECT_EQ(log_.Count(SEVERE, "UWAGA! Błąd podczas wysyłania pliku."), 3);
    // Three SEVERE lines, one per file; by the trailing comment, each failure also logs the
    // module's own report, giving six lines in all.
    EXPECT_EQ(log_.CountStartingWith("UWAGA! "), 6);  // the module's report and the line above
    // Nothing was renamed or deleted: the folder still holds the three _tmp names.
    EXPECT_EQ(Names(exportDir_).size(), 3u);
    for (const auto& [name, content] : kPending) {
        EXPECT_TRUE(std::filesystem::exists(exportDir_ + "/" + name)) << name;
    }

    server.Start();
    // Clearing the log first makes the count below cover only the second pass.
    log_.lines.clear();
    Upload();
    EXPECT_EQ(log_.CountStartingWith("Wysłano: "), 3);
    for (const auto& [name, content] : kPending) {
        EXPECT_EQ(Read(server.PathOf(name.substr(0, name.size() - 4))), content);
    }
}

TEST_F(UploadTest, MissingFolderOnTheServerKeepsTheFile) {
    TTestFtpServer server;
    UseServer(server.Host(), server.Port(), server.User(), server.Password());
    // The folder does not exist on the server, so the send fails and the file must stay pending
    // under its _tmp name.
    config_.Set("FtpFolder", "brak/");
    Put(kPending[1].first, kPending[1].second);
    Upload();
    EXPECT_TRUE(log_.Has(SEVERE, "UWAGA! Nie znaleziono katalogu na serwerze ftp."));
    EXPECT_TRUE(std::filesystem::exists(exportDir_ + "/" + kPending[1].first));
}

TEST_F(UploadTest, EmptyDirectoryIsReportedOnlyAtTheEndOfAPass) {
    Upload(false);
    EXPECT_TRUE(log_.Has(FINE, "Nie ma plików do wysyłki"));
    log_.lines.clear();
    // With sendPendingOnly true an empty folder logs nothing at all; with false it logs the FINE
    // line.
    Upload(true);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(UploadTest, MissingExportDirectoryIsLoggedAsAListingProblem) {
    // The export directory does not exist. The listing failure is logged once, and the pass then
    // reports no files, as it does for an empty folder.
    config_.Set("KatalogEksp", exportDir_ + "/brak");
    Upload(false);
    EXPECT_EQ(log_.CountStartingWith(
                  "Problem podczas wczytywania listy plików z katalogu eksportowego.: "),
              1);
    EXPECT_TRUE(log_.Has(FINE, "Nie ma plików do wysyłki"));
}

TEST_F(UploadTest, SftpKeyLoginWritesIntoTheFolderAndRenames) {
    TTestSshServer server;
    const std::string keys = KeyDirectory();
    // The missing-key test shows the stage looking for Private.ssl in the home's Keys folder. This
    // pair has a passphrase.
    MakeSshKeyPair(keys + "Private.ssl", "tajne haslo klucza", TSshKeyFormat::OpenSsh);
    server.AuthorizeKey(keys + "Private.ssl.pub");
    // For a key login, FtpHaslo holds an empty password. The key's passphrase goes, encrypted,
    // into sFtpHaslo instead.
    UseServer(server.Host(), server.Port(), server.User(), "");
    config_.Set("CzySFtp", "1");
    config_.Set("sFtpHaslo",
                EncryptPassword("tajne haslo klucza", kPasswordKeyText1, kPasswordKeyText2));
    config_.Set("FtpFolder", "upload");
    std::filesystem::create_directory(server.PathOf("upload"));
    // A final name already on the server is a file sent before (by a pass that ended
    // before the local rename): it stays as it is and counts as sent, as with FTP. A
    // temporary name left by an interrupted upload is overwritten.
    const std::string sentBefore = server.PathOf("upload/2024-03-05-140709042.inf");
    std::ofstream(sentBefore) << "sent before";
    // The modification time is kept to prove below that the file was neither rewritten nor
    // touched.
    const auto sentBeforeAt = std::filesystem::last_write_time(sentBefore);
    // A leftover of 100000 bytes, larger than the real content, so any leftover tail would show if
    // the upload wrote over it without truncating.
    std::ofstream(server.PathOf("upload/2024-03-05-140709042.csv_tmp")) << std::string(100000, 'x');
    Put(kPending[1].first, kPending[1].second);
    Put(kPending[2].first, kPending[2].second);

    Upload();

    // Only final names remain: the stale _tmp was overwritten and renamed.
    EXPECT_EQ(Names(server.PathOf("upload")),
              (std::vector<std::string>{"2024-03-05-140709042.csv", "2024-03-05-140709042.inf"}));
    EXPECT_EQ(Read(server.PathOf("upload/2024-03-05-140709042.csv")), kPending[1].second);
    EXPECT_EQ(Read(sentBefore), "sent before");
    EXPECT_EQ(std::filesystem::last_write_time(sentBefore), sentBeforeAt);
    EXPECT_TRUE(
        log_.Has(INFO, "Wysłano plik: " + exportDir_ + "/" + kPending[1].first + " na sFTP"));
    // The existing final name is reported at SEVERE yet counts as sent. No line starts with
    // "Błąd", and locally both files were renamed.
    EXPECT_TRUE(log_.Has(SEVERE,
                         "UWAGA! \tJuż istnieje plik o nazwie: 2024-03-05-140709042.inf, plik "
                         "nie zostanie nadpisany."));
    // Only one send line, because the .inf file was not transferred.
    EXPECT_EQ(log_.CountStartingWith("Wysłano plik: "), 1);
    EXPECT_EQ(log_.CountStartingWith("Błąd"), 0);
    EXPECT_EQ(Names(exportDir_),
              (std::vector<std::string>{"2024-03-05-140709042.csv", "2024-03-05-140709042.inf"}));
    // The renamed file on the server host has mode 0644.
    EXPECT_EQ(HostFileMode(server.PathOf("upload/2024-03-05-140709042.csv")), 0644);
}

// A stop during the upload ends it at once, by FTP and by SFTP alike: the file being sent
// and the ones after it stay pending, nothing appears on the server under a final name,
// and the log says so without a failure (no SEVERE line).
TEST_F(UploadTest, StopDuringTheUploadLeavesEveryFilePending) {
    const std::string big = "2024-03-01-120000000.csv_tmp";
    for (const bool bySftp : {false, true}) {
        SCOPED_TRACE(bySftp ? "SFTP" : "FTP");
        for (const auto& entry : std::filesystem::directory_iterator(exportDir_)) {
            std::filesystem::remove_all(entry.path());
        }
        log_.lines.clear();
        // The FTP server takes 256 KiB a second, so the stop finds the file half sent.
        TFtpServerOptions slow;
        // 256 * 1024 = 262144 bytes a second. The 64 MiB file would need 256 s at that rate, so
        // the stop at 128 KiB comes about half a second in. Only the FTP server is throttled.
        slow.ReadLimit = 256 * 1024;
        // Each round builds only the server it needs; the optional destroys that server at the end
        // of the round.
        std::optional<TTestFtpServer> ftp;
        std::optional<TTestSshServer> sftp;
        std::string root;
        if (bySftp) {
            sftp.emplace();
            const std::string keys = KeyDirectory();
            // The key has no passphrase, so sFtpHaslo holds an encrypted empty string.
            MakeSshKeyPair(keys + "Private.ssl", "", TSshKeyFormat::OpenSsh);
            sftp->AuthorizeKey(keys + "Private.ssl.pub");
            UseServer(sftp->Host(), sftp->Port(), sftp->User(), "");
            config_.Set("sFtpHaslo", EncryptPassword("", kPasswordKeyText1, kPasswordKeyText2));
            root = sftp->Root();
        } else {
            ftp.emplace(slow);
            UseServer(ftp->Host(), ftp->Port(), ftp->User(), ftp->Password());
            root = ftp->Root();
        }
        config_.Set("CzySFtp", bySftp ? "1" : "0");
        // 64 * 1024 * 1024 = 67108864 bytes. The name sorts before the .inf file, so this file is
        // sent first.
        Put(big, std::string(64 * 1024 * 1024, 'z'));
        Put(kPending[2].first, kPending[2].second);
        const std::vector<std::string> pending = Names(exportDir_);
        bool stopped = false;
        // The check latches: once it has returned true it keeps doing so. file_size with an
        // error_code returns the all-ones value when the file is missing, which would pass the
        // size test, so !error is needed.
        const auto stop = [&] {
            std::error_code error;
            stopped = stopped ||
                      (std::filesystem::file_size(root + "/" + big, error) >= 128 * 1024 && !error);
            return stopped;
        };

        TUploadStage engine(nullptr, &config_, &log_, 0, stop, false);
        engine.UploadFiles(false);

        EXPECT_TRUE(stopped);
        // The local folder is unchanged: the interrupted file and the one after it are both still
        // pending.
        EXPECT_EQ(Names(exportDir_), pending);
        // Only the partial file under its temporary name is on the server; the .inf file never
        // started.
        EXPECT_EQ(Names(root), std::vector<std::string>{big});
        EXPECT_EQ(SendOrder(), std::vector<std::string>{big});
        EXPECT_TRUE(log_.Has(INFO, "Przerwano wysyłanie pliku " + exportDir_ + "/" + big +
                                       ": usługa kończy pracę; plik zostaje do wysłania"));
        EXPECT_TRUE(log_.Has(INFO, "Przerwano wysyłanie plików: usługa kończy pracę"));
        // A stop is not a failure, so neither round may log a SEVERE line.
        for (const auto& [level, text] : log_.lines) {
            EXPECT_NE(level, SEVERE) << text;
        }
    }
}

// No key pair is made. Each file fails on its own, with its own SEVERE line naming the expected
// key path; both stay local and nothing reaches the server.
TEST_F(UploadTest, SftpKeyLoginWithoutTheKeyFileFailsEveryFile) {
    TTestSshServer server;
    UseServer(server.Host(), server.Port(), server.User(), "");
    config_.Set("CzySFtp", "1");
    Put(kPending[1].first, kPending[1].second);
    Put(kPending[2].first, kPending[2].second);

    Upload();

    for (const auto& name : {kPending[1].first, kPending[2].first}) {
        EXPECT_TRUE(log_.Has(SEVERE, "Błąd podczas wysyłki pliku: " + exportDir_ + "/" + name +
                                         " na sFTP : Nie znaleziono pliku klucza prywatnego: " +
                                         home_.Path() + "/Keys/Private.ssl"));
        EXPECT_TRUE(std::filesystem::exists(exportDir_ + "/" + name));
    }
    EXPECT_TRUE(Names(server.Root()).empty());
}

TEST_F(UploadTest, SftpPasswordLoginDeletesTheLocalFileWhenAsked) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    UseServer(server.Host(), server.Port(), server.User(), server.Password());
    // CzySFtp 2 is used here with a password server; the port test maps it, like 1, to port 22.
    config_.Set("CzySFtp", "2");
    config_.Set("UsunPlikiPoEksporcie", "1");
    Put(kPending[1].first, kPending[1].second);

    Upload();

    EXPECT_EQ(Read(server.PathOf("2024-03-05-140709042.csv")), kPending[1].second);
    EXPECT_TRUE(Names(exportDir_).empty());
    // The plain password must appear in no log line.
    for (const auto& [level, text] : log_.lines) {
        EXPECT_EQ(text.find(server.Password()), std::string::npos) << text;
    }
}

// Two configurations run in one process, each with its own export folder and server: key login for
// kind 1, password login for kind 2. config_ is not used.
TEST_F(UploadTest, TwoInstancesBesideOneExecutableSendToTwoSftpServers) {
    TTestSshServer first;
    TTestSshServer second(TSshServerKind::PasswordLogin);
    const std::string keys = KeyDirectory();
    MakeSshKeyPair(keys + "Private.ssl", "", TSshKeyFormat::OpenSsh);
    first.AuthorizeKey(keys + "Private.ssl.pub");
    struct TInstance {
        TTestSshServer& server;
        const char* kind;
        std::string exportDir;
        TSrvConfig config;
    };
    TInstance instances[] = {{first, "1", home_.Path() + "/eksport1", {}},
                             {second, "2", home_.Path() + "/eksport2", {}}};
    for (auto& instance : instances) {
        std::filesystem::create_directories(instance.exportDir);
        instance.config.Set("KatalogEksp", instance.exportDir);
        instance.config.Set("FtpFolder", "./");
        instance.config.Set("FtpTimeout", "10000");
        instance.config.Set("CzySFtp", instance.kind);
        instance.config.Set("FtpHost", instance.server.Host());
        instance.config.Set("FtpPort", std::to_string(instance.server.Port()));
        instance.config.Set("FtpUser", instance.server.User());
        instance.config.Set("FtpHaslo", EncryptPassword(instance.server.Password(),
                                                        kPasswordKeyText1, kPasswordKeyText2));
    }
    // One run of each, then a later run of each.
    for (const std::string stamp : {"2024-03-05-140709042", "2024-03-06-140709042"}) {
        for (auto& instance : instances) {
            SCOPED_TRACE(stamp + " instance " + instance.kind);
            // The content is the stamp plus the kind, so a file that reached the other server
            // would fail the content check.
            std::ofstream(instance.exportDir + "/" + stamp + ".csv_tmp") << stamp << instance.kind;
            log_.lines.clear();
            // A new stage is made per run, on the instance's own config. Only the fixture's log is
            // shared, and it is cleared before each run.
            TUploadStage engine(nullptr, &instance.config, &log_, 0, {}, false);
            engine.UploadFiles(false);
            EXPECT_EQ(Read(instance.server.PathOf(stamp + ".csv")), stamp + instance.kind);
            EXPECT_EQ(log_.CountStartingWith("Wysłano plik: "), 1);
            EXPECT_EQ(log_.CountStartingWith("Błąd"), 0);
        }
    }
}

TEST_F(UploadTest, EmptyOrZeroPortMeansTheProtocolsOwn) {
    struct PortCase {
        const char* port;
        const char* kind;
        int expected;
    };
    // Empty, zero and non-numeric ports fall back to 21 for kind 0 and 22 for kinds 1 and 2; any
    // other number is used as it is. E.g. "abc" with kind 2 gives 22, and "2121" with kind 0 gives
    // 2121.
    for (const PortCase portCase :
         {PortCase{"", "0", 21}, PortCase{"0", "0", 21}, PortCase{"", "1", 22},
          PortCase{"0", "2", 22}, PortCase{"abc", "2", 22}, PortCase{"2121", "0", 2121},
          PortCase{"2222", "1", 2222}}) {
        SCOPED_TRACE(std::string(portCase.port) + " kind " + portCase.kind);
        config_.Set("FtpPort", portCase.port);
        config_.Set("CzySFtp", portCase.kind);
        TUploadStage engine(nullptr, &config_, &log_, 0, {}, false);
        // Transfer() is read right after construction, with no upload, so the port is already
        // resolved when the stage is built.
        EXPECT_EQ(engine.Transfer().Port, portCase.expected);
    }
}

// A whole pass: the periods due are exported and every file ends on the server.
TEST_F(ExportDbTest, PassExportsAndUploadsEveryDuePeriod) {
    // Two receipts at cash register 1, on 1 and 2 March.
    Open(
        "insert into Kasa (KasaId, Numer, Nazwa) values (1, 1, 'Kasa 1');"
        "insert into Towar (TowId, Nazwa, Kod) values (1, 'Chleb żytni', '590');"
        "insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Gotowka) values "
        "(1, 1, '2024-03-01 12:00:00', '2024-03-01', 1), (2, 1, '2024-03-02 12:00:00', "
        "'2024-03-02', 1);"
        "insert into PozPar (ParId, Kolejnosc, TowId, Ilosc, WartoscBrutto) values "
        "(1, 1, 1, 1, 3.5), (2, 1, 1, 2, 7);");
    // The clock is set to 08:00 on 3 March, after both receipt days.
    SetNow(Day(2024, 3, 3) + TdtTools::EncodeTime(8, 0, 0));
    TTestFtpServer server;
    config_.Set("FtpHost", server.Host());
    config_.Set("FtpPort", std::to_string(server.Port()));
    config_.Set("FtpUser", server.User());
    config_.Set("FtpHaslo",
                EncryptPassword(server.Password(), kPasswordKeyText1, kPasswordKeyText2));
    config_.Set("FtpFolder", "./");
    config_.Set("FtpTimeout", "5000");
    // Local copies are kept so that each server file can be compared with its local twin below.
    config_.Set("UsunPlikiPoEksporcie", "0");

    TEksporter engine(wykazy_.get(), &config_, &log_, 0, {}, false);
    ASSERT_TRUE(engine.Run());

    std::vector<std::string> onServer;
    for (const auto& entry : std::filesystem::directory_iterator(server.Root())) {
        onServer.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(onServer.size(), 4u);  // a data file and an info file for each of two days
    for (const auto& name : onServer) {
        EXPECT_EQ(name.find("_tmp"), std::string::npos) << name;
        // The same name exists locally, so the local files were renamed too.
        EXPECT_EQ(ReadFile(server.PathOf(name)), ReadFile(exportDir_ + "/" + name)) << name;
    }
    EXPECT_EQ(ExportFiles().size(), 4u);
    // The first eight characters of KonfigExport() match the date SetNow gave.
    EXPECT_EQ(KonfigExport().substr(0, 8), "20240303");
}

}  // namespace
