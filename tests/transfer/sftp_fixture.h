/*
 * Gives each SFTP test a fresh temporary instance home, so the module finds its Keys folder and
 * known_hosts there, and a second temporary folder for the local files it uploads. Connection
 * settings are built from a test SSH server. InstallKey must run before any key login, because the
 * module reads the private key from Keys.
 */
#pragma once
// A key folder and a local folder for the SFTP module, with the settings for a test server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exceptions.h"
#include "platform/instance_home.h"
#include "support/ssh_server.h"
#include "transfer/sftp.h"

// Truncating keeps a file reused under the same name from carrying old bytes, and binary mode
// writes CR LF exactly as given.
inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string TextOf(const std::exception& error) {
    return ExceptionText(&error);
}

class SftpTransfer : public ::testing::Test {
protected:
    // The module looks up Keys relative to the instance home, so it must point here before any
    // module call; TearDown clears it for later tests.
    void SetUp() override { SetInstanceHome(exe_.Path()); }
    void TearDown() override { SetInstanceHome(""); }

    std::string KeysFolder() const { return exe_.Path() + "/Keys"; }
    std::string KnownHosts() const { return KeysFolder() + "/known_hosts"; }
    static std::string HostName(const TTestSshServer& server) {
        return "[" + server.Host() + "]:" + std::to_string(server.Port());
    }

    TFtpSettings Settings(const TTestSshServer& server) const {
        TFtpSettings settings;
        settings.Host = server.Host();
        settings.User = server.User();
        settings.Password = server.Password();
        settings.Port = server.Port();
        settings.Folder = "./";
        settings.Timeout = 10000;
        return settings;
    }

    // Puts a new private key into Keys/Private.ssl and lets the server accept it.
    void InstallKey(TTestSshServer& server, const std::string& passphrase, TSshKeyFormat format) {
        std::filesystem::create_directories(KeysFolder());
        MakeSshKeyPair(KeysFolder() + "/Private.ssl", passphrase, format);
        server.AuthorizeKey(KeysFolder() + "/Private.ssl.pub");
    }

    // Local files go apart from exe_, so they never mix with Keys or test.txt.
    std::string Local(const std::string& name, const std::string& content) {
        const std::string path = local_.Path() + "/" + name;
        WriteFile(path, content);
        return path;
    }

    TTempFolder exe_{"ostrel-exe"};
    TTempFolder local_{"ostrel-sftp-local"};
};
