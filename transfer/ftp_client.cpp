/*
 * Drives one libcurl easy handle as an FTP client. Handle creates and configures that handle on
 * first use and keeps it, so consecutive operations share it until Disconnect drops it. Each
 * operation is one Perform: the URL is built from the remembered folder_ and a file name, and
 * extra commands go in as post-quote commands. During each Perform, OnHeader collects the server's
 * final reply lines into replies_, which Size, ExistsByDate and Fail read afterwards. A stop query
 * present when the handle is created is polled through the progress callback. Fail turns libcurl
 * errors into EMTextException texts.
 */
#include "transfer/ftp_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"
#include "transfer/key_directory.h"

namespace {

constexpr long UploadBufferSize = 1024 * 1024;

// These owners free each libcurl and C stdio resource on every path out of a function, throws
// included.
struct TCurlSlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using TCurlSlistPtr = std::unique_ptr<curl_slist, TCurlSlistDeleter>;

struct TCurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using TCurlUrlPtr = std::unique_ptr<CURLU, TCurlUrlDeleter>;

struct TCurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using TCurlTextPtr = std::unique_ptr<char, TCurlTextDeleter>;

struct TFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// If curl_global_init fails, the exception leaves call_once unmarked, so the next client tries the
// initialisation again.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw EMTextException("Nie udało się zainicjować biblioteki libcurl");
        }
    });
}

// A command argument goes into the control connection as it is: a line break
// in it would start another command.
void RequireSingleLine(const std::string& text) {
    // Example: "a.zip\r\nDELE b" is refused before it can reach a command or a URL.
    if (text.find_first_of("\r\n") != std::string::npos) {
        throw EMTextException("Niedozwolony znak końca linii w nazwie: " + text);
    }
}

// The user and password go into the control connection as they are too.
void RequireSingleLineLogin(const TFtpSettings& settings) {
    if (settings.User.find_first_of("\r\n") != std::string::npos) {
        throw EMTextException("Niedozwolony znak końca linii w nazwie użytkownika FTP");
    }
    if (settings.Password.find_first_of("\r\n") != std::string::npos) {
        throw EMTextException("Niedozwolony znak końca linii w haśle FTP");
    }
}

// "Not implemented" and "not understood" replies of a server that lacks a command.
bool IsNotImplemented(const std::string& reply) {
    // Only the reply's first three characters count: "502 Command not implemented" gives true,
    // while "550 No such file" gives false.
    return reply.rfind("500", 0) == 0 || reply.rfind("502", 0) == 0;
}

// Builds the URL through libcurl's URL API, so the host and port are checked and the path is
// percent-encoded. Example: folder "out" and name "x.zip" give the path "/out/x.zip", and an empty
// folder gives "/x.zip". An empty name leaves a path that ends at the folder.
std::string FtpUrl(const TFtpSettings& settings, const std::string& folder,
                   const std::string& fileName) {
    TCurlUrlPtr url(curl_url());
    if (!url) {
        throw std::bad_alloc();
    }
    if (curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, settings.Host.c_str(), 0) != CURLUE_OK) {
        throw EMTextException("Nieprawidłowa nazwa serwera: " + settings.Host);
    }
    const auto port = static_cast<std::uint16_t>(settings.Port);
    // A port of 0 leaves the URL without one, so libcurl uses the FTP default.
    if (port != 0 &&
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK) {
        throw EMTextException("Nieprawidłowy port serwera: " + std::to_string(port));
    }
    std::string path = "/" + folder;
    if (!folder.empty() && folder.back() != '/') {
        path += '/';
    }
    path += fileName;
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
        throw EMTextException("Nieprawidłowa nazwa pliku: " + fileName);
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        throw EMTextException("Nieprawidłowy adres serwera: " + settings.Host);
    }
    // The libcurl string is copied into the returned std::string and then freed by its owner.
    return TCurlTextPtr(text).get();
}

// Rounds milliseconds up to whole seconds: 30000 gives 30, 1500 gives 2 and 1 gives 1; zero or a
// negative value gives FtpDefaultIdleSeconds.
long IdleSeconds(int timeoutMs) {
    if (timeoutMs <= 0) {
        return FtpDefaultIdleSeconds;
    }
    return (static_cast<long>(timeoutMs) + 999) / 1000;
}

template <typename Value>
void SetOption(CURL* handle, CURLoption option, Value value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
        throw EMTextException("Nie udało się ustawić opcji klienta FTP");
    }
}

