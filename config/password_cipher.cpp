/*
 * Enciphers configuration passwords with libsodium's secretbox, under a key hashed from a random
 * key file in the instance home and two key texts. Only EncryptPassword creates the key file. On
 * the deciphering side, StoredPassword and StoredPasswordProblem(s) report a missing or unusable
 * file, or an undecipherable value, as a line, while DecryptPassword turns these into empty text.
 * A stored value is the base64 of the nonce followed by the sealed text, and key bytes are wiped
 * once used.
 */
#include "config/password_cipher.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "config/srv_config.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/instance_home.h"
#include "platform/text_tools.h"

namespace {

constexpr int kCipherErrorCode = 41;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

using TKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it leaves scope.
struct TWipedKey {
    TKey Bytes{};
    // Zeroes the key on every exit from its scope, including one by exception.
    ~TWipedKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

// An error of 0 leaves out the strerror part, so the detail is the action alone.
[[noreturn]] void ThrowKeyError(const std::string& path, const std::string& action, int error) {
    throw EMException(kCipherErrorCode, "Błąd pliku klucza " + path,
                      action + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

// libsodium must be initialized before its random and cipher calls. Each entry point calls this,
// and libsodium allows that to happen more than once.
void InitSodium() {
    if (sodium_init() < 0) {
        throw EMException(kCipherErrorCode, "Błąd szyfrowania", "Nie można zainicjować libsodium");
    }
}

std::string KeyFilePath() {
    return InstanceHome() + kPasswordKeyFileName;
}

// Owns one descriptor and closes it on scope exit. A negative value owns none, and copying is
// refused so no descriptor is closed twice.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// What the key file gave: its key, or why it cannot give one.
struct TKeyFileRead {
    std::optional<TKey> Key;
    bool Missing = false;
    std::string Problem;  // why the file cannot be used, without its path
};

// Reads the key file as a regular file with one name holding exactly one key.
TKeyFileRead ReadKeyFile(const std::string& path) {
    TKeyFileRead result;
    TFd fd(OpenRegularFile(path, TFileAccess::Read, result.Problem));
    // errno as left by the failed open decides the case: ENOENT marks the file Missing, so the
    // encrypting side may create it. Any other failure keeps the Problem text left by
    // OpenRegularFile.
    if (fd.Get() < 0) {
        result.Missing = errno == ENOENT;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        result.Problem = std::strerror(errno);
        return result;
    }
    TKey key{};
    // The size must equal the key size exactly: a file one byte longer or shorter is refused
    // before anything is read, and its length is named in the line.
    if (info.st_size != static_cast<off_t>(key.size())) {
        result.Problem = "plik jest uszkodzony: ma długość " + std::to_string(info.st_size) +
                         " B zamiast " + std::to_string(key.size()) + " B";
        return result;
    }
    std::size_t done = 0;
    // read may return fewer bytes than asked, so it loops. EINTR retries, and a 0 return means the
    // file shrank after fstat.
    while (done < key.size()) {
        const ssize_t got = ::read(fd.Get(), key.data() + done, key.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            sodium_memzero(key.data(), key.size());
            result.Problem = got < 0 ? std::strerror(errno) : "plik skrócono w trakcie odczytu";
            return result;
        }
        done += static_cast<std::size_t>(got);
    }
    result.Key = key;
    sodium_memzero(key.data(), key.size());
    return result;
}

// The one line that names the key file and why it cannot be used.
std::string KeyFileProblemText(const std::string& path, const TKeyFileRead& read) {
    return read.Missing ? "Brak pliku klucza haseł " + path
                        : "Nie można użyć pliku klucza haseł " + path + ": " + read.Problem;
}

// Creates the key file with random content unless another process was first;
// the rename publishes a complete file or fails when the name exists.
void CreateKeyFile(const std::string& path) {
    // temporary is the name that RemoveFile and RenameNoReplace act on afterwards. The random key
    // is written and synced before that name is published.
    std::string temporary = path;
    {
        TFd fd(CreatePrivateTemporaryFile(temporary));
        if (fd.Get() < 0) {
            ThrowKeyError(path, "Nie można utworzyć", errno);
        }
        TWipedKey key;
        randombytes_buf(key.Bytes.data(), key.Bytes.size());
        const bool written = ::write(fd.Get(), key.Bytes.data(), key.Bytes.size()) ==
                                 static_cast<ssize_t>(key.Bytes.size()) &&
                             SyncFileDescriptor(fd.Get()) == 0;
        // errno is kept here, before RemoveFile can change it, so the thrown line tells the write
        // or sync failure.
        const int error = errno;
        if (!written) {
            RemoveFile(temporary);
            ThrowKeyError(path, "Nie można zapisać", error);
        }
    }
    // EEXIST means another process published its key first: the temporary file is dropped, no
    // error is raised, and the caller then rereads that file. Any other failure throws.
    const bool published = RenameNoReplace(temporary, path);
    const int error = errno;
    if (!published) {
        RemoveFile(temporary);
    }
    if (!published && error != EEXIST) {
        ThrowKeyError(path, "Nie można utworzyć", error);
    }
}

// The key of one pair of key texts: the file's key hashed with the texts.
void DeriveKey(const TKey& fileKey, const std::string& keyText1, const std::string& keyText2,
               TKey& key) {
    // The NUL between the texts keeps pairs apart, so ("ab","c") and ("a","bc") hash different
    // contexts. The file key is the hash key, and the output length is the key size.
    const std::string context = keyText1 + '\0' + keyText2;
    crypto_generichash(key.data(), key.size(),
                       reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                       fileKey.data(), fileKey.size());
}

// The deciphered text, or why there is none.
struct TDeciphered {
    std::string Plain;
    std::optional<std::string> KeyFileProblem;  // the line naming the key file
    bool Undecipherable = false;                // the key file is usable, the value is not
};

TDeciphered Decipher(const std::string& encoded, const std::string& keyText1,
                     const std::string& keyText2) {
    TDeciphered result;
    InitSodium();
    const std::string path = KeyFilePath();
    TKeyFileRead fileKey = ReadKeyFile(path);
    if (!fileKey.Key) {
        result.KeyFileProblem = KeyFileProblemText(path, fileKey);
        return result;
    }
    TWipedKey key;
    DeriveKey(*fileKey.Key, keyText1, keyText2, key.Bytes);
    sodium_memzero(fileKey.Key->data(), fileKey.Key->size());

    std::vector<unsigned char> box(encoded.size());
    std::size_t boxLength = 0;
    // Refused when the text is not base64 or is too short to hold the nonce and the MAC; a shorter
    // box would make the length subtractions below wrap.
    if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr,
                          &boxLength, nullptr, kBase64Variant) != 0 ||
        boxLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        result.Undecipherable = true;
        return result;
    }
    // The box holds the nonce, then the MAC and cipher text; the plain text is that length minus
    // the MAC.
    const std::size_t cipherLength = boxLength - crypto_secretbox_NONCEBYTES;
    std::string plain(cipherLength - crypto_secretbox_MACBYTES, '\0');
    // Fails when the key differs from the one that sealed the box or when the box was altered;
    // both cases look the same here.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES, cipherLength,
                                   box.data(), key.Bytes.data()) != 0) {
        result.Undecipherable = true;
        return result;
    }
    result.Plain = TxTools::Trim(plain);
    sodium_memzero(plain.data(), plain.size());
    return result;
}

}  // namespace

