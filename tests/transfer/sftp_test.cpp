/*
 * Runs the SFTP module end to end against local test SSH servers. It covers key and password
 * login, upload under a temporary name then rename, the AlreadySent question, pipelined block
 * writes, stop requests, the round-trip test and host-key trust in known_hosts. Each test connects
 * a fresh TDmSFtp, calls Upload before Rename and checks the server's files directly through
 * PathOf. Errors are matched by fragments of the module's messages, and several checks demand that
 * passphrases and passwords never appear in them. A silent server is used where a host takes the
 * connection but never replies.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/exceptions.h"
#include "platform/instance_home.h"
#include "support/servers/silent_server.h"
#include "support/ssh_server.h"
#include "transfer/sftp.h"
#include "transfer/sftp_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(SftpTransfer, KeyLoginUploadsAndRenames) {
    struct KeyCase {
        const char* name;
        TSshKeyFormat format;
    };
    for (const KeyCase keyCase : {KeyCase{"OpenSSH ed25519", TSshKeyFormat::OpenSsh},
                                  KeyCase{"PEM RSA", TSshKeyFormat::Pem}}) {
        SCOPED_TRACE(keyCase.name);
        // Each format starts without Keys or known_hosts, so the host-key line checked below can
        // only come from this case's server.
        fs::remove_all(KeysFolder());
        TTestSshServer server;
        InstallKey(server, "key pass phrase", keyCase.format);
        // 100000 bytes span several request blocks, and the trailing UTF-8 letter with CR LF shows
        // no text conversion is made on the way.
        const std::string content = std::string(100000, 'a') + "ą\r\n";
        const std::string path = Local("STAMP.csv_tmp", content);
        TFtpSettings settings = Settings(server);
        // The password would not log in, so success shows the key was used.
        settings.Password = "unused";

        TDmSFtp module;
        ASSERT_EQ(module.ConnectKey(settings, "key pass phrase"), "");
        EXPECT_TRUE(module.Upload(path, "./STAMP.csv_tmp", true));
        EXPECT_TRUE(module.Rename("./STAMP.csv_tmp", "./STAMP.csv"));

        EXPECT_EQ(ReadWholeFile(server.PathOf("STAMP.csv")), content);
        EXPECT_FALSE(fs::exists(server.PathOf("STAMP.csv_tmp")));
        // The upload sets 0644 whatever mode the file would otherwise get.
        EXPECT_EQ(HostFileMode(server.PathOf("STAMP.csv")), 0644);
        // RSA is offered first, so the stored server key is the RSA one.
        EXPECT_EQ(ReadWholeFile(KnownHosts()).rfind(HostName(server) + " ssh-rsa ", 0), 0u)
            << ReadWholeFile(KnownHosts());
    }
}

TEST_F(SftpTransfer, WrongKeyPassphraseFailsBeforeConnecting) {
    TTestSshServer server;
    InstallKey(server, "right", TSshKeyFormat::OpenSsh);
    TDmSFtp module;
    try {
        // The key is decrypted before any network step, so a wrong passphrase throws here rather
        // than returning an error string.
        module.ConnectKey(Settings(server), "wrong");
        FAIL() << "the login should fail";
    } catch (const EMException& error) {
        EXPECT_NE(TextOf(error).find("Nie udało się wczytać klucza prywatnego"), std::string::npos);
        // The passphrase given must not be echoed in the error text.
        EXPECT_EQ(TextOf(error).find("wrong"), std::string::npos);
    }
    // known_hosts is written only on connecting, so its absence proves the server was never
    // reached.
    EXPECT_FALSE(fs::exists(KnownHosts())) << "no connection was made";
}

TEST_F(SftpTransfer, MissingKeyFileIsReportedWithoutConnecting) {
    TSilentServer silent;  // a connection attempt would hang here until the time-out
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = silent.Port();
    settings.User = "user";
    // With a 30 s timeout, the 2 s bound below only holds if the missing key is found before any
    // connect is tried.
    settings.Timeout = 30000;

    TDmSFtp module;
    const auto start = std::chrono::steady_clock::now();
    // A missing key file comes back as a returned message with the full expected path, not as an
    // exception.
    EXPECT_EQ(module.ConnectKey(settings, "pass"),
              "Nie znaleziono pliku klucza prywatnego: " + exe_.Path() + "/Keys/Private.ssl");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // ConnectKey creates the Keys folder even when it reports the key as missing.
    EXPECT_TRUE(fs::is_directory(KeysFolder()));
    // After a failed connect, Upload throws instead of returning false.
    EXPECT_THROW(module.Upload(Local("a.csv_tmp", "x"), "./a.csv_tmp", true), EMException);
}

TEST_F(SftpTransfer, PasswordLoginReplacesAnExistingFinalName) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    // Older files already sit at both final names, in the root and in a subfolder, so Rename has
    // to replace them.
    WriteFile(server.PathOf("STAMP.csv"), "old content");
    fs::create_directories(server.PathOf("upload"));
    WriteFile(server.PathOf("upload/STAMP.inf"), "old info");
    const std::string path = Local("STAMP.csv_tmp", "new content");
    const std::string info = Local("STAMP.inf_tmp", "new info");

    TDmSFtp module;
    ASSERT_EQ(module.ConnectPassword(Settings(server), true), "");
    EXPECT_TRUE(module.Upload(path, "./STAMP.csv_tmp", true));
    EXPECT_TRUE(module.Rename("./STAMP.csv_tmp", "./STAMP.csv"));
    EXPECT_TRUE(module.Upload(info, "upload/STAMP.inf_tmp", true));
    EXPECT_TRUE(module.Rename("upload/STAMP.inf_tmp", "upload/STAMP.inf"));

    EXPECT_EQ(ReadWholeFile(server.PathOf("STAMP.csv")), "new content");
    EXPECT_EQ(ReadWholeFile(server.PathOf("upload/STAMP.inf")), "new info");
    EXPECT_FALSE(fs::exists(server.PathOf("STAMP.csv_tmp")));
    EXPECT_EQ(HostFileMode(server.PathOf("STAMP.csv")), 0644);
}

TEST_F(SftpTransfer, WrongPasswordIsRefusedWithoutShowingIt) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    TFtpSettings settings = Settings(server);
    settings.Password = "definitely-wrong";
    TDmSFtp module;
    try {
        module.ConnectPassword(settings, true);
        FAIL() << "the login should fail";
    } catch (const EMException& error) {
        EXPECT_NE(TextOf(error).find("odrzucił logowanie"), std::string::npos) << TextOf(error);
        // The refused password must not appear in the error text.
        EXPECT_EQ(TextOf(error).find("definitely-wrong"), std::string::npos);
    }
}

TEST_F(SftpTransfer, OpenSshRenameOverAnExistingFinalNameAndUploadOverwrite) {
    TTestSshServer server;
    InstallKey(server, "", TSshKeyFormat::OpenSsh);
    // Both old files are longer than the new content, so any left-over tail would show in the
    // final file.
    WriteFile(server.PathOf("STAMP.csv"), "old content, longer than the new one");
    WriteFile(server.PathOf("STAMP.csv_tmp"), "left by an earlier attempt, also longer");
    // Sets setuid plus 0777, which the upload must bring back to 0644.
    SetHostFileMode(server.PathOf("STAMP.csv_tmp"), 04777);
    const std::string path = Local("STAMP.csv_tmp", "new content");

    TDmSFtp module;
    ASSERT_EQ(module.ConnectKey(Settings(server), ""), "");
    EXPECT_TRUE(module.Upload(path, "./STAMP.csv_tmp", true));
    // Checked before the rename: the temporary file already has its final mode.
    EXPECT_EQ(HostFileMode(server.PathOf("STAMP.csv_tmp")), 0644);
    EXPECT_TRUE(module.Rename("./STAMP.csv_tmp", "./STAMP.csv"));

    EXPECT_EQ(ReadWholeFile(server.PathOf("STAMP.csv")), "new content");
    EXPECT_FALSE(fs::exists(server.PathOf("STAMP.csv_tmp")));
}

// What the upload asks before it sends: a file of the final name is one sent before (the
// names are unique) and is left as it is; an empty one is never taken for a sent file;
// anything else is no sent file. Both servers, whose answers to a missing name differ.
TEST_F(SftpTransfer, AlreadySentTellsAFileSentBeforeFromAnythingElse) {
    struct SentCase {
        const char* name;
        const char* remote;  // what is on the server before the question
        const char* local;   // content of the local file
        bool sent;
        const char* refusal;  // part of the exception's text when the question throws
    };
    // In remote, a name ending in "/" is made as a folder and one ending in "=" as an empty file
    // of the name without the "=". An empty string puts nothing on the server.
    const SentCase cases[] = {
        {"nothing there", "", "new", false, nullptr},
        {"only a temporary file left", "STAMP.csv_tmp", "new", false, nullptr},
        {"the final name", "STAMP.csv", "new", true, nullptr},
        {"a folder of the final name", "STAMP.csv/", "new", false, nullptr},
        {"an empty final file", "STAMP.csv=", "new", false,
         "Plik STAMP.csv na serwerze jest pusty, a plik lokalny nie"},
        {"an empty final file for an empty file", "STAMP.csv=", "", true, nullptr},
    };
    // Both server kinds run every case, since they answer a missing name differently.
    for (const TSshServerKind kind : {TSshServerKind::OpenSsh, TSshServerKind::PasswordLogin}) {
        const bool byKey = kind == TSshServerKind::OpenSsh;
        fs::remove_all(KeysFolder());
        TTestSshServer server(kind);
        if (byKey) {
            InstallKey(server, "", TSshKeyFormat::OpenSsh);
        }
        // "brak/" is never created on the server, so every case there expects false and no throw.
        for (const std::string folder : {"./", "upload/", "brak/"}) {
            for (const SentCase& sentCase : cases) {
                SCOPED_TRACE(std::string(byKey ? "OpenSSH, " : "password server, ") + folder +
                             ", " + sentCase.name);
                // Emptying the root between cases keeps one case's files from deciding the next.
                for (const auto& entry : fs::directory_iterator(server.Root())) {
                    fs::remove_all(entry.path());
                }
                // upload/ is made again after the clean-up, so only "brak/" is missing.
                fs::create_directories(server.PathOf("upload"));
                const std::string remote = sentCase.remote;
                const bool inFolder = folder != "brak/";
                const std::string there = server.PathOf(folder + remote);
                if (!remote.empty() && inFolder) {
                    if (remote.ends_with("/")) {
                        fs::create_directories(there);
                    } else if (remote.ends_with("=")) {
                        // Strips the trailing "=", e.g. ".../STAMP.csv=" becomes an empty
                        // ".../STAMP.csv".
                        WriteFile(there.substr(0, there.size() - 1), "");
                    } else {
                        WriteFile(there, "sent before");
                    }
                }
                const std::string path = Local("STAMP.csv_tmp", sentCase.local);
                TDmSFtp module;
                ASSERT_EQ(byKey ? module.ConnectKey(Settings(server), "")
                                : module.ConnectPassword(Settings(server), true),
                          "");
                // The refusal only arises where the empty file was actually made; in "brak/" the
                // same case just answers false.
                if (sentCase.refusal != nullptr && inFolder) {
                    try {
                        module.AlreadySent(path, folder + "STAMP.csv");
                        ADD_FAILURE() << "the question should throw";
                    } catch (const EMException& error) {
                        EXPECT_NE(TextOf(error).find(sentCase.refusal), std::string::npos)
                            << TextOf(error);
                    }
                } else {
                    // For example, "the final name" in "upload/" expects true, while in "brak/"
                    // nothing was written and it expects false.
                    EXPECT_EQ(module.AlreadySent(path, folder + "STAMP.csv"),
                              sentCase.sent && inFolder);
                }
                // A file found as sent before must keep its content.
                if (remote == "STAMP.csv" && inFolder) {
                    EXPECT_EQ(ReadWholeFile(there), "sent before");
                }
            }
        }
    }
}

TEST_F(SftpTransfer, ShortFileOnTheServerIsNotRenamed) {
    TTestSshServer server;
    InstallKey(server, "", TSshKeyFormat::OpenSsh);
    const std::string path = Local("STAMP.csv_tmp", std::string(5000, 'z'));

    TDmSFtp module;
    ASSERT_EQ(module.ConnectKey(Settings(server), ""), "");
    ASSERT_TRUE(module.Upload(path, "./STAMP.csv_tmp", true));
    // Cutting the temporary file from 5000 to 4000 bytes makes it shorter than the local file.
    // Rename then throws and leaves the final name absent.
    fs::resize_file(server.PathOf("STAMP.csv_tmp"), 4000);
    EXPECT_THROW(module.Rename("./STAMP.csv_tmp", "./STAMP.csv"), EMException);
    EXPECT_FALSE(fs::exists(server.PathOf("STAMP.csv")));
}

// Bytes that show a block sent twice, left out or put at the wrong offset.
std::string NumberedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes every run.
    std::uint32_t value = 2463534242u;
    for (char& c : bytes) {
        // Each byte is the low byte of the next 32-bit xorshift state, so no block repeats another
        // and a duplicated, missing or shifted block changes the content.
        value ^= value << 13;
        value ^= value >> 17;
        value ^= value << 5;
        c = static_cast<char>(value);
    }
    return bytes;
}

// Sizes around a request's block (32 KiB by default, 255 KiB where the server says it
// takes that) and past the 64 requests in flight; both servers, which answer writes in
// their own order.
TEST_F(SftpTransfer, PipelinedUploadArrivesByteForByte) {
    // large is 261120 bytes.
    const std::size_t large = 255 * 1024;
    // Each block size is probed one byte below, at and above a block edge. 65 * 32 KiB + 7 =
    // 2129927 bytes needs 66 default blocks, past 64 in flight. 64 * large + 1 = 16711681 bytes is
    // one past 64 large blocks.
    const std::vector<std::size_t> sizes = {
        0,         1,         32 * 1024 - 1, 32 * 1024,     32 * 1024 + 1, 65 * 32 * 1024 + 7,
        large - 1, large + 1, 2 * large,     64 * large + 1};
    for (const TSshServerKind kind : {TSshServerKind::OpenSsh, TSshServerKind::PasswordLogin}) {
        const bool byKey = kind == TSshServerKind::OpenSsh;
        SCOPED_TRACE(byKey ? "OpenSSH" : "password server");
        fs::remove_all(KeysFolder());
        TTestSshServer server(kind);
        if (byKey) {
            InstallKey(server, "", TSshKeyFormat::OpenSsh);
        }
        TDmSFtp module;
        ASSERT_EQ(byKey ? module.ConnectKey(Settings(server), "")
                        : module.ConnectPassword(Settings(server), true),
                  "");
        // One connection carries every size, so state left by one upload would spoil the next.
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(size);
            const std::string content = NumberedBytes(size);
            const std::string name = "F" + std::to_string(size) + ".csv";
            ASSERT_TRUE(module.Upload(Local(name + "_tmp", content), "./" + name + "_tmp", true));
            ASSERT_TRUE(module.Rename("./" + name + "_tmp", "./" + name));
            // EXPECT_TRUE keeps a mismatch from printing megabytes of both contents.
            EXPECT_TRUE(ReadWholeFile(server.PathOf(name)) == content)
                << "the file on the server differs";
            fs::remove(server.PathOf(name));
        }
    }
}

// A stop while the blocks are on their way ends the upload at once: the file stays
// under its temporary name, short, and the connection is not used any more.
TEST_F(SftpTransfer, StopMidUploadEndsItAndLeavesTheFilePending) {
    TTestSshServer server;
    InstallKey(server, "", TSshKeyFormat::OpenSsh);
    // 64 MiB is large enough that the stop below arrives while blocks are still on their way.
    const std::size_t size = 64 * 1024 * 1024;
    const std::string path = Local("big.csv_tmp", std::string(size, 'b'));
    TDmSFtp module;
    ASSERT_EQ(module.ConnectKey(Settings(server), ""), "");
    int asked = 0;
    int askedAfterStop = 0;
    bool stopped = false;
    // The module polls this while sending. The first true comes once the server's file reaches 1
    // MiB, and any call after that counts in askedAfterStop. The error_code overload keeps a
    // not-yet-created file from throwing.
    module.SetStopQuery([&] {
        ++asked;
        if (stopped) {
            ++askedAfterStop;
            return true;
        }
        std::error_code error;
        stopped = fs::file_size(server.PathOf("big.csv_tmp"), error) >= 1024 * 1024 && !error;
        return stopped;
    });
    try {
        module.Upload(path, "./big.csv_tmp", true);
        ADD_FAILURE() << "the upload should end at the stop";
    } catch (const ETransferStopped& error) {
        EXPECT_NE(TextOf(error).find("Przerwano wysyłanie: ./big.csv_tmp"), std::string::npos)
            << TextOf(error);
    }
    EXPECT_TRUE(stopped);
    // A single true must end the upload, with no further query.
    EXPECT_EQ(askedAfterStop, 0) << "the upload went on after the stop";
    EXPECT_LT(fs::file_size(server.PathOf("big.csv_tmp")), size);
    // The temporary file is short, so Rename refuses it.
    EXPECT_THROW(module.Rename("./big.csv_tmp", "./big.csv"), EMException);
    EXPECT_FALSE(fs::exists(server.PathOf("big.csv")));

    // Asked before anything is sent, a stop sends nothing.
    TDmSFtp stoppedBefore;
    // Returns true from the first call.
    stoppedBefore.SetStopQuery([] { return true; });
    ASSERT_EQ(stoppedBefore.ConnectKey(Settings(server), ""), "");
    EXPECT_THROW(stoppedBefore.Upload(Local("a.csv_tmp", "x"), "./a.csv_tmp", true),
                 ETransferStopped);
    EXPECT_FALSE(fs::exists(server.PathOf("a.csv_tmp")));
}

// The test file is made new for every round trip and removed after it: a file left at
// its name is neither sent nor kept.
TEST_F(SftpTransfer, RoundTripBringsTheTestFileBack) {
    TTestSshServer server;
    InstallKey(server, "", TSshKeyFormat::Pem);
    fs::create_directories(server.PathOf("upload"));
    // test.txt lives in the instance home, beside Keys.
    const std::string testFile = exe_.Path() + "/test.txt";
    struct RoundCase {
        const char* folder;
        const char* existing;  // content of test.txt before the test; null: none
    };
    for (const RoundCase roundCase :
         {RoundCase{"./", nullptr}, RoundCase{"upload/", "own text, never sent\n"}}) {
        SCOPED_TRACE(roundCase.folder);
        fs::remove(testFile);
        if (roundCase.existing != nullptr) {
            WriteFile(testFile, roundCase.existing);
        }
        TFtpSettings settings = Settings(server);
        settings.Folder = roundCase.folder;
        TDmSFtp module;
        ASSERT_EQ(module.ConnectKey(settings, ""), "");
        EXPECT_TRUE(module.TestRoundTrip());
        // Neither the local test file nor its remote copies, under either name, are left behind.
        EXPECT_FALSE(fs::exists(testFile));
        const std::string remote = server.Root() + "/" + roundCase.folder;
        EXPECT_FALSE(fs::exists(remote + "test.txt"));
        EXPECT_FALSE(fs::exists(remote + "test.txt_tmp"));
    }
}

// ssh-keygen -F / -R on the key file: exit code and output.
std::pair<int, std::string> SshKeygen(const std::vector<std::string>& arguments) {
    // Output goes to a file in a scratch folder removed with it, and both exit code and text are
    // returned.
    TTempFolder scratch("ostrel-keygen");
    std::vector<std::string> argv = {"/usr/bin/ssh-keygen"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TServerProcess keygen;
    keygen.Start(argv, scratch.Path() + "/output");
    const int code = keygen.Wait();
    return {code, ReadWholeFile(scratch.Path() + "/output")};
}

TEST_F(SftpTransfer, ServerKeysAreKeptPerHostAndPortAndAChangedOneIsRefused) {
    for (const TSshServerKind kind : {TSshServerKind::OpenSsh, TSshServerKind::PasswordLogin}) {
        const bool byKey = kind == TSshServerKind::OpenSsh;
        SCOPED_TRACE(byKey ? "key login" : "password login");
        fs::remove_all(KeysFolder());
        TTestSshServer first(kind);
        TTestSshServer second(kind);
        if (byKey) {
            InstallKey(first, "", TSshKeyFormat::OpenSsh);
            // The second server accepts the same key, so only the host keys differ between the
            // two.
            second.AuthorizeKey(KeysFolder() + "/Private.ssl.pub");
        }
        auto login = [&](const TTestSshServer& server) {
            TDmSFtp module;
            const std::string error = byKey ? module.ConnectKey(Settings(server), "")
                                            : module.ConnectPassword(Settings(server), true);
            EXPECT_EQ(error, "");
            return module.Upload(Local("a.csv_tmp", "x"), "./a.csv_tmp", true);
        };
        // Two servers, each trusted on first use, each again later.
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(login(first));
            EXPECT_TRUE(login(second));
        }
        // Each server got its own entry under its own host and port, and every entry holds an RSA
        // key.
        for (const TTestSshServer* server : {&first, &second}) {
            const auto [code, found] =
                SshKeygen({"-F", HostName(*server), "-f", HostPath(KnownHosts())});
            EXPECT_EQ(code, 0) << found;
            EXPECT_NE(found.find(HostName(*server) + " ssh-rsa "), std::string::npos) << found;
        }

        // The second server's entry now holds the first server's key.
        const std::string known = ReadWholeFile(KnownHosts());
        // Takes the first server's whole line up to and including its newline, then puts the
        // second server's name in front.
        const std::string firstLine = known.substr(known.find(HostName(first)));
        std::string forged = firstLine.substr(0, firstLine.find('\n') + 1);
        forged.replace(0, HostName(first).size(), HostName(second));
        // The second server's real entry is deleted before the forged one is appended, so only the
        // wrong key remains for it.
        ASSERT_EQ(SshKeygen({"-R", HostName(second), "-f", HostPath(KnownHosts())}).first, 0);
        std::ofstream(KnownHosts(), std::ios::app | std::ios::binary) << forged;
        // Without this file, its absence after the refusal shows no upload happened.
        fs::remove(second.PathOf("a.csv_tmp"));
        try {
            login(second);
            ADD_FAILURE() << "a different server key must be refused";
        } catch (const EMException& error) {
            const std::string text = TextOf(error);
            EXPECT_NE(text.find("jest inny niż zapisany"), std::string::npos) << text;
            // The message names both fingerprints and gives the exact ssh-keygen -R command for
            // the changed host.
            EXPECT_NE(text.find(first.RsaHostKeyFingerprint()), std::string::npos) << text;
            EXPECT_NE(text.find(second.RsaHostKeyFingerprint()), std::string::npos) << text;
            EXPECT_NE(text.find("ssh-keygen -R \"" + HostName(second) + "\""), std::string::npos)
                << text;
        }
        EXPECT_FALSE(fs::exists(second.PathOf("a.csv_tmp")));
        EXPECT_TRUE(login(first)) << "other servers are unaffected";

        // After ssh-keygen -R the server is trusted anew.
        ASSERT_EQ(SshKeygen({"-R", HostName(second), "-f", HostPath(KnownHosts())}).first, 0);
        EXPECT_TRUE(login(second));
    }
}

// A known_hosts file saved with CR LF line ends (a Windows editor) still protects:
// the stored key is read, so another key for that server is refused.
TEST_F(SftpTransfer, KnownHostsWithWindowsLineEndsStillRefusesAChangedKey) {
    fs::remove_all(KeysFolder());
    TTestSshServer first(TSshServerKind::PasswordLogin);
    TTestSshServer second(TSshServerKind::PasswordLogin);
    auto login = [&](const TTestSshServer& server) {
        TDmSFtp module;
        EXPECT_EQ(module.ConnectPassword(Settings(server), true), "");
        return module.Upload(Local("a.csv_tmp", "x"), "./a.csv_tmp", true);
    };
    ASSERT_TRUE(login(first));
    const std::string known = ReadWholeFile(KnownHosts());
    // Takes the first line without its LF, then writes it back with the forged line, both ending
    // in CR LF.
    const std::string firstLine = known.substr(0, known.find('\n'));
    std::string forged = firstLine;
    forged.replace(0, HostName(first).size(), HostName(second));
    std::ofstream(KnownHosts(), std::ios::trunc | std::ios::binary) << firstLine << "\r\n"
                                                                    << forged << "\r\n";

    // The inner catch checks the text and rethrows, so the exception's type is checked as well.
    EXPECT_THROW(
        {
            try {
                login(second);
            } catch (const EMException& error) {
                EXPECT_NE(TextOf(error).find("jest inny niż zapisany"), std::string::npos)
                    << TextOf(error);
                throw;
            }
        },
        EMException);
    EXPECT_FALSE(fs::exists(second.PathOf("a.csv_tmp")));
    EXPECT_TRUE(login(first));
    // After these logins known_hosts holds no CR, so the file has been written again with LF
    // endings only.
    EXPECT_EQ(ReadWholeFile(KnownHosts()).find('\r'), std::string::npos);
}

// A log that keeps its lines.
class TLines : public TLogSink {
public:
    // Keeps each level and text in call order; SetLevel is ignored, so every line is kept.
    void Write(int level, const std::string& text) override { lines.emplace_back(level, text); }
    void SetLevel(int) override {}
    int CountStartingWith(int level, const std::string& start) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
            // rfind at position 0 checks that the text starts with start.
            return line.first == level && line.second.rfind(start, 0) == 0;
        }));
    }
    std::vector<std::pair<int, std::string>> lines;
};

TEST_F(SftpTransfer, OldHostKeyFileIsCarriedOverOnceOrIgnoredWithALogLine) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    TTestSshServer other(TSshServerKind::PasswordLogin);
    struct OldKeyCase {
        const char* name;
        const TTestSshServer* keyOf;
        int level;
        const char* line;
    };
    for (const OldKeyCase oldKey :
         {OldKeyCase{"same server", &server, INFO, "Klucz serwera SSH"},
          OldKeyCase{"another server", &other, WARNING, "Pominięto plik"}}) {
        SCOPED_TRACE(oldKey.name);
        fs::remove_all(KeysFolder());
        fs::create_directories(KeysFolder());
        const std::string line = oldKey.keyOf->RsaHostPublicKey();
        // The old file held the key type and its base64 text.
        std::ofstream(KeysFolder() + "/HostKey") << line.substr(0, line.rfind(' ')) << "\n";
        TLines log;
        // Two logins, yet one log line is expected: after the first, HostKey is renamed to
        // HostKey.old and is not read again.
        for (int round = 0; round < 2; ++round) {
            TDmSFtp module;
            module.SetLog(&log);
            ASSERT_EQ(module.ConnectPassword(Settings(server), true), "");
        }
        EXPECT_EQ(log.CountStartingWith(oldKey.level, oldKey.line), 1);
        EXPECT_FALSE(fs::exists(KeysFolder() + "/HostKey"));
        EXPECT_TRUE(fs::exists(KeysFolder() + "/HostKey.old"));
        // In both cases known_hosts ends up with an entry for the server.
        EXPECT_EQ(SshKeygen({"-F", HostName(server), "-f", HostPath(KnownHosts())}).first, 0);
    }
}

TEST_F(SftpTransfer, ServerRefusingAttributeChangesStillReceivesFiles) {
    TTestSshServer server(TSshServerKind::RefusesAttributes);
    // A 0600 file left at the temporary name gives the server an existing file whose mode it will
    // not let change.
    WriteFile(server.PathOf("STAMP.inf_tmp"), "left by an earlier attempt");
    SetHostFileMode(server.PathOf("STAMP.inf_tmp"), 0600);
    TLines log;
    TDmSFtp module;
    module.SetLog(&log);
    ASSERT_EQ(module.ConnectPassword(Settings(server), true), "");
    const std::string content(70000, 'q');
    EXPECT_TRUE(module.Upload(Local("STAMP.csv_tmp", content), "./STAMP.csv_tmp", true));
    EXPECT_TRUE(module.Rename("./STAMP.csv_tmp", "./STAMP.csv"));
    EXPECT_TRUE(module.Upload(Local("STAMP.inf_tmp", "info"), "./STAMP.inf_tmp", true));
    EXPECT_TRUE(module.Rename("./STAMP.inf_tmp", "./STAMP.inf"));

    EXPECT_EQ(ReadWholeFile(server.PathOf("STAMP.csv")), content);
    // A new file gets 0644 from its creation, even though later mode changes are refused.
    EXPECT_EQ(HostFileMode(server.PathOf("STAMP.csv")), 0644) << "created with its mode";
    EXPECT_EQ(ReadWholeFile(server.PathOf("STAMP.inf")), "info");
    // One warning for each of the two uploads, and both still arrive.
    EXPECT_EQ(log.CountStartingWith(WARNING, "Serwer SFTP nie pozwolił ustawić uprawnień pliku "),
              2);

    // The round trip also gets through despite the refused mode changes, and leaves no local
    // test.txt.
    TDmSFtp test;
    ASSERT_EQ(test.ConnectPassword(Settings(server), true), "");
    EXPECT_TRUE(test.TestRoundTrip());
    EXPECT_FALSE(fs::exists(exe_.Path() + "/test.txt"));
}

TEST_F(SftpTransfer, ServerThatNeverAnswersEndsAtTheTimeout) {
    TSilentServer silent;
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = silent.Port();
    settings.User = "user";
    settings.Password = "secret";
    settings.Timeout = 1500;  // whole seconds: 1

    TDmSFtp module;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(module.ConnectPassword(settings, true), EMException);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows the wait really took place; the upper one shows it was not stretched
    // far beyond the timeout.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
