/*
 * An SFTP client over libssh. A login opens the SSH connection, checks the server's key against
 * the known_hosts file in the key folder, authenticates by key or by password and opens the SFTP
 * channel, all held in one TSshSession. Each later call gets that session through Session(), arms
 * its idle watchdog for its own length and throws EMException or a derived type on failure. Upload
 * notes the byte count for each remote path, and CheckUploadedSize compares it with the server's
 * size before Rename may give the file its final name. A stop request or a lost session cuts the
 * socket, after which the session refuses any further use.
 */
#include "transfer/sftp.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/instance_home.h"
#include "platform/utf8_path.h"
#include "transfer/idle_watchdog.h"
#include "transfer/sent_before.h"
#include "transfer/watched_socket.h"

namespace {

constexpr const char* PrivateKeyFileName = "Private.ssl";
constexpr const char* KnownHostsFileName = "known_hosts";
// The single server key of earlier versions, carried over once.
constexpr const char* OldHostKeyFileName = "HostKey";
// The old key file is moved to this name once it has been read, whether its key matched the
// server's or not.
constexpr const char* RetiredHostKeyFileName = "HostKey.old";
// TestRoundTrip uses this name in the instance home and in the configured folder.
constexpr const char* TestFileName = "test.txt";
// RSA, then DSA first; the modern algorithms after them keep current servers reachable.
constexpr const char* HostKeyAlgorithms =
    "ssh-rsa,ssh-dss,rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp256,"
    "ecdsa-sha2-nistp384,ecdsa-sha2-nistp521";
// Given when the file is created, and again through chmod in Upload.
constexpr mode_t UploadedFileMode = 0644;
// The size of each read in Download.
constexpr std::size_t ChunkSize = 32 * 1024;
// The size noted for a remote file whose upload did not end well.
constexpr std::int64_t FailedUpload = -1;
// Idle limit of a transfer when the settings give no time-out.
constexpr std::chrono::seconds DefaultIdleLimit(60);

// Disconnects only while still connected, then frees the session in every case.
struct TSshSessionDeleter {
    void operator()(ssh_session session) const noexcept {
        if (ssh_is_connected(session) != 0) {
            ssh_disconnect(session);
        }
        ssh_free(session);
    }
};
using TSshSessionPtr = std::unique_ptr<ssh_session_struct, TSshSessionDeleter>;

struct TSftpSessionDeleter {
    void operator()(sftp_session sftp) const noexcept { sftp_free(sftp); }
};
using TSftpSessionPtr = std::unique_ptr<sftp_session_struct, TSftpSessionDeleter>;

struct TSshKeyDeleter {
    void operator()(ssh_key key) const noexcept { ssh_key_free(key); }
};
using TSshKeyPtr = std::unique_ptr<ssh_key_struct, TSshKeyDeleter>;

// Closing sends a request to the server. This closer handles the error paths; on success Upload
// releases the file and closes it itself so that it can check the result.
struct TSftpFileCloser {
    void operator()(sftp_file file) const noexcept { sftp_close(file); }
};
using TSftpFilePtr = std::unique_ptr<sftp_file_struct, TSftpFileCloser>;

struct TSftpAttributesDeleter {
    void operator()(sftp_attributes attributes) const noexcept { sftp_attributes_free(attributes); }
};
using TSftpAttributesPtr = std::unique_ptr<sftp_attributes_struct, TSftpAttributesDeleter>;

struct TSshCharDeleter {
    void operator()(char* text) const noexcept { ssh_string_free_char(text); }
};
using TSshCharPtr = std::unique_ptr<char, TSshCharDeleter>;

struct TFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// However many TDmSFtp objects are made, ssh_init runs once per process, and call_once makes
// concurrent constructors wait for it.
void InitLibsshOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// The port is cut to 16 bits, so an unset port shows as Host:0 even though Login then leaves the
// port to libssh.
std::string Endpoint(const TFtpSettings& settings) {
    return settings.Host + ":" + std::to_string(static_cast<std::uint16_t>(settings.Port));
}

// The host as ssh-keygen -F and -R name it in a known_hosts file.
std::string KnownHostsName(const TFtpSettings& settings) {
    // Port 0 and port 22 give the bare host; any other port gives the bracketed form, e.g. host
    // srv with port 2222 gives [srv]:2222.
    const auto port = static_cast<std::uint16_t>(settings.Port);
    if (port == 0 || port == 22) {
        return settings.Host;
    }
    return "[" + settings.Host + "]:" + std::to_string(port);
}

// The SHA-256 fingerprint as libssh formats it, or "?" when hashing or formatting fails; the raw
// hash is freed before the text is copied out.
std::string Fingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
        return "?";
    }
    TSshCharPtr text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length));
    ssh_clean_pubkey_hash(&hash);
    return text ? std::string(text.get()) : std::string("?");
}

