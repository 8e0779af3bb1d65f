/*
 * Win32 versions of the platform file operations: each UTF-8 path is turned into a wide string,
 * and each Win32 error becomes an errno through Failed and ErrnoOf. DescriptorOf turns a HANDLE
 * into a C library descriptor and takes over the handle, closing it when that fails.
 * OpenRegularFile opens first and then judges the handle itself: its file type, reparse point,
 * folder attribute and link count. Private files get a security descriptor that allows only SYSTEM
 * and the Administrators. IsPrivateFile reads a file's DACL and accepts allow entries only for
 * those two and the process's user. SyncDirectoryOf and LimitFileMode do nothing, and SyncFolder
 * only checks that the folder exists.
 */
#include "platform/file_system.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shlwapi.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/wide_text_win32.h"

namespace {

// Codes not listed become EIO. Example: ERROR_SHARING_VIOLATION becomes EACCES.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return EINVAL;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOSYS;
        default:
            return EIO;
    }
}

// Returns false, so `ok || Failed()` both yields the result and sets errno. It must run right
// after the failing call, before another call overwrites GetLastError.
bool Failed() {
    errno = ErrnoOf(GetLastError());
    return false;
}

// Frees memory handed out by ConvertStringSecurityDescriptorToSecurityDescriptorW and
// GetNamedSecurityInfoW, both of which are released with LocalFree.
struct TLocalFree {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// Full control for SYSTEM and the Administrators group, nothing inherited.
std::unique_ptr<void, TLocalFree> PrivateSecurityDescriptor() {
    // On failure null is returned and GetLastError keeps the reason, which the caller's Failed
    // reads.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    return std::unique_ptr<void, TLocalFree>(descriptor);
}

// On success the descriptor owns the handle, and _close releases it. On failure the handle is
// closed here, so the caller never has to close it. _O_BINARY is always added.
int DescriptorOf(HANDLE handle, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

// Other openers may still read, write, delete or rename the file while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

int OpenRegularFile(const std::string& path, TFileAccess access, std::string& problem,
                    unsigned /*createMode*/) {
    problem.clear();
    // Read uses OPEN_EXISTING and never creates; Write and Append use OPEN_ALWAYS and create.
    // createMode has no meaning here.
    const bool readOnly = access == TFileAccess::Read;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it leads to.
    const HANDLE handle = CreateFileW(
        Utf8ToWide(path).c_str(), readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, kShareAll,
        nullptr, readOnly ? OPEN_EXISTING : OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        problem = std::strerror(errno);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const char* kind = nullptr;
    int error = EINVAL;
    // Character devices and pipes are not FILE_TYPE_DISK, so they are refused before their file
    // information is read.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        kind = "urządzenie";
    } else if (!GetFileInformationByHandle(handle, &info)) {
        Failed();
        error = errno;
        problem = std::strerror(error);
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        kind = "dowiązanie symboliczne";
        error = ELOOP;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = "katalog";
    } else if (info.nNumberOfLinks > 1) {
        problem = "plik ma więcej niż jedną nazwę (dowiązań twardych: " +
                  std::to_string(info.nNumberOfLinks) +
                  "), więc może być plikiem kogoś innego; nie otwarto go";
        error = EMLINK;
    } else {
        // The only path that returns a descriptor. With _O_APPEND, the C library moves each write
        // to the end of the file.
        return DescriptorOf(handle, (readOnly ? _O_RDONLY : _O_RDWR) |
                                        (access == TFileAccess::Append ? _O_APPEND : 0));
    }
    // Every refusal closes the handle. When `kind` is set its text is built; otherwise `problem`
    // was set in its branch.
    CloseHandle(handle);
    if (kind != nullptr) {
        problem = std::string("to ") + kind + ", a nie zwykły plik; nie otwarto go";
    }
    errno = error;
    return -1;
}

std::FILE* StreamOf(int fd, const char* mode) {
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return stream;
}

// GetFileAttributesW gives a link's own attributes, so a junction or symbolic link to a folder
// shows the reparse flag and gives false.
bool IsPlainFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

int CreatePrivateTemporaryFile(std::string& path) {
    // The descriptor is freed by LocalFree on return. `attributes` points into it, so it is only
    // used within this call.
    const auto descriptor = PrivateSecurityDescriptor();
    if (!descriptor) {
        Failed();
        return -1;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // Six of these 36 characters, drawn fresh on each of up to 100 attempts. `sizeof kLetters - 1`
    // leaves out the terminating zero.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = path + ".";
        for (int i = 0; i < 6; ++i) {
            candidate += kLetters[random() % (sizeof kLetters - 1)];
        }
        const HANDLE handle =
            CreateFileW(Utf8ToWide(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                        &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // `path` changes only on success.
            path = candidate;
            return DescriptorOf(handle, _O_RDWR);
        }
        // Only a taken name is worth another attempt; any other error ends the loop.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    // After 100 taken names the last error is ERROR_FILE_EXISTS, which becomes EEXIST.
    Failed();
    return -1;
}

int SyncFileDescriptor(int fd) {
    // Returns 0 or -1, as fsync does.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
        Failed();
        return -1;
    }
    return 0;
}

bool PathExists(const std::string& path) {
    // The link itself is looked at, so a link that leads nowhere still counts.
    return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PathLeadsSomewhere(const std::string& path) {
    // Opening with no access right follows links and works for folders too.
    const HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

bool FileModifiedAt(const std::string& path, std::time_t& modified) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    // 100-nanosecond steps since 1601-01-01.
    constexpr unsigned long long kStepsTo1970 = 116444736000000000ULL;
    // The two 32-bit halves form one 64-bit count. Dividing by 10^7 turns the steps into seconds,
    // so a count equal to kStepsTo1970 gives 0.
    const unsigned long long steps =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    modified = static_cast<std::time_t>((steps - kStepsTo1970) / 10000000ULL);
    return true;
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(Utf8ToWide(path).c_str()) || Failed();
}

bool IsRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    // Besides folders and reparse points, devices are refused. Other attributes, such as read-only
    // or hidden, still count as a normal file.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    struct TFindCloser {
        void operator()(HANDLE handle) const noexcept { FindClose(handle); }
    };
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (pattern.back() != '/' && pattern.back() != '\\') {
        pattern += '/';
    }
    WIN32_FIND_DATAW found{};
    const HANDLE handle = FindFirstFileW(Utf8ToWide(pattern + "*").c_str(), &found);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failed();
    }
    std::unique_ptr<void, TFindCloser> search(handle);
    names.clear();
    do {
        const std::string name = WideToUtf8(found.cFileName);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileW(handle, &found));
    // The loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES means the end was
    // reached. Failed reads the error before `search` closes the handle.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        return Failed();
    }
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    // MoveFileW fails when the target exists, and that error becomes EEXIST.
    return MoveFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str()) || Failed();
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move reached the disk.
    return MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           Failed();
}

