/*
 * Runs an SSH test server on a free loopback port, either OpenSSH's sshd in key-only mode or a
 * Python password server, with its host keys, authorized_keys file, config and log in a private
 * temporary folder. The constructor creates the host keys and an empty authorized_keys file before
 * starting either server. AuthorizeKey appends keys to that file, and the fingerprint helpers read
 * the host public keys from the same folder. MakeSshKeyPair makes client key pairs for the tests.
 */
#include "support/ssh_server.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* Sshd = "/usr/sbin/sshd";
constexpr const char* SshKeygen = "/usr/bin/ssh-keygen";
// Each start attempt may take up to 20 seconds to listen.
constexpr auto StartLimit = std::chrono::milliseconds(20000);

std::string RandomText(std::size_t length) {
    // The alphabet has no l, I, O, 0 or 1.
    static constexpr char letters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    // sizeof counts the terminating NUL, so the highest letter index is sizeof letters - 2.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += letters[pick(device)];
    }
    return text;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("Cannot write " + path);
    }
}

}  // namespace

void MakeSshKeyPair(const std::string& privateKeyPath, const std::string& passphrase,
                    TSshKeyFormat format) {
    std::error_code error;
    // Old files are removed first, because ssh-keygen asks before overwriting and its stdin is
    // /dev/null.
    std::filesystem::remove(privateKeyPath, error);
    std::filesystem::remove(privateKeyPath + ".pub", error);
    if (format == TSshKeyFormat::Pem) {
        // Pem gives a 2048-bit RSA key in PEM format. The other format gives an ed25519 key.
        RunProgram({SshKeygen, "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", passphrase, "-C",
                    "ostrel-test", "-f", HostPath(privateKeyPath)});
    } else {
        RunProgram({SshKeygen, "-q", "-t", "ed25519", "-N", passphrase, "-C", "ostrel-test", "-f",
                    HostPath(privateKeyPath)});
    }
}

TTestSshServer::TTestSshServer(TSshServerKind kind) : kind_(kind) {
    root_ = folder_.Path() + "/root";
    std::filesystem::create_directories(root_);
    const std::string keys = HostPath(folder_.Path());
    // Host keys without a passphrase. The server later reads them by the same Unix paths.
    RunProgram({SshKeygen, "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", keys + "/host_rsa"});
    RunProgram({SshKeygen, "-q", "-t", "ed25519", "-N", "", "-f", keys + "/host_ed25519"});
    // Starts empty, so no key logs in until AuthorizeKey adds one.
    WriteFile(folder_.Path() + "/authorized_keys", "");
    if (kind_ == TSshServerKind::OpenSsh) {
        // sshd logs in real accounts, so the tests log in as the user the servers run as.
        user_ = HostUserName();
        StartOpenSsh();
    } else {
        user_ = "ostrel";
        // The password is "ssh-" followed by 16 random characters, new for each server.
        password_ = "ssh-" + RandomText(16);
        StartPasswordServer();
    }
}

TTestSshServer::~TTestSshServer() {
    Stop();
}

void TTestSshServer::StartOpenSsh() {
    if (HostUserIsRoot()) {
        // sshd running as root needs its privilege separation folder.
        RunProgram({"/bin/mkdir", "-p", "-m", "0755", "/run/sshd"});
    }
    const std::string dir = HostPath(folder_.Path());
    const std::string config = dir + "/sshd_config";
    // The file is written through the Windows path, while the paths inside it are the Unix paths
    // that sshd reads. SFTP sessions start in the test root.
    WriteFile(folder_.Path() + "/sshd_config",
              "ListenAddress 127.0.0.1\n"
              "HostKey " +
                  dir +
                  "/host_rsa\n"
                  "HostKey " +
                  dir +
                  "/host_ed25519\n"
                  "PidFile none\n"
                  "AuthorizedKeysFile " +
                  dir +
                  "/authorized_keys\n"
                  "StrictModes no\n"
                  "UsePAM no\n"
                  "PubkeyAuthentication yes\n"
                  "PasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\n"
                  "PermitRootLogin prohibit-password\n"
                  "AllowUsers " +
                  user_ +
                  "\n"
                  "X11Forwarding no\n"
                  "AllowTcpForwarding no\n"
                  "LogLevel VERBOSE\n"
                  "Subsystem sftp internal-sftp -d " +
                  HostPath(root_) + "\n");
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A new port on every attempt, because one that was free may be taken before sshd binds
        // it.
        port_ = FreeLocalPort();
        // -D keeps sshd in the foreground as the tracked process, and -e sends its log to stderr,
        // and so into server.log.
        process_.Start({Sshd, "-D", "-e", "-f", config, "-p", std::to_string(port_)},
                       folder_.Path() + "/server.log");
        if (WaitForLocalPort(port_, process_, StartLimit)) {
            return;
        }
        process_.Stop();
    }
    throw std::runtime_error("sshd did not start: " + Output());
}