struct TKnownHostsEntryDeleter {
    void operator()(ssh_knownhosts_entry* entry) const noexcept {
        ssh_knownhosts_entry_free(entry);
    }
};

// The fingerprints of the keys the file holds for the server, for the refusal message.
std::string StoredFingerprints(const std::string& knownHosts, const TFtpSettings& settings) {
    std::string content;
    std::string problem;
    // A failed read leaves content empty, so the result is then "?" rather than an error; it only
    // fills in the refusal message.
    ReadRegularFile(knownHosts, content, problem);
    std::istringstream in(content);
    const std::string host = KnownHostsName(settings);
    std::string fingerprints;
    std::string line;
    while (std::getline(in, line)) {
        ssh_knownhosts_entry* parsed = nullptr;
        // Any line the library does not accept for this host is skipped.
        if (ssh_known_hosts_parse_line(host.c_str(), line.c_str(), &parsed) != SSH_OK) {
            continue;
        }
        const std::unique_ptr<ssh_knownhosts_entry, TKnownHostsEntryDeleter> entry(parsed);
        if (entry && entry->publickey != nullptr) {
            // Several stored keys for the server are joined with commas.
            fingerprints += (fingerprints.empty() ? "" : ", ") + Fingerprint(entry->publickey);
        }
    }
    return fingerprints.empty() ? "?" : fingerprints;
}

}  // namespace

// One connection: the watchdog, the SSH session and the SFTP channel. Members are destroyed in
// reverse order, so sftp is freed first, then ssh is disconnected and freed, and the watchdog
// stops last.
struct TSshSession {
    // Declared first: it must outlive the closing of the session below.
    std::unique_ptr<TIdleWatchdog> watchdog;
    TSshSessionPtr ssh;
    TSftpSessionPtr sftp;

    TSshSession() = default;
    TSshSession(const TSshSession&) = delete;
    TSshSession& operator=(const TSshSession&) = delete;
    ~TSshSession() {
        // Closing talks to the server too; a server that stopped answering must not hold it.
        if (watchdog) {
            // The Arm has no matching Disarm; it starts the idle time at the start of closing, so
            // a hung disconnect is cut after the limit.
            watchdog->Arm();
        }
    }

    // The code and text come from the SSH session's last error; Detail adds the time-out note when
    // the watchdog fired.
    [[noreturn]] void ThrowSsh(const std::string& title) const {
        throw EMException(ssh_get_error_code(ssh.get()), title, Detail(ssh_get_error(ssh.get())));
    }

    [[noreturn]] void ThrowSftp(const std::string& title) const {
        // Without an SFTP channel the code is SSH_ERROR. The SSH error text comes first, and the
        // text for the SFTP code is used only when that text is empty.
        const int code = sftp ? sftp_get_error(sftp.get()) : SSH_ERROR;
        std::string detail = ssh_get_error(ssh.get());
        if (detail.empty()) {
            detail = SftpErrorText(code);
        }
        throw EMException(code, title, Detail(detail));
    }

    std::string Detail(const std::string& libraryText) const {
        // A fired watchdog means the library error came from the shut-down socket, so the message
        // names the idle limit (60 s by default) and keeps the library text in brackets.
        if (watchdog && watchdog->Fired()) {
            return "Serwer nie odpowiada od " + std::to_string(watchdog->Limit().count()) +
                   " s, połączenie przerwano (" + libraryText + ")";
        }
        return libraryText;
    }

    // Shuts the connection down where answers may be left unread on the channel: the
    // library's next call, closing the file or the session, fails at once instead of
    // reading them. The session cannot be used after it.
    void Cut() {
        // Set before the shutdown, so Session() refuses this session from now on.
        lost = true;
        ShutDownSocket(static_cast<int>(ssh_get_fd(ssh.get())));
    }

