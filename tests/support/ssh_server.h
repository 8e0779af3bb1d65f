#pragma once
// Real SSH servers with SFTP on 127.0.0.1, each with its own host keys and
// folder, started by the constructor on a free port and stopped by the
// destructor:
// - OpenSsh: OpenSSH sshd with a throw-away configuration; key login as the
//   user running the tests.
// - PasswordLogin: an asyncssh server that accepts a throw-away user with a
//   password or with an authorized key (sshd cannot check passwords of an
//   account that does not exist).

#include <string>

#include "support/servers/child_process.h"

// - RefusesAttributes: the PasswordLogin server refusing every change of a
//   file's attributes (SETSTAT), as some servers do.
enum class TSshServerKind { OpenSsh, PasswordLogin, RefusesAttributes };

enum class TSshKeyFormat { OpenSsh, Pem };

// Writes a new client key pair: privateKeyPath and privateKeyPath + ".pub".
// OpenSsh format gives an ed25519 key, Pem an RSA key ("BEGIN RSA PRIVATE KEY").
void MakeSshKeyPair(const std::string& privateKeyPath, const std::string& passphrase,
                    TSshKeyFormat format);

class TTestSshServer {
public:
    explicit TTestSshServer(TSshServerKind kind = TSshServerKind::OpenSsh);
    ~TTestSshServer();
    TTestSshServer(const TTestSshServer&) = delete;
    TTestSshServer& operator=(const TTestSshServer&) = delete;

    std::string Host() const { return "127.0.0.1"; }
    int Port() const noexcept { return port_; }
    const std::string& User() const noexcept { return user_; }
    // Empty for OpenSsh, which takes keys only.
    const std::string& Password() const noexcept { return password_; }
    // The SFTP start folder, absolute, without a trailing '/': "./" points here.
    const std::string& Root() const noexcept { return root_; }
    std::string PathOf(const std::string& name) const { return root_ + "/" + name; }

    // Allows login with the key whose public half is in the file (read at each login).
    void AuthorizeKey(const std::string& publicKeyPath);
    // SHA256 fingerprints ("SHA256:...") of the server's RSA and ed25519 host keys.
    std::string RsaHostKeyFingerprint() const;
    std::string Ed25519HostKeyFingerprint() const;
    // The public RSA host key as one OpenSSH line ("ssh-rsa AAAA... comment").
    std::string RsaHostPublicKey() const;

    void Stop();
    // The server stops answering but keeps its connections open (for the
    // PasswordLogin server: every session; for OpenSsh: only new connections).
    void Pause() { process_.Pause(); }
    void Resume() { process_.Resume(); }
    std::string Output() const;

private:
    void StartOpenSsh();
    void StartPasswordServer();
    std::string Fingerprint(const std::string& publicKeyPath) const;

    TSshServerKind kind_;
    TTempFolder folder_{"ostrel-ssh"};
    std::string root_;
    std::string user_;
    std::string password_;
    int port_ = 0;
    TServerProcess process_;
};
