/*
 * Implements TServiceSystem with the Service Control Manager, the HKEY_LOCAL_MACHINE registry,
 * std::filesystem and the Windows access-list functions. Each method opens only what it needs.
 * Handles are held in unique_ptr deleters, so they close on every return path. Win32 error codes
 * become text holding the system message and the number. WindowsServiceSystem hands out one shared
 * instance.
 */
#include "service/service_system.h"

#include <windows.h>

#include <accctrl.h>
#include <aclapi.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/wide_text_win32.h"

namespace {

// Lets TServiceHandle close service and manager handles on every early return in ChangeConfig.
struct TServiceHandleCloser {
    void operator()(SC_HANDLE handle) const noexcept { CloseServiceHandle(handle); }
};
using TServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, TServiceHandleCloser>;

struct TKeyCloser {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using TKey = std::unique_ptr<std::remove_pointer_t<HKEY>, TKeyCloser>;

// Frees the ACL that SetEntriesInAclW allocates.
struct TLocalFreer {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// Both keys end with a backslash so that the service name can be appended directly.
const wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
const wchar_t kEventSourcesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// For example, error 5 becomes the system's message for it followed by " (5)".
std::string ErrorText(DWORD error) {
    return std::system_category().message(static_cast<int>(error)) + " (" + std::to_string(error) +
           ")";
}

// Maps ERROR_SUCCESS to no refusal, so registry status codes can be returned directly.
std::optional<std::string> Refusal(DWORD error) {
    if (error == ERROR_SUCCESS) {
        return std::nullopt;
    }
    return ErrorText(error);
}

// Opens the service for `access`, then asks the manager for one setting.
std::optional<std::string> ChangeConfig(const std::string& service, DWORD access, DWORD level,
                                        void* info) {
    // Connect rights alone are enough for the manager; the rights the setting needs are asked for
    // on the service handle.
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return ErrorText(GetLastError());
    }
    // Declared after `manager`, so it is destroyed first and the service handle closes before the
    // manager handle.
    const TServiceHandle handle(OpenServiceW(manager.get(), Utf8ToWide(service).c_str(), access));
    if (!handle) {
        return ErrorText(GetLastError());
    }
    if (!ChangeServiceConfig2W(handle.get(), level, info)) {
        return ErrorText(GetLastError());
    }
    return std::nullopt;
}

std::optional<std::string> SetStringValue(const std::wstring& keyPath, const wchar_t* name,
                                          DWORD type, const std::wstring& value) {
    HKEY raw = nullptr;
    // Creates the key when it is missing (for example a new Parameters key) or opens the existing
    // one.
    const LSTATUS created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                            KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (created != ERROR_SUCCESS) {
        return ErrorText(static_cast<DWORD>(created));
    }
    const TKey key(raw);
    // The size counts the terminating null: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    return Refusal(static_cast<DWORD>(
        RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))));
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    // Starts at the largest possible SID size, then shrinks to the size the call reports.
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    // An empty vector means failure; Protect treats it as an unknown account.
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        return {};
    }
    sid.resize(size);
    return sid;
}

std::vector<BYTE> AccountSid(const std::string& account) {
    // The two fixed accounts come from well-known SID types, so no lookup by name is done for
    // them.
    if (account == "SYSTEM") {
        return WellKnownSid(WinLocalSystemSid);
    }
    if (account == "Administrators") {
        return WellKnownSid(WinBuiltinAdministratorsSid);
    }
    // Every other account, such as "NT SERVICE\NAME", is resolved by name; the domain buffer is
    // required by the call but its contents are not used.
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD sidSize = static_cast<DWORD>(sid.size());
    wchar_t domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (!LookupAccountNameW(nullptr, Utf8ToWide(account).c_str(), sid.data(), &sidSize, domain,
                            &domainSize, &use)) {
        return {};
    }
    sid.resize(sidSize);
    return sid;
}

// Modify grants read, write, execute and delete but not the change-permission or take-ownership
// rights included in FILE_ALL_ACCESS.
DWORD FileRights(TAccessRight right) {
    switch (right) {
        case TAccessRight::FullControl:
            return FILE_ALL_ACCESS;
        case TAccessRight::Modify:
            return FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
        case TAccessRight::Read:
            break;
    }
    // Read lands here, and so does any value the switch does not name.
    return FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
}

class TWindowsServiceSystem final : public TServiceSystem {
public:
    std::optional<std::string> SetRecovery(const std::string& service,
                                           const TRecoveryActions& actions) override {
        // Builds RestartCount restart actions, each with its delay in milliseconds. With kRecovery
        // this gives two restarts of 60000 ms, followed by one SC_ACTION_NONE that the manager
        // applies to the third and later failures.
        std::vector<SC_ACTION> steps(
            static_cast<size_t>(actions.RestartCount),
            SC_ACTION{SC_ACTION_RESTART, static_cast<DWORD>(actions.RestartDelaySeconds) * 1000});
        steps.push_back(SC_ACTION{SC_ACTION_NONE, 0});
        SERVICE_FAILURE_ACTIONSW info{};
        // The reset period is in seconds, while the action delays above are in milliseconds.
        info.dwResetPeriod = static_cast<DWORD>(actions.ResetPeriodSeconds);
        info.cActions = static_cast<DWORD>(steps.size());
        info.lpsaActions = steps.data();
        // A restart action needs the right to start the service.
        return ChangeConfig(service, SERVICE_CHANGE_CONFIG | SERVICE_START,
                            SERVICE_CONFIG_FAILURE_ACTIONS, &info);
    }