    bool lost = false;
    std::size_t writeBlockSize = 0;  // asked at the first upload
};

// Makes sure libssh is set up before any session is created.
TDmSFtp::TDmSFtp() {
    InitLibsshOnce();
}

TDmSFtp::~TDmSFtp() = default;

// Any previous session is dropped first. A missing key file is reported as returned text, leaving
// the object without a connection, while all later failures throw from Login. The key path and
// password are kept for Login to read.
std::string TDmSFtp::ConnectKey(const TFtpSettings& settings, const std::string& keyPassword) {
    ssh_.reset();
    const std::string keyPath = KeyDirectory() + PrivateKeyFileName;
    if (!PathExists(keyPath)) {
        return "Nie znaleziono pliku klucza prywatnego: " + keyPath;
    }
    privateKeyPath_ = keyPath;
    keyPassword_ = keyPassword;
    // Key logins always try to set the file mode after an upload; password logins leave that to
    // the caller.
    setAttributes_ = true;
    Login(settings, true);
    return {};
}

// An empty string means connected; failures throw from Login after the old session is already
// gone.
std::string TDmSFtp::ConnectPassword(const TFtpSettings& settings, bool setAttributes) {
    ssh_.reset();
    setAttributes_ = setAttributes;
    Login(settings, false);
    return {};
}

// Builds a new session and installs it only at the end, so a throw at any step destroys the
// partial session and leaves ssh_ empty.
void TDmSFtp::Login(const TFtpSettings& settings, bool byKey) {
    TSshKeyPtr privateKey;
    if (byKey) {
        // Read here rather than by the library, which would follow a link or wait on a FIFO.
        std::string keyText;
        std::string problem;
        if (!ReadRegularFile(privateKeyPath_, keyText, problem)) {
            throw EMException(SSH_ERROR, "Nie udało się wczytać klucza prywatnego",
                              privateKeyPath_ + ": " + problem);
        }
        ssh_key imported = nullptr;
        const int result = ssh_pki_import_privkey_base64(keyText.c_str(), keyPassword_.c_str(),
                                                         nullptr, nullptr, &imported);
        // The key text is wiped through volatile references, so the compiler keeps the stores,
        // whether or not the import succeeded.
        for (volatile char& c : keyText) {
            c = 0;
        }
        if (result != SSH_OK) {
            throw EMException(
                SSH_ERROR, "Nie udało się wczytać klucza prywatnego",
                "Błędne hasło klucza lub nieobsługiwany format pliku: " + privateKeyPath_);
        }
        privateKey.reset(imported);
    }

    // Stored before connecting, so CheckHostKey and RetireOldHostKey can name the endpoint.
    settings_ = settings;
    auto session = std::make_unique<TSshSession>();
    session->ssh.reset(ssh_new());
    // A null from ssh_new is reported as out of memory.
    if (!session->ssh) {
        throw std::bad_alloc();
    }
    ssh_session ssh = session->ssh.get();
    // libssh reads and appends to the file by its name, already while connecting.
    const std::string knownHosts = KeyDirectory() + KnownHostsFileName;
    if (std::string problem; !CheckRegularFile(knownHosts, problem)) {
        throw EMException(SSH_ERROR,
                          "Nie można odczytać zapisanych kluczy serwerów SSH z pliku " + knownHosts,
                          problem);
    }
    // Cut to 16 bits; 0 leaves the port to libssh's default, since the option is then not set.
    const unsigned int port = static_cast<std::uint16_t>(settings.Port);
    // Milliseconds are turned into whole seconds, rounded down: 2500 gives 2 and 500 gives 0, and
    // the watchdog below replaces 0 with DefaultIdleLimit.
    const long seconds = settings.Timeout > 0 ? settings.Timeout / 1000 : 0;
    // Keeps libssh from processing its configuration files, so only the options set here apply.
    const int noConfig = 0;
    // Without it each write waits for the server's delayed acknowledgement.
    const int noDelay = 1;
    // Only the key folder's known_hosts is used, since the global file is pointed at /dev/null.
    // Host key types are offered in the order of HostKeyAlgorithms.
    if (ssh_options_set(ssh, SSH_OPTIONS_HOST, settings.Host.c_str()) != SSH_OK ||
        ssh_options_set(ssh, SSH_OPTIONS_USER, settings.User.c_str()) != SSH_OK ||
        (port != 0 && ssh_options_set(ssh, SSH_OPTIONS_PORT, &port) != SSH_OK) ||
        ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &seconds) != SSH_OK ||
        ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &noConfig) != SSH_OK ||
        ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) != SSH_OK ||
        ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
        ssh_options_set(ssh, SSH_OPTIONS_HOSTKEYS, HostKeyAlgorithms) != SSH_OK ||
        ssh_options_set(ssh, SSH_OPTIONS_NODELAY, &noDelay) != SSH_OK) {
        session->ThrowSsh("Nieprawidłowe ustawienia połączenia SSH z " + Endpoint(settings));
    }

    // No watchdog exists yet, so connecting is bounded only by the libssh time-out.
    if (ssh_connect(ssh) != SSH_OK) {
        session->ThrowSsh("Błąd połączenia z serwerem SSH " + Endpoint(settings));
    }
    // The watchdog can only be made once the connection has a socket to watch.
    session->watchdog = std::make_unique<TIdleWatchdog>(
        ssh_get_fd(ssh), seconds > 0 ? std::chrono::seconds(seconds) : DefaultIdleLimit);
    // Armed through the host check, authentication and the SFTP start; disarmed when Login returns
    // or throws.
    TWatchedCall call(session->watchdog.get());
    // The server proves who it is before any secret is sent to it.
    CheckHostKey(*session);

    // A null user name makes libssh use the user set in the options.
    const int authenticated = byKey
                                  ? ssh_userauth_publickey(ssh, nullptr, privateKey.get())
                                  : ssh_userauth_password(ssh, nullptr, settings.Password.c_str());
    if (authenticated != SSH_AUTH_SUCCESS) {
        std::string detail = ssh_get_error(ssh);
        // When libssh gives no text, the detail names the user instead.
        if (detail.empty()) {
            detail = "Access denied for user " + settings.User;
        }
        throw EMException(ssh_get_error_code(ssh),
                          "Serwer SSH " + Endpoint(settings) + " odrzucił logowanie", detail);
    }

    // A failed sftp_new is reported from the SSH error, a failed sftp_init from the SFTP error
    // code.
    session->sftp.reset(sftp_new(ssh));
    if (!session->sftp) {
        session->ThrowSsh("Nie udało się otworzyć sesji SFTP");
    }
    if (sftp_init(session->sftp.get()) != SSH_OK) {
        session->ThrowSftp("Nie udało się otworzyć sesji SFTP");
    }
    // Installed only once every step has succeeded; from now on Session() accepts it.
    ssh_ = std::move(session);
}

