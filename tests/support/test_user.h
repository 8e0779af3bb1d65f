#pragma once
// POSIX only. An ordinary account for tests that run as root and need a home that
// belongs to somebody else: "ostreltest", created with useradd when missing (no login
// shell, no home folder of its own).

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace ostrel_test {

struct TTestUser {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Home;
};

inline std::optional<TTestUser> FindUser(const std::string& name) {
    const passwd* entry = getpwnam(name.c_str());
    if (entry == nullptr) {
        return std::nullopt;
    }
    return TTestUser{entry->pw_name, entry->pw_uid, entry->pw_gid, entry->pw_dir};
}

// The test account; nothing when it cannot be made (not root, no useradd).
inline std::optional<TTestUser> EnsureTestUser() {
    constexpr const char* kName = "ostreltest";
    // Test binaries run side by side: another may be adding the account right now.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (auto user = FindUser(kName)) {
            return user;
        }
        if (geteuid() != 0) {
            return std::nullopt;
        }
        const int status = std::system(
            "useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "
            "--user-group ostreltest >/dev/null 2>&1");
        if (status == 0) {
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return FindUser(kName);
}

}  // namespace ostrel_test
