/*
 * Tests EncryptPassword and DecryptPassword against a key file kept in the instance home. Each
 * test points the home at a fresh temporary directory, so the first encryption there creates the
 * key file. The fixture records every directory it makes and removes them all in TearDown after
 * resetting the home, which lets a test switch homes partway through. Encrypt and Decrypt use the
 * two built-in key texts, and tests that need different key texts call the library directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/password_cipher.h"
#include "platform/exceptions.h"
#include "platform/instance_home.h"

namespace {

class PasswordCipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = NewDirectory();
        SetInstanceHome(dir_.string());
    }
    void TearDown() override {
        SetInstanceHome("");
        for (const auto& dir : created_) {
            std::filesystem::remove_all(dir);
        }
    }

    // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable string passed
    // through data().
    std::filesystem::path NewDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cipher.XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        created_.push_back(pattern);
        return pattern;
    }

    static std::string Encrypt(const std::string& plain) {
        return EncryptPassword(plain, kPasswordKeyText1, kPasswordKeyText2);
    }
    static std::string Decrypt(const std::string& enciphered) {
        return DecryptPassword(enciphered, kPasswordKeyText1, kPasswordKeyText2);
    }

    std::filesystem::path dir_;
    std::vector<std::filesystem::path> created_;
};

TEST_F(PasswordCipherTest, KeyTextsHaveTheirLengths) {
    EXPECT_EQ(std::string(kPasswordKeyText1).size(), 22u);
    EXPECT_EQ(std::string(kPasswordKeyText2).size(), 7u);
}

TEST_F(PasswordCipherTest, RoundTripAndStoredForm) {
    for (const std::string& plain :
         std::vector<std::string>{"haslo", "Zażółć gęślą jaźń #1", "a", std::string(300, 'x')}) {
        const std::string enciphered = Encrypt(plain);
        EXPECT_EQ(Decrypt(enciphered), plain);
        // The stored form must sit on one configuration line, so it may hold no comment sign, CR
        // or LF, and no blank at either end where trimming would remove it.
        EXPECT_EQ(enciphered.find_first_of("#\r\n"), std::string::npos) << enciphered;
        EXPECT_NE(enciphered.front(), ' ');
        EXPECT_NE(enciphered.back(), ' ');
        if (plain.size() > 4) {
            // Only plaintexts longer than four characters are searched for, since a very short one
            // could appear in the ciphertext by chance.
            EXPECT_EQ(enciphered.find(plain), std::string::npos);
        }
        EXPECT_NE(Encrypt(plain), enciphered) << "every encryption takes a fresh nonce";
    }
    // Blanks are trimmed from the stored text before decrypting and from the plaintext before
    // encrypting, so "  haslo\t" comes back as "haslo".
    EXPECT_EQ(Decrypt("  " + Encrypt("  haslo\t") + " \r\n"), "haslo");
    // An empty or all-blank password gives an empty stored text, not a ciphertext.
    EXPECT_EQ(Encrypt(""), "");
    EXPECT_EQ(Encrypt(" \t "), "");
}

TEST_F(PasswordCipherTest, KeyFileIsCreatedOnceWithMode0600) {
    const std::filesystem::path keyFile = dir_ / kPasswordKeyFileName;
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    const std::string enciphered = Encrypt("haslo");
    ASSERT_TRUE(std::filesystem::exists(keyFile));
    struct stat info {};
    ASSERT_EQ(stat(keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The key file holds 32 raw bytes and is readable by its owner only.
    EXPECT_EQ(info.st_size, 32);

    std::ifstream in(keyFile, std::ios::binary);
    std::ostringstream key;
    key << in.rdbuf();
    // A second encryption must reuse the existing key, so the file's bytes are compared before and
    // after it.
    Encrypt("drugie");
    std::ifstream again(keyFile, std::ios::binary);
    std::ostringstream keyAgain;
    keyAgain << again.rdbuf();
    EXPECT_EQ(key.str(), keyAgain.str());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

TEST_F(PasswordCipherTest, WhatDoesNotDecryptReadsAsEmpty) {
    const std::string enciphered = Encrypt("haslo");

    std::string flipped = enciphered;
    // Replacing the middle character with another letter keeps the text's shape, but it must then
    // decrypt to nothing.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    std::string shortened = enciphered.substr(0, enciphered.size() - 4);

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"blanks", "   "},
        {"not base64", "%%%nie-base64%%%"},
        {"too short", "QUJD"},
        {"one character changed", flipped},
        {"cut", shortened},
        {"older DES-style text", "8F3A2B19C0D4E5F6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decrypt(c.text), "") << c.name;
    }
    // Both key texts take part: a replacement of the same length (22 and 7 characters) for either
    // one makes a valid text read as empty.
    EXPECT_EQ(DecryptPassword(enciphered, "inny tekst klucza 22zn", kPasswordKeyText2), "");
    EXPECT_EQ(DecryptPassword(enciphered, kPasswordKeyText1, "inny7zn"), "");
}

TEST_F(PasswordCipherTest, AnotherKeyFileDoesNotDecrypt) {
    const std::string enciphered = Encrypt("haslo");

    // In a new, empty home, decryption finds no key file and gives empty. Encryption there creates
    // a different key, which still cannot decrypt the first text.
    SetInstanceHome(NewDirectory().string());
    EXPECT_EQ(Decrypt(enciphered), "") << "no key file there";
    EXPECT_FALSE(Encrypt("inne").empty());
    EXPECT_EQ(Decrypt(enciphered), "") << "another key file";

    SetInstanceHome(dir_.string());
    EXPECT_EQ(Decrypt(enciphered), "haslo");

    // A damaged key file: decryption gives nothing, encryption is a clear error.
    std::ofstream(dir_ / kPasswordKeyFileName, std::ios::binary | std::ios::trunc) << "krotki";
    EXPECT_EQ(Decrypt(enciphered), "");
    // Unlike decryption, encryption with a key file of the wrong size throws EMException.
    EXPECT_THROW(Encrypt("haslo"), EMException);
}

}  // namespace