void TDmSFtp::DropCarriageReturns(const std::string& knownHosts) {
    // libssh skips a line that ends in CR LF (the file saved by a Windows editor):
    // a known server would look new and whatever key it offers would be trusted.
    std::string content;
    std::string problem;
    if (!ReadRegularFile(knownHosts, content, problem)) {
        // A missing file has nothing to clean; any other read failure throws.
        if (errno == ENOENT) {
            return;
        }
        throw EMException(SSH_ERROR,
                          "Nie można odczytać zapisanych kluczy serwerów SSH z pliku " + knownHosts,
                          problem);
    }
    if (content.find('\r') == std::string::npos) {
        return;
    }
    std::erase(content, '\r');
    // Rewritten only when a CR was found, and then every CR is removed, not only those before LF.
    ReplaceFileContent(knownHosts, content);
    WriteTo(log_, WARNING,
            "Plik " + knownHosts + " miał końce wierszy CR LF; zapisano go z samymi LF, " +
                "bo inaczej zapisane klucze serwerów nie byłyby czytane");
}

// Runs before any secret is sent. A stored matching key returns at once. For an unknown server the
// old single-key file is retired, then the offered key is appended to known_hosts and logged with
// its fingerprint. A changed key throws EHostKeyChanged with both fingerprints and the ssh-keygen
// command that removes the entry. Any other result throws.
void TDmSFtp::CheckHostKey(TSshSession& session) {
    ssh_session ssh = session.ssh.get();
    ssh_key offered = nullptr;
    if (ssh_get_server_publickey(ssh, &offered) != SSH_OK) {
        session.ThrowSsh("Serwer SSH nie przedstawił klucza");
    }
    const TSshKeyPtr serverKey(offered);
    const std::string knownHosts = KeyDirectory() + KnownHostsFileName;
    // Cleaned before libssh reads the file, so Windows line ends cannot make a known server look
    // new.
    DropCarriageReturns(knownHosts);
    switch (ssh_session_is_known_server(ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_NOT_FOUND:
        case SSH_KNOWN_HOSTS_UNKNOWN:
            RetireOldHostKey(serverKey.get());
            if (ssh_session_update_known_hosts(ssh) != SSH_OK) {
                session.ThrowSsh("Nie udało się zapisać klucza serwera SSH " + Endpoint(settings_) +
                                 " w pliku " + knownHosts);
            }
            WriteTo(log_, INFO,
                    "Zapisano klucz serwera SSH " + Endpoint(settings_) + " (" +
                        Fingerprint(serverKey.get()) + ") w pliku " + knownHosts);
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        // OTHER counts as a change too: the server offered a key of another type than the one
        // stored.
        case SSH_KNOWN_HOSTS_OTHER:
            throw EHostKeyChanged(
                SSH_ERROR, "Klucz serwera SSH " + Endpoint(settings_) + " jest inny niż zapisany",
                "Zapisany klucz: " + StoredFingerprints(knownHosts, settings_) +
                    ", klucz serwera: " + Fingerprint(serverKey.get()) +
                    ". Połączenie przerwano. Jeśli zmiana klucza jest zamierzona, "
                    "usuń zapisany klucz poleceniem: ssh-keygen -R \"" +
                    KnownHostsName(settings_) + "\" -f " + knownHosts);
        // Covers a known_hosts file that libssh could not read.
        default:
            session.ThrowSsh("Nie można odczytać zapisanych kluczy serwerów SSH z pliku " +
                             knownHosts);
    }
}

// Moves the old single-key file aside the first time an unknown server is saved. The offered key
// goes into known_hosts either way, so comparing it with the old key only chooses the log message.
void TDmSFtp::RetireOldHostKey(ssh_key_struct* serverKey) {
    const std::string directory = KeyDirectory();
    const std::string oldPath = directory + OldHostKeyFileName;
    if (!PathExists(oldPath)) {
        return;
    }
    ssh_key stored = nullptr;
    std::string problem;
    // An unreadable or irregular file is still renamed; the message then calls its key unreadable.
    const bool readable = CheckRegularFile(oldPath, problem) &&
                          ssh_pki_import_pubkey_file(oldPath.c_str(), &stored) == SSH_OK;
    const TSshKeyPtr storedKey(stored);
    // Renamed first, so a second process does not carry it over again.
    std::error_code error;
    std::filesystem::rename(Utf8Path(oldPath), Utf8Path(directory + RetiredHostKeyFileName), error);
    // When the rename fails, e.g. because another process moved the file first, this process
    // writes no message.
    if (error) {
        return;
    }
    if (readable && ssh_key_cmp(storedKey.get(), serverKey, SSH_KEY_CMP_PUBLIC) == 0) {
        WriteTo(log_, INFO,
                "Klucz serwera SSH " + Endpoint(settings_) + " z pliku " + oldPath +
                    " przeniesiono do pliku " + directory + KnownHostsFileName);
    } else {
        WriteTo(log_, WARNING,
                "Pominięto plik " + oldPath + " (zapisany w nim klucz " +
                    (readable ? Fingerprint(storedKey.get()) : std::string("nieczytelny")) +
                    " nie jest kluczem serwera " + Endpoint(settings_) +
                    "); klucze serwerów są teraz w pliku " + directory + KnownHostsFileName +
                    ", stary plik nazwano " + RetiredHostKeyFileName);
    }
}

// The gate for every file operation. It throws when there was no login, when the SFTP channel was
// released (as TestRoundTrip does at its end), or when the socket was cut.
TSshSession& TDmSFtp::Session() {
    if (!ssh_ || !ssh_->sftp) {
        throw EMException(SSH_ERROR, "Brak połączenia SFTP", "Najpierw należy się zalogować");
    }
    if (ssh_->lost) {
        throw EMException(SSH_ERROR, "Brak połączenia SFTP", "Połączenie zostało przerwane");
    }
    return *ssh_;
}

// The path is marked FailedUpload before anything else, so a throw at any later step leaves that
// mark and a Rename of the path throws. Only after the remote file closes well is the real count
// stored and checked against the server's size.
bool TDmSFtp::Upload(const std::string& localPath, const std::string& remotePath, bool overwrite) {
    TSshSession& session = Session();
    TWatchedCall call(session.watchdog.get());
    // Asked once before anything is opened; during the write the pipeline asks again through stop.
    if (stop_ && stop_()) {
        throw ETransferStopped(SSH_ERROR, "Przerwano wysyłanie: " + remotePath,
                               "Usługa kończy pracę; plik zostaje do wysłania");
    }
    // Until the upload ends well the file must not be renamed.
    uploadedSizes_[remotePath] = FailedUpload;
    std::string problem;
    TFilePtr local(StreamOf(OpenRegularFile(localPath, TFileAccess::Read, problem), "rb"));
    if (!local) {
        throw EMException(SSH_ERROR, "Nie można otworzyć pliku: " + localPath,
                          Utf8Text(Utf8Path(localPath).filename()) + ": " + problem);
    }
    // Without overwrite, O_EXCL makes the open fail when the name already exists.
    const int flags = O_WRONLY | O_CREAT | (overwrite ? O_TRUNC : O_EXCL);
    TSftpFilePtr remote(sftp_open(session.sftp.get(), remotePath.c_str(), flags, UploadedFileMode));
    if (!remote) {
        session.ThrowSftp("Nie udało się utworzyć pliku " + remotePath + " na serwerze");
    }
    // An existing file keeps its mode when overwritten, so set it explicitly. Some
    // servers refuse any change of attributes: the file was created with the mode.
    if (setAttributes_ &&
        sftp_chmod(session.sftp.get(), remotePath.c_str(), UploadedFileMode) < 0) {
        std::string detail = ssh_get_error(session.ssh.get());
        if (detail.empty()) {
            detail = SftpErrorText(sftp_get_error(session.sftp.get()));
        }
        WriteTo(log_, WARNING,
                "Serwer SFTP nie pozwolił ustawić uprawnień pliku " + remotePath + ": " + detail);
    }
    // Returns 0 at end of file; a read error throws only when the call read nothing.
    const auto read = [&](char* data, std::size_t size) {
        const std::size_t got = std::fread(data, 1, size, local.get());
        if (got == 0 && std::ferror(local.get()) != 0) {
            throw EMException(SSH_ERROR, "Błąd odczytu pliku: " + localPath, "");
        }
        return got;
    };
    // Checked by the pipeline while it writes: a fired watchdog throws ESftpSessionLost, otherwise
    // the caller's stop query decides.
    const auto stop = [&] {
        if (session.watchdog && session.watchdog->Fired()) {
            // Where the shut down socket does not wake a waiting call by itself.
            throw ESftpSessionLost(SSH_ERROR, "Błąd zapisu pliku " + remotePath + " na serwerze",
                                   "Timeout");
        }
        return stop_ && stop_();
    };
    std::int64_t total = 0;
    try {
        // Each progress report from the pipeline restarts the idle time of this call.
        TSftpPipeline pipeline(session.sftp.get(), remotePath, stop, [&call] { call.Progress(); });
        // The block size is asked once per session and reused by later uploads.
        if (session.writeBlockSize == 0) {
            session.writeBlockSize = pipeline.WriteBlockSize();
        }
        total = pipeline.Write(remote.get(), session.writeBlockSize, read);
    } catch (const ETransferStopped&) {
        session.Cut();
        throw;
    } catch (const ESftpSessionLost& error) {
        session.Cut();
        const TMExceptionTopic& topic = error.Topics().front();
        // Thrown again with the time-out note added when the watchdog caused the loss.
        throw ESftpSessionLost(topic.Code, topic.Title, session.Detail(topic.Description));
    }
    // Released first so the closer does not close it a second time; a failed close means the
    // server may not hold the whole file.
    if (sftp_close(remote.release()) != SSH_NO_ERROR) {
        session.ThrowSftp("Błąd zamknięcia pliku " + remotePath + " na serwerze");
    }
    uploadedSizes_[remotePath] = total;
    // Compares the count with the server's size right away, so a short file is caught before any
    // rename.
    CheckUploadedSize(remotePath);
    return true;
}

// Paths this object did not upload pass unchecked. A FailedUpload mark throws without asking the
// server. Otherwise the size from stat must equal the bytes sent: 1000 sent and 998 on the server
// throws.
void TDmSFtp::CheckUploadedSize(const std::string& remotePath) {
    const auto expected = uploadedSizes_.find(remotePath);
    if (expected == uploadedSizes_.end()) {
        return;
    }
    if (expected->second == FailedUpload) {
        throw EMException(SSH_ERROR, "Niepełny plik " + remotePath + " na serwerze",
                          "Wysyłanie pliku nie powiodło się");
    }
    TSshSession& session = Session();
    TWatchedCall call(session.watchdog.get());
    TSftpAttributesPtr attributes(sftp_stat(session.sftp.get(), remotePath.c_str()));
    if (!attributes) {
        session.ThrowSftp("Nie można sprawdzić pliku " + remotePath + " na serwerze");
    }
    const auto remoteSize = static_cast<std::int64_t>(attributes->size);
    if (remoteSize != expected->second) {
        throw EMException(SSH_ERROR, "Niepełny plik " + remotePath + " na serwerze",
                          "Rozmiar na serwerze: " + std::to_string(remoteSize) +
                              ", rozmiar wysłany: " + std::to_string(expected->second));
    }
}

// True when the final name exists as something other than a folder and is not an empty file
// standing for a non-empty local one. A missing file or path gives false, and other stat errors
// throw.
bool TDmSFtp::AlreadySent(const std::string& localPath, const std::string& finalPath) {
    TSshSession& session = Session();
    TWatchedCall call(session.watchdog.get());
    const TSftpAttributesPtr attributes(sftp_stat(session.sftp.get(), finalPath.c_str()));
    if (!attributes) {
        const int code = sftp_get_error(session.sftp.get());
        if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH) {
            return false;
        }
        session.ThrowSftp("Błąd podczas sprawdzania czy plik: " + finalPath + " istnieje");
    }
    // A folder of that name is no file sent; the rename fails on it.
    if (attributes->type == SSH_FILEXFER_TYPE_DIRECTORY) {
        return false;
    }
    // Only a reported size of zero leads to the local comparison; a file whose size the server
    // leaves out counts as sent.
    if ((attributes->flags & SSH_FILEXFER_ATTR_SIZE) != 0 && attributes->size == 0) {
        std::error_code error;
        const auto localSize = std::filesystem::file_size(Utf8Path(localPath), error);
        if (error) {
            throw EMException(SSH_ERROR, "Nie można odczytać pliku: " + localPath, error.message());
        }
        // The remote size passed is always 0, so NotTheSentFile objects exactly when the local
        // file is not empty.
        const auto problem = NotTheSentFile(Utf8Text(Utf8Path(finalPath).filename()), 0,
                                            static_cast<std::int64_t>(localSize));
        if (problem) {
            throw EMException(SSH_ERROR, *problem, "");
        }
    }
    return true;
}