// Accepts only the closing line of a reply: "213 1024" and "226" qualify, while the continuation
// line "211-Features" and free text do not.
bool IsFinalReply(const std::string& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == ' ');
}

// A nonzero answer makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which Fail reports as a
// stop when stopped_ is set.
int OnTransferProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TFtpClient*>(self)->StopNow() ? 1 : 0;
}

}  // namespace

void TCurlEasyDeleter::operator()(void* handle) const noexcept {
    curl_easy_cleanup(handle);
}

// The buffer is sized for libcurl's error text, and Perform empties it before each request.
TFtpClient::TFtpClient(const TFtpSettings& settings) : settings_(settings) {
    InitCurlOnce();
    errorBuffer_.resize(CURL_ERROR_SIZE + 1);
}

TFtpClient::~TFtpClient() {
    Disconnect();
}

// Options are applied only when the handle is created, so the settings in force at that moment
// stay with it until Disconnect. The progress callback is registered only if stop_ is already set
// at this point.
void* TFtpClient::Handle() {
    if (handle_) {
        return handle_.get();
    }
    TCurlEasyPtr handle(curl_easy_init());
    if (!handle) {
        throw EMTextException("Nie udało się utworzyć klienta FTP");
    }
    CURL* curl = handle.get();
    const long idle = IdleSeconds(settings_.Timeout);
    // Without signals, libcurl's time-outs do not depend on SIGALRM in a multi-threaded process.
    SetOption(curl, CURLOPT_NOSIGNAL, 1L);
    SetOption(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // Uses IPv4 addresses only and sends no TCP keep-alive probes.
    SetOption(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    SetOption(curl, CURLOPT_TCP_KEEPALIVE, 0L);
    SetOption(curl, CURLOPT_USERNAME, settings_.User.c_str());
    SetOption(curl, CURLOPT_PASSWORD, settings_.Password.c_str());
    // Null keeps libcurl's passive mode; "-" asks for active mode on the control connection's own
    // address.
    SetOption(curl, CURLOPT_FTPPORT, settings_.Passive ? nullptr : "-");
    SetOption(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    // One "CWD folder" as the folder was given, "." and ".." included.
    SetOption(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // Sends the path unchanged, without collapsing "./" or "../".
    SetOption(curl, CURLOPT_PATH_AS_IS, 1L);
    if (settings_.TlsRequired) {
        SetOption(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        SetOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        const std::string certificates = KeyDirectory() + FtpCertificateFileName;
        // libcurl opens the file by name: it must be a regular file, never a link or FIFO.
        std::string problem;
        // A certificate file that fails CheckRegularFile ends the connection attempt with the
        // problem's text.
        if (!CheckRegularFile(certificates, problem)) {
            throw EMTextException("Nie można wczytać certyfikatów z pliku " + certificates + ": " +
                                  problem);
        }
        // CAINFO is set only when the file exists; otherwise libcurl keeps its default
        // authorities.
        if (PathExists(certificates)) {
            SetOption(curl, CURLOPT_CAINFO, certificates.c_str());
            // Only the authorities of that file; a TLS library without a folder of
            // authorities (Schannel) has none to leave out.
            const CURLcode noFolder =
                curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
            if (noFolder != CURLE_OK && noFolder != CURLE_NOT_BUILT_IN) {
                throw EMTextException("Nie udało się ustawić opcji klienta FTP");
            }
        }
    }
    // Binary mode, so no line endings in the data are converted.
    SetOption(curl, CURLOPT_TRANSFERTEXT, 0L);
    // Fewer, larger reads and sends than the 64 KiB default.
    SetOption(curl, CURLOPT_UPLOAD_BUFFERSIZE, UploadBufferSize);
    // Waiting for a reply, for data, and for the server to connect back in active mode.
    SetOption(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, idle);
    // Fewer than 1 byte per second for the idle seconds aborts the transfer.
    SetOption(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    SetOption(curl, CURLOPT_LOW_SPEED_TIME, idle);
    // The accept time-out takes milliseconds, so 30 s becomes 30000.
    SetOption(curl, CURLOPT_ACCEPTTIMEOUT_MS, idle * 1000);
    SetOption(curl, CURLOPT_ERRORBUFFER, errorBuffer_.data());
    // For FTP, libcurl hands each server reply line to the header callback.
    SetOption(curl, CURLOPT_HEADERFUNCTION, &TFtpClient::OnHeader);
    SetOption(curl, CURLOPT_HEADERDATA, this);
    if (stop_) {
        // Called at least once a second, also while the transfer waits.
        SetOption(curl, CURLOPT_XFERINFOFUNCTION, &OnTransferProgress);
        SetOption(curl, CURLOPT_XFERINFODATA, this);
        SetOption(curl, CURLOPT_NOPROGRESS, 0L);
    }
    handle_ = std::move(handle);
    return curl;
}

// Reply data may arrive split across calls, so partialReply_ holds the unfinished tail. Example:
// "213 10" followed by "24\r\n" yields the single entry "213 1024". Of a multi-line "211-Features
// … 211 End" reply, only the last line is kept.
std::size_t TFtpClient::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* client = static_cast<TFtpClient*>(self);
    const std::size_t length = size * count;
    try {
        client->partialReply_.append(data, length);
        std::size_t end;
        while ((end = client->partialReply_.find('\n')) != std::string::npos) {
            std::string line = client->partialReply_.substr(0, end);
            client->partialReply_.erase(0, end + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
                line.pop_back();
            }
            if (IsFinalReply(line)) {
                client->replies_.push_back(std::move(line));
            }
        }
    } catch (...) {
        // Nothing may cross libcurl: a short count ends the transfer with its error.
        return 0;
    }
    // Returning the full length lets libcurl continue.
    return length;
}

// Remembers the answer so that Fail can tell a requested stop from other aborts.
bool TFtpClient::StopNow() noexcept {
    try {
        stopped_ = stop_ && stop_();
    } catch (...) {
        stopped_ = false;  // a stop query that fails asks for no stop
    }
    return stopped_;
}

// The text is chosen in order. TLS, certificate and stop codes get their own message first, then
// comes the server's last refusal, then libcurl's own text, which prefers the error buffer over
// curl_easy_strerror.
void TFtpClient::Fail(int code) {
    const auto result = static_cast<CURLcode>(code);
    std::string text = errorBuffer_.c_str();
    if (text.empty()) {
        text = curl_easy_strerror(result);
    }
    switch (result) {
        case CURLE_USE_SSL_FAILED:
            throw EMTextException(
                "Serwer FTP nie przyjął szyfrowania TLS (AUTH TLS), które jest wymagane; "
                "nic nie zostało wysłane");
        case CURLE_PEER_FAILED_VERIFICATION:
            throw EMTextException("Certyfikat serwera FTP " + settings_.Host +
                                  " nie przeszedł weryfikacji: " + text);
        case CURLE_SSL_CACERT_BADFILE:
            throw EMTextException("Nie można wczytać certyfikatów z pliku " + KeyDirectory() +
                                  FtpCertificateFileName + ": " + text);
        case CURLE_SSL_CONNECT_ERROR:
            throw EMTextException("Błąd połączenia TLS z serwerem FTP: " + text);
        case CURLE_ABORTED_BY_CALLBACK:
            if (stopped_) {
                throw EMTextException(
                    "Przerwano wysyłanie: usługa kończy pracę; plik zostaje do wysłania");
            }
            break;
        default:
            break;
    }
    // A refusal by the server says more than libcurl's summary of it.
    if (!replies_.empty() && replies_.back()[0] >= '4') {
        throw EMTextException(replies_.back());
    }
    throw EMTextException(text);
}

// Runs one request on the shared handle. The commands become the post-quote list, and the URL
// names folder_ plus fileName. With upload true it sends the data set by Put; with false it uses
// NOBODY, so nothing is downloaded.
void TFtpClient::Perform(const std::string& fileName, const std::vector<std::string>& commands,
                         bool upload) {
    CURL* curl = Handle();
    TCurlSlistPtr quote;
    for (const auto& command : commands) {
        RequireSingleLine(command);
        // curl_slist_append returns the new head, or null with the old list left intact. Release
        // followed by reset hands ownership to the new head without freeing the list twice.
        curl_slist* extended = curl_slist_append(quote.get(), command.c_str());
        if (extended == nullptr) {
            throw std::bad_alloc();
        }
        quote.release();
        quote.reset(extended);
    }
    RequireSingleLine(fileName);
    SetOption(curl, CURLOPT_URL, FtpUrl(settings_, folder_, fileName).c_str());
    // After the folder was entered, on whatever connection the step runs.
    SetOption(curl, CURLOPT_POSTQUOTE, quote.get());
    SetOption(curl, CURLOPT_UPLOAD, upload ? 1L : 0L);
    SetOption(curl, CURLOPT_NOBODY, upload ? 0L : 1L);
    // These are cleared for each request, so that replies_, stopped_ and the error buffer describe
    // this request alone.
    replies_.clear();
    partialReply_.clear();
    stopped_ = false;
    errorBuffer_[0] = '\0';
    const CURLcode result = curl_easy_perform(curl);
    // The list must not outlive its registration.
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
    if (result != CURLE_OK) {
        Fail(result);
    }
}

void TFtpClient::Connect() {
    // With an empty name and no commands, the request reaches the server and the path of folder_
    // without transferring anything.
    RequireSingleLineLogin(settings_);
    Perform("", {}, false);
}

// Every later URL uses folder_. On failure it goes back to the previous value, so the client keeps
// working in the folder it last entered.
void TFtpClient::ChangeDir(const std::string& folder) {
    RequireSingleLine(folder);
    const std::string previous = folder_;
    folder_ = folder;
    try {
        Perform("", {}, false);
    } catch (...) {
        folder_ = previous;
        throw;
    }
}

// Looks only at the last final reply, which answers the last quoted command; no reply at all is an
// error.
std::optional<std::string> TFtpClient::ImplementedReply(const std::string& command) {
    if (replies_.empty()) {
        throw EMTextException("Brak odpowiedzi serwera na polecenie " + command);
    }
    if (IsNotImplemented(replies_.back())) {
        return std::nullopt;
    }
    return replies_.back();
}

std::optional<std::int64_t> TFtpClient::Size(const std::string& name) {
    // Some servers answer SIZE only in binary mode; a refused SIZE means "missing".
    Perform("", {"TYPE I", "*SIZE " + name}, false);
    // The '*' prefix tells libcurl to carry on when the command fails, so a 550 reply arrives here
    // instead of failing the perform.
    const auto answer = ImplementedReply("SIZE");
    if (!answer) {
        return std::nullopt;
    }
    const std::string& reply = *answer;
    // Any reply other than 213 counts as missing and gives -1. "213 1024" gives 1024, while "213 "
    // with no number throws.
    if (reply.rfind("213 ", 0) != 0) {
        return -1;
    }
    try {
        return std::stoll(reply.substr(4));
    } catch (const std::exception&) {
        throw EMTextException("Nieprawidłowa odpowiedź serwera na polecenie SIZE: " + reply);
    }
}

std::optional<bool> TFtpClient::ExistsByDate(const std::string& name) {
    Perform("", {"*MDTM " + name}, false);
    const auto answer = ImplementedReply("MDTM");
    if (!answer) {
        return std::nullopt;
    }
    // Gives true on a 213 reply, and nullopt on 500 or 502, which leaves the decision to the
    // caller.
    return answer->rfind("213 ", 0) == 0;
}

void TFtpClient::Delete(const std::string& name) {
    Perform("", {"DELE " + name}, false);
}

std::int64_t TFtpClient::Put(const std::string& localPath, const std::string& remoteName) {
    std::string problem;
    // Only a regular file is opened, and problem carries the reason when it is not.
    TFilePtr file(StreamOf(OpenRegularFile(localPath, TFileAccess::Read, problem), "rb"));
    if (!file) {
        throw EMTextException("Nie można otworzyć pliku: " + localPath +
                              (problem.empty() ? "" : ": " + problem));
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(Utf8Path(localPath), error);
    CURL* curl = Handle();
    SetOption(curl, CURLOPT_READDATA, file.get());
    // An unknown size goes as -1, which lets libcurl send until the end of the stream.
    SetOption(curl, CURLOPT_INFILESIZE_LARGE,
              error ? curl_off_t{-1} : static_cast<curl_off_t>(size));
    try {
        Perform(remoteName, {}, true);
    } catch (...) {
        // READDATA is cleared on both paths, so the handle never keeps the FILE that is closed
        // when file goes out of scope.
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        throw;
    }
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_off_t sent = 0;
    // The result is the number of bytes libcurl uploaded, for the caller to compare with the local
    // size.
    if (curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK) {
        throw EMTextException("Nie można odczytać liczby wysłanych bajtów");
    }
    return static_cast<std::int64_t>(sent);
}

void TFtpClient::Rename(const std::string& from, const std::string& to) {
    // Both commands run after the request reaches folder_; with no '*' prefix, a refusal of either
    // one fails the perform.
    Perform("", {"RNFR " + from, "RNTO " + to}, false);
}

void TFtpClient::Disconnect() noexcept {
    // Dropping the handle closes its connection; the next operation builds a new handle with the
    // settings and stop query current at that time.
    handle_.reset();
}