    std::optional<std::string> SetDelayedAutoStart(const std::string& service) override {
        // TRUE turns delayed automatic start on.
        SERVICE_DELAYED_AUTO_START_INFO info{TRUE};
        return ChangeConfig(service, SERVICE_CHANGE_CONFIG, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                            &info);
    }

    std::optional<std::string> SetUnrestrictedSid(const std::string& service) override {
        // ApplyServiceSettings requests this before Protect grants rights to the service's "NT
        // SERVICE" account.
        SERVICE_SID_INFO info{SERVICE_SID_TYPE_UNRESTRICTED};
        return ChangeConfig(service, SERVICE_CHANGE_CONFIG, SERVICE_CONFIG_SERVICE_SID_INFO, &info);
    }

    std::optional<std::string> RecordHome(const std::string& service,
                                          const std::string& home) override {
        // Writes to Services\<service>\Parameters, which SetStringValue creates if it is missing.
        return SetStringValue(kServicesKey + Utf8ToWide(service) + L"\\Parameters", L"Home", REG_SZ,
                              Utf8ToWide(home));
    }

    bool FolderExists(const std::string& path) override {
        std::error_code error;
        // The error_code overload makes a failed query return false instead of throwing; the same
        // holds in FileExists.
        return std::filesystem::is_directory(Utf8Path(path), error);
    }

    bool FileExists(const std::string& path) override {
        std::error_code error;
        return std::filesystem::is_regular_file(Utf8Path(path), error);
    }

    std::optional<std::string> CreateFolder(const std::string& path) override {
        std::error_code error;
        // Creates missing parent folders too; a folder that already exists is not an error.
        std::filesystem::create_directories(Utf8Path(path), error);
        if (error) {
            return error.message();
        }
        return std::nullopt;
    }

    std::optional<std::string> Protect(const std::string& path,
                                       const std::vector<TAccessRule>& rules) override {
        // Decided once, before the loop, so all entries share the same inheritance.
        const bool folder = FolderExists(path);
        std::vector<std::vector<BYTE>> sids;
        std::vector<EXPLICIT_ACCESSW> entries;
        std::string unknown;
        // Entries point into the byte buffers kept in `sids`, so `sids` must outlive
        // SetEntriesInAclW; reserving keeps the outer vector from reallocating while those
        // pointers are taken.
        sids.reserve(rules.size());
        for (const TAccessRule& rule : rules) {
            sids.push_back(AccountSid(rule.Account));
            // An account that cannot be resolved is skipped and named in `unknown`. For example,
            // if "NT SERVICE\X" fails, SYSTEM and Administrators are still applied.
            if (sids.back().empty()) {
                unknown += (unknown.empty() ? "" : ", ") + rule.Account;
                continue;
            }
            EXPLICIT_ACCESSW entry{};
            entry.grfAccessPermissions = FileRights(rule.Right);
            // SET_ACCESS gives each trustee exactly these rights, replacing any it held before.
            entry.grfAccessMode = SET_ACCESS;
            // A folder's entries pass down to its subfolders and files; a file's entries pass down
            // to nothing.
            entry.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
            entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
            entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids.back().data());
            entries.push_back(entry);
        }
        PACL raw = nullptr;
        // With no old ACL given, the new list contains only these entries.
        const DWORD made =
            SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &raw);
        if (made != ERROR_SUCCESS) {
            return ErrorText(made);
        }
        const std::unique_ptr<ACL, TLocalFreer> acl(raw);
        std::wstring widePath = Utf8ToWide(path);
        const DWORD set =
            SetNamedSecurityInfoW(widePath.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl.get(), nullptr);
        if (set != ERROR_SUCCESS) {
            return ErrorText(set);
        }
        // Reported only after the list was applied, so this warning means a partial list is in
        // place.
        if (!unknown.empty()) {
            return "nieznane konto: " + unknown + " (pominięte)";
        }
        return std::nullopt;
    }

    std::optional<std::string> AddEventSource(const std::string& service,
                                              const std::string& messageFile) override {
        const std::wstring key = kEventSourcesKey + Utf8ToWide(service);
        std::wstring file = Utf8ToWide(messageFile);
        // Stores the message file with backslashes: "C:/a/b.exe" becomes "C:\a\b.exe".
        std::replace(file.begin(), file.end(), L'/', L'\\');
        if (auto refusal = SetStringValue(key, L"EventMessageFile", REG_EXPAND_SZ, file)) {
            return refusal;
        }
        HKEY raw = nullptr;
        // The key is opened again because SetStringValue closed its handle; by this point the key
        // exists.
        const LSTATUS opened =
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &raw);
        if (opened != ERROR_SUCCESS) {
            return ErrorText(static_cast<DWORD>(opened));
        }
        const TKey handle(raw);
        // Declares error, warning and information as the event types this source writes.
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        return Refusal(static_cast<DWORD>(
            RegSetValueExW(handle.get(), L"TypesSupported", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&types), sizeof types)));
    }

    std::optional<std::string> RemoveEventSource(const std::string& service) override {
        const std::wstring key = kEventSourcesKey + Utf8ToWide(service);
        const LSTATUS deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
        // A missing key counts as removed, so a repeated uninstall gives no warning.
        if (deleted == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        return Refusal(static_cast<DWORD>(deleted));
    }
};

}  // namespace

TServiceSystem& WindowsServiceSystem() {
    // A function-local static, built on the first call and returned by every call after it.
    static TWindowsServiceSystem system;
    return system;
}