std::string EncryptPassword(const std::string& plain, const std::string& keyText1,
                            const std::string& keyText2) {
    // Blank input gives an empty stored value without touching the key file, and an empty value
    // deciphers back to empty.
    const std::string text = TxTools::Trim(plain);
    if (text.empty()) {
        return {};
    }
    InitSodium();
    const std::string path = KeyFilePath();
    TKeyFileRead fileKey = ReadKeyFile(path);
    // Only a missing file is created; a file that is present but unusable is an error and is never
    // replaced.
    if (fileKey.Missing) {
        CreateKeyFile(path);
        fileKey = ReadKeyFile(path);
    }
    if (!fileKey.Key) {
        throw EMException(kCipherErrorCode, KeyFileProblemText(path, fileKey));
    }
    TWipedKey key;
    DeriveKey(*fileKey.Key, keyText1, keyText2, key.Bytes);
    sodium_memzero(fileKey.Key->data(), fileKey.Key->size());

    // Uses the layout Decipher reads: the nonce first, then the MAC and cipher from
    // secretbox_easy. Example: a 5-character password gives 24 + 16 + 5 = 45 bytes.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   text.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(text.data()), text.size(), nonce,
                          key.Bytes.data());

    // The encoded length counts the terminating NUL that sodium_bin2base64 writes, so the string
    // is cut back to the text before that NUL.
    std::string encoded(sodium_base64_encoded_len(box.size(), kBase64Variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), kBase64Variant);
    encoded.resize(std::strlen(encoded.c_str()));
    return encoded;
}