bool LinkFile(const std::string& existing, const std::string& newName) {
    // CreateHardLinkW takes the new name first and the existing file second.
    return CreateHardLinkW(Utf8ToWide(newName).c_str(), Utf8ToWide(existing).c_str(), nullptr) ||
           Failed();
}

// Nothing to do: RenameReplacing already writes through.
void SyncDirectoryOf(const std::string& /*path*/) {}

int CreateNewFile(const std::string& path, unsigned /*mode*/) {
    // CREATE_NEW fails on any name that is taken, a symbolic link included.
    const HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return -1;
    }
    return DescriptorOf(handle, _O_WRONLY);
}

bool SyncFile(const std::string& path) {
    // FlushFileBuffers needs write access.
    const HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failed();
    }
    // errno is set by Failed before CloseHandle, so closing cannot replace the reason.
    const bool flushed = FlushFileBuffers(handle) || Failed();
    CloseHandle(handle);
    return flushed;
}

// NTFS writes a folder's entries with the rename; only the folder's presence is checked.
bool SyncFolder(const std::string& path) {
    // "" means the current folder. The folder is not opened.
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path.empty() ? "." : path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Failed();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool MatchesFileMask(const std::string& mask, const std::string& name) {
    return PathMatchSpecW(Utf8ToWide(name).c_str(), Utf8ToWide(mask).c_str());
}

namespace {

// The SID of the user the process runs as.
std::vector<unsigned char> ProcessUserSid() {
    // An empty vector on any failure. IsPrivateFile then accepts only SYSTEM and the
    // Administrators.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // This call only asks for the size needed, so its failure is expected.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!got) {
        return {};
    }
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* first = static_cast<unsigned char*>(sid);
    // The SID's bytes are copied, since `sid` points into `buffer`, which ends here.
    return std::vector<unsigned char>(first, first + GetLengthSid(sid));
}

}  // namespace

// Wine keeps no ACL of its own on the Unix file system: it shows the file's mode as
// entries for SYSTEM and the user. Any entry for another account (Everyone, Users)
// means the file is readable by others.
bool IsPrivateFile(const std::string& path) {
    // `acl` points into `raw`, which the unique_ptr frees.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetNamedSecurityInfoW(Utf8ToWide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &acl, nullptr, &raw) != ERROR_SUCCESS) {
        return false;
    }
    const std::unique_ptr<void, TLocalFree> descriptor(raw);
    // A null DACL gives everyone access, and an empty one gives no one access; both count as not
    // private.
    if (acl == nullptr || acl->AceCount == 0) {
        return false;
    }
    std::vector<unsigned char> user = ProcessUserSid();
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) {
            return false;
        }
        // Only allow entries matter; deny entries and other types are skipped.
        if (static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        // The SID starts at SidStart inside the entry, so its address is the SID.
        const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        const bool allowed = IsWellKnownSid(sid, WinLocalSystemSid) ||
                             IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                             (!user.empty() && EqualSid(sid, user.data()));
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// No mode bits to limit, so this always succeeds.
bool LimitFileMode(const std::string&, unsigned) {
    return true;
}