bool TDmSFtp::Rename(const std::string& oldPath, const std::string& newPath) {
    TSshSession& session = Session();
    TWatchedCall call(session.watchdog.get());
    // A short upload must never appear under the final name.
    CheckUploadedSize(oldPath);
    // Plain SFTP rename refuses an existing target; the library offers no
    // posix-rename request, so the old file is removed first.
    TSftpAttributesPtr existing(sftp_lstat(session.sftp.get(), newPath.c_str()));
    // lstat, so a link under the new name is removed itself, not its target. Between the unlink
    // and the rename the final name is briefly absent.
    if (existing && sftp_unlink(session.sftp.get(), newPath.c_str()) < 0) {
        session.ThrowSftp("Nie udało się usunąć pliku " + newPath + " na serwerze");
    }
    if (sftp_rename(session.sftp.get(), oldPath.c_str(), newPath.c_str()) < 0) {
        session.ThrowSftp("Nie udało się zmienić nazwy pliku " + oldPath + " na " + newPath);
    }
    // Forgotten once renamed, so a later check of the old name passes without asking the server.
    uploadedSizes_.erase(oldPath);
    return true;
}

// The remote file is opened before the local path is touched, so a missing remote file leaves any
// local file as it is.
std::int64_t TDmSFtp::Download(const std::string& remotePath, const std::string& localPath) {
    TSshSession& session = Session();
    TWatchedCall call(session.watchdog.get());
    TSftpFilePtr remote(sftp_open(session.sftp.get(), remotePath.c_str(), O_RDONLY, 0));
    if (!remote) {
        session.ThrowSftp("Nie udało się otworzyć pliku " + remotePath + " na serwerze");
    }
    // A new file: whatever had the name (a link, a FIFO) goes first and is never written to.
    RemoveFile(localPath);
    TFilePtr local(StreamOf(CreateNewFile(localPath, 0644), "wb"));
    if (!local) {
        throw EMException(SSH_ERROR, "Nie można utworzyć pliku: " + localPath,
                          std::strerror(errno));
    }
    std::array<char, ChunkSize> buffer{};
    std::int64_t total = 0;
    for (;;) {
        // A read of 0 is end of file; each chunk written restarts the idle time.
        const ssize_t read = sftp_read(remote.get(), buffer.data(), buffer.size());
        if (read < 0) {
            session.ThrowSftp("Błąd odczytu pliku " + remotePath + " z serwera");
        }
        if (read == 0) {
            break;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(read), local.get()) !=
            static_cast<std::size_t>(read)) {
            throw EMException(SSH_ERROR, "Błąd zapisu pliku: " + localPath, "");
        }
        total += read;
        call.Progress();
    }
    // Checked, since buffered data may only be written at close.
    if (std::fclose(local.release()) != 0) {
        throw EMException(SSH_ERROR, "Błąd zapisu pliku: " + localPath, "");
    }
    return total;
}

