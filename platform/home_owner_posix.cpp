/*
 * When the process runs with effective uid root and the instance home belongs to another account,
 * BecomeHomeOwner permanently switches to that account and then sets HOME, USER and LOGNAME. It
 * switches supplementary groups first, then group ids, then user ids, and checks that root cannot
 * be regained. It also records a note that HomeOwnerNote reads under noteMutex. A failed switch
 * returns a refusal text. A non-root process, a folder that cannot be read and a root-owned folder
 * all return nothing and leave the process as it is. PassHomeOwnerNoteOn exports the note, so the
 * next program's BecomeHomeOwner picks it up, clears the variable and keeps the note when that
 * program is not root.
 */
#include "platform/home_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The note handed to the window program that -setup starts in this process's place.
constexpr const char* kNoteVariable = "OSTREL_HOME_OWNER_NOTE";

// Guards note, which SetNote writes and HomeOwnerNote reads.
std::mutex noteMutex;
std::string note;

void SetNote(const std::string& text) {
    std::lock_guard lock(noteMutex);
    note = text;
}

struct TAccount {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Home;
};

std::optional<TAccount> AccountOf(uid_t uid) {
    // sysconf returns -1 when the system names no limit, and the buffer then starts at 16384
    // bytes.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int result;
    // getpwuid_r answers ERANGE while the buffer is too small, so the buffer doubles, 16384 to
    // 32768 and so on, until the entry fits.
    while ((result = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    // A result of 0 with found still null means the uid has no account entry.
    if (result != 0 || found == nullptr) {
        return std::nullopt;
    }
    // pw_name and pw_dir point into buffer; building the std::string members copies them before
    // buffer is freed.
    return TAccount{entry.pw_name, entry.pw_uid, entry.pw_gid, entry.pw_dir};
}

// The cause is followed by a fixed Polish instruction to rerun the command through sudo -u with
// sudoUser, as the folder's owner.
std::string Refusal(const std::string& cause, const std::string& sudoUser) {
    return cause +
           "; root nie pracuje w katalogu innego użytkownika. Uruchom polecenie jako "
           "właściciel katalogu: sudo -u " +
           sudoUser + " …";
}

// Nothing that was root's may stay: real, effective and saved ids all the user's.
bool RootIsGone(const TAccount& account) {
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) {
        return false;
    }
    if (ruid != account.Uid || euid != account.Uid || suid != account.Uid || rgid != account.Gid ||
        egid != account.Gid || sgid != account.Gid) {
        return false;
    }
    // Both attempts to regain uid 0 must fail; if either succeeds, the switch is not treated as
    // done.
    return ::setuid(0) != 0 && ::seteuid(0) != 0;
}

}  // namespace

std::optional<std::string> BecomeHomeOwner(const std::string& home) {
    // The variable is removed, so it reaches no further program. A note passed to a process that
    // is still root is dropped, because that process may write its own note below.
    if (const char* passed = std::getenv(kNoteVariable)) {
        const std::string text = passed;
        ::unsetenv(kNoteVariable);
        if (::geteuid() != 0) {
            SetNote(text);
        }
    }
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    std::string folder = home;
    // Trailing slashes go but a lone "/" stays, so "/srv/inst//" becomes "/srv/inst".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    struct stat target {};
    if (folder.empty() || ::stat(folder.c_str(), &target) != 0) {
        return std::nullopt;
    }
    uid_t owner = target.st_uid;
    struct stat link {};
    // stat follows a symlink. When the target is root's but the folder is a link, the link's own
    // owner decides, so a user's link to a root-owned folder switches to that user.
    if (owner == 0 && ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        owner = link.st_uid;
    }
    // A folder owned by root keeps the process root, with no note.
    if (owner == 0) {
        return std::nullopt;
    }
    const std::optional<TAccount> account = AccountOf(owner);
    // An owner uid with no account gets a refusal whose sudo hint uses the numeric '#uid' form
    // that sudo accepts.
    if (!account) {
        return Refusal("Katalog instancji " + folder + " należy do użytkownika o numerze " +
                           std::to_string(owner) + ", który nie ma konta w tym systemie",
                       "'#" + std::to_string(owner) + "'");
    }
    // The lambda reads errno when it is called, so each call must come right after the step that
    // failed.
    const auto failed = [&](const char* step) {
        return Refusal("Nie można przejść na użytkownika " + account->Name +
                           ", właściciela katalogu instancji " + folder + " (" + step + ": " +
                           std::strerror(errno) + ")",
                       account->Name);
    };
    // initgroups needs root, so it runs first. setresgid must also come before setresuid, because
    // after the uid change the process may no longer change its groups.
    if (::initgroups(account->Name.c_str(), account->Gid) != 0) {
        return failed("initgroups");
    }
    if (::setresgid(account->Gid, account->Gid, account->Gid) != 0) {
        return failed("setresgid");
    }
    if (::setresuid(account->Uid, account->Uid, account->Uid) != 0) {
        return failed("setresuid");
    }
    if (!RootIsGone(*account)) {
        // The check sets no errno of its own; EPERM keeps the message from showing a stale error.
        errno = EPERM;
        return failed("root nadal dostępny");
    }
    // As `sudo -u USER` would give them; a user DSN is then the user's ~/.odbc.ini.
    ::setenv("HOME", account->Home.c_str(), 1);
    ::setenv("USER", account->Name.c_str(), 1);
    ::setenv("LOGNAME", account->Name.c_str(), 1);
    SetNote("Uruchomiono jako root w katalogu instancji " + folder + ", który należy do " +
            account->Name + "; program pracuje dalej jako " + account->Name + " (uid " +
            std::to_string(account->Uid) + ", gid " + std::to_string(account->Gid) + ")");
    // A successful switch also returns nothing; only a refusal returns text.
    return std::nullopt;
}

std::string HomeOwnerNote() {
    std::lock_guard lock(noteMutex);
    return note;
}

// An empty note sets no variable, so the next program gets no note.
void PassHomeOwnerNoteOn() {
    const std::string text = HomeOwnerNote();
    if (!text.empty()) {
        ::setenv(kNoteVariable, text.c_str(), 1);
    }
}
