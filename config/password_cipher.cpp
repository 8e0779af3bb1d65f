#include "config/password_cipher.h"

#include <sodium.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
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
    ~TWipedKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

[[noreturn]] void ThrowKeyError(const std::string& path, const std::string& action, int error) {
    throw EMException(kCipherErrorCode, "Błąd pliku klucza " + path,
                      action + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

void InitSodium() {
    if (sodium_init() < 0) {
        throw EMException(kCipherErrorCode, "Błąd szyfrowania", "Nie można zainicjować libsodium");
    }
}

std::string KeyFilePath() {
    return InstanceHome() + kPasswordKeyFileName;
}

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

// Reads the key file; nothing when it does not exist.
std::optional<TKey> ReadKeyFile(const std::string& path) {
    std::string problem;
    TFd fd(OpenRegularFile(path, TFileAccess::Read, problem));
    if (fd.Get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw EMException(kCipherErrorCode, "Błąd pliku klucza " + path,
                          "Nie można otworzyć: " + problem);
    }
    TKey key{};
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t got = ::read(fd.Get(), key.data() + done, key.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            sodium_memzero(key.data(), key.size());
            ThrowKeyError(path, "Plik klucza jest uszkodzony", got < 0 ? errno : 0);
        }
        done += static_cast<std::size_t>(got);
    }
    unsigned char extra = 0;
    if (::read(fd.Get(), &extra, 1) != 0) {
        sodium_memzero(key.data(), key.size());
        ThrowKeyError(path, "Plik klucza jest uszkodzony", 0);
    }
    return key;
}

// Creates the key file with random content unless another process was first;
// the rename publishes a complete file or fails when the name exists.
void CreateKeyFile(const std::string& path) {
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
        const int error = errno;
        if (!written) {
            RemoveFile(temporary);
            ThrowKeyError(path, "Nie można zapisać", error);
        }
    }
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
    const std::string context = keyText1 + '\0' + keyText2;
    crypto_generichash(key.data(), key.size(),
                       reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                       fileKey.data(), fileKey.size());
}

}  // namespace

std::string EncryptPassword(const std::string& plain, const std::string& keyText1,
                            const std::string& keyText2) {
    const std::string text = TxTools::Trim(plain);
    if (text.empty()) {
        return {};
    }
    InitSodium();
    const std::string path = KeyFilePath();
    std::optional<TKey> fileKey = ReadKeyFile(path);
    if (!fileKey) {
        CreateKeyFile(path);
        fileKey = ReadKeyFile(path);
        if (!fileKey) {
            ThrowKeyError(path, "Plik klucza zniknął", 0);
        }
    }
    TWipedKey key;
    DeriveKey(*fileKey, keyText1, keyText2, key.Bytes);
    sodium_memzero(fileKey->data(), fileKey->size());

    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   text.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(text.data()), text.size(), nonce,
                          key.Bytes.data());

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
    try {
        InitSodium();
        std::vector<unsigned char> box(encoded.size());
        std::size_t boxLength = 0;
        if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr,
                              &boxLength, nullptr, kBase64Variant) != 0 ||
            boxLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
            return {};
        }
        std::optional<TKey> fileKey = ReadKeyFile(KeyFilePath());
        if (!fileKey) {
            return {};
        }
        TWipedKey key;
        DeriveKey(*fileKey, keyText1, keyText2, key.Bytes);
        sodium_memzero(fileKey->data(), fileKey->size());

        const std::size_t cipherLength = boxLength - crypto_secretbox_NONCEBYTES;
        std::string plain(cipherLength - crypto_secretbox_MACBYTES, '\0');
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                       box.data() + crypto_secretbox_NONCEBYTES, cipherLength,
                                       box.data(), key.Bytes.data()) != 0) {
            return {};
        }
        return TxTools::Trim(plain);
    } catch (const EMException&) {
        return {};
    }
}

std::string BackOfficePassword(TSrvConfig& config) {
    return DecryptPassword(config.GetStr("HasloUzytkownika"), kPasswordKeyText1, kPasswordKeyText2);
}