// Writes a small local file, uploads it under a temporary name, renames it to the test name and
// downloads it back to the same local path. It then compares the byte counts, removes the remote
// file and releases the SFTP channel.
bool TDmSFtp::TestRoundTrip() {
    TSshSession& session = Session();
    TWatchedCall call(session.watchdog.get());
    const std::string localPath = InstanceHome() + TestFileName;
    // Always a new file, removed afterwards: whatever had the name (a leftover, a planted
    // link or FIFO) is removed and never read.
    RemoveFile(localPath);
    {
        TFilePtr out(StreamOf(CreateNewFile(localPath, 0644), "wb"));
        if (!out) {
            throw EMException(SSH_ERROR, "Nie można utworzyć pliku: " + localPath,
                              std::strerror(errno));
        }
        // 11 bytes are written, so the sizes sent and received must both be 11.
        static constexpr char kContent[] = "Test sFTP\r\n";
        const bool written =
            std::fwrite(kContent, 1, sizeof kContent - 1, out.get()) == sizeof kContent - 1;
        if (std::fclose(out.release()) != 0 || !written) {
            RemoveFile(localPath);
            throw EMException(SSH_ERROR, "Nie można zapisać pliku: " + localPath, "");
        }
    }
    // Removes the local file on every exit from here, thrown or not. It holds a reference, so
    // localPath, declared earlier, outlives it.
    struct TRemoveAtEnd {
        const std::string& path;
        ~TRemoveAtEnd() { RemoveFile(path); }
    } removeAtEnd{localPath};
    // The folder is joined without a separator: "out/" gives "out/test.txt", while "out" gives
    // "outtest.txt".
    const std::string remotePath = settings_.Folder + TestFileName;
    const std::string remoteTemporary = remotePath + "_tmp";
    Upload(localPath, remoteTemporary, true);
    const std::int64_t sent = uploadedSizes_[remoteTemporary];
    // Removed before downloading, since Download creates a new file at that path.
    RemoveFile(localPath);
    Rename(remoteTemporary, remotePath);
    const std::int64_t received = Download(remotePath, localPath);
    if (received != sent) {
        throw EMException(
            SSH_ERROR, "Plik " + remotePath + " wrócił z serwera niepełny",
            "Wysłano bajtów: " + std::to_string(sent) + ", pobrano: " + std::to_string(received));
    }
    if (sftp_unlink(session.sftp.get(), remotePath.c_str()) < 0) {
        session.ThrowSftp("Nie udało się usunąć pliku " + remotePath + " na serwerze");
    }
    // Releasing the channel makes Session() refuse later calls until the next login, while the SSH
    // connection stays open.
    session.sftp.reset();
    // Reports whether the download left a regular file; the guard then removes it.
    return IsRegularFile(localPath);
}