void TTestSshServer::StartPasswordServer() {
    const std::string dir = HostPath(folder_.Path());
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLocalPort();
        std::vector<std::string> argv = {
            Python,
            std::string(OSTREL_TEST_SERVERS_DIR) + "/ssh_password_server.py",
            "--port",
            std::to_string(port_),
            "--host-key",
            dir + "/host_rsa",
            "--host-key",
            dir + "/host_ed25519",
            "--user",
            user_,
            "--password",
            password_,
            "--authorized-keys",
            dir + "/authorized_keys",
            "--root",
            HostPath(root_)};
        // Only this server kind adds the flag that refuses attribute changes.
        if (kind_ == TSshServerKind::RefusesAttributes) {
            argv.push_back("--refuse-setstat");
        }
        process_.Start(argv, folder_.Path() + "/server.log");
        if (WaitForLocalPort(port_, process_, StartLimit)) {
            return;
        }
        process_.Stop();
    }
    throw std::runtime_error("The SSH password server did not start: " + Output());
}

void TTestSshServer::AuthorizeKey(const std::string& publicKeyPath) {
    const std::string key = ReadWholeFile(publicKeyPath);
    if (key.empty()) {
        throw std::runtime_error("No public key in " + publicKeyPath);
    }
    // Appends the key, so keys added earlier stay authorized.
    std::ofstream out(folder_.Path() + "/authorized_keys", std::ios::binary | std::ios::app);
    out << key;
    // A missing final newline is added, so the next key starts on its own line.
    if (key.back() != '\n') {
        out << '\n';
    }
}

std::string TTestSshServer::Fingerprint(const std::string& publicKeyPath) const {
    TTempFolder scratch("ostrel-fp");
    const std::string output = scratch.Path() + "/fingerprint";
    TServerProcess keygen;
    // The output goes to a scratch folder that is removed on return.
    keygen.Start({SshKeygen, "-l", "-E", "sha256", "-f", HostPath(publicKeyPath)}, output);
    if (keygen.Wait() != 0) {
        throw std::runtime_error("ssh-keygen -l failed: " + ReadWholeFile(output));
    }
    // "2048 SHA256:xxxx comment (RSA)"
    const std::string line = ReadWholeFile(output);
    // Takes the text from "SHA256:" up to the next space, so "256 SHA256:abc comment (ED25519)"
    // gives "SHA256:abc".
    const auto start = line.find("SHA256:");
    const auto end = line.find(' ', start);
    if (start == std::string::npos) {
        throw std::runtime_error("No fingerprint in: " + line);
    }
    return line.substr(start, end - start);
}

std::string TTestSshServer::RsaHostKeyFingerprint() const {
    return Fingerprint(folder_.Path() + "/host_rsa.pub");
}

std::string TTestSshServer::RsaHostPublicKey() const {
    return ReadWholeFile(folder_.Path() + "/host_rsa.pub");
}

std::string TTestSshServer::Ed25519HostKeyFingerprint() const {
    return Fingerprint(folder_.Path() + "/host_ed25519.pub");
}

void TTestSshServer::Stop() {
    process_.Stop();
}

std::string TTestSshServer::Output() const {
    return ReadWholeFile(folder_.Path() + "/server.log");
}