std::string DecryptPassword(const std::string& enciphered, const std::string& keyText1,
                            const std::string& keyText2) {
    const std::string encoded = TxTools::Trim(enciphered);
    if (encoded.empty()) {
        return {};
    }
    // Only an EMException, such as one from InitSodium, is turned into empty text here. An
    // undecipherable value or an unusable key file already gives an empty Plain.
    try {
        return Decipher(encoded, keyText1, keyText2).Plain;
    } catch (const EMException&) {
        return {};
    }
}

namespace {

// The line for a stored password that cannot be deciphered; nothing when it can.
std::optional<std::string> ProblemOf(const std::string& key, const TDeciphered& deciphered) {
    if (deciphered.KeyFileProblem) {
        return *deciphered.KeyFileProblem + " (potrzebny do hasła " + key + ")";
    }
    if (deciphered.Undecipherable) {
        return "Hasło " + key + " nie daje się odszyfrować kluczem z pliku " + KeyFilePath() +
               ": zapisano je przy innym pliku klucza albo jest uszkodzone; proszę zapisać hasło "
               "ponownie";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> StoredPasswordProblem(const TSrvConfig& config, const std::string& key) {
    const std::string encoded = TxTools::Trim(config.GetStr(key));
    if (encoded.empty()) {
        return std::nullopt;
    }
    TDeciphered deciphered = Decipher(encoded, kPasswordKeyText1, kPasswordKeyText2);
    sodium_memzero(deciphered.Plain.data(), deciphered.Plain.size());
    return ProblemOf(key, deciphered);
}

std::vector<std::string> StoredPasswordProblems(const TSrvConfig& config) {
    std::vector<std::string> problems;
    for (const std::string_view key : kSecretKeys) {
        if (auto problem = StoredPasswordProblem(config, std::string(key))) {
            problems.push_back(std::move(*problem));
        }
    }
    return problems;
}

std::string StoredPassword(const TSrvConfig& config, const std::string& key) {
    const std::string encoded = TxTools::Trim(config.GetStr(key));
    if (encoded.empty()) {
        return {};
    }
    TDeciphered deciphered = Decipher(encoded, kPasswordKeyText1, kPasswordKeyText2);
    // Unlike DecryptPassword, this throws the problem as an EMException that carries its line.
    if (const auto problem = ProblemOf(key, deciphered)) {
        throw EMException(kCipherErrorCode, *problem);
    }
    return std::move(deciphered.Plain);
}

const char* TransferPasswordKey(int transferKind) {
    // Kind 1 reads sFtpHaslo; any other value, 0 and 2 included, reads FtpHaslo.
    return transferKind == 1 ? ConfigKey::sFtpHaslo.data() : ConfigKey::FtpHaslo.data();
}

std::string BackOfficePassword(const TSrvConfig& config) {
    return StoredPassword(config, std::string(ConfigKey::HasloUzytkownika));
}
