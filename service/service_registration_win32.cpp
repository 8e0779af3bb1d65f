/*
 * Registers, removes and upgrades the Windows services of instances through the service control
 * manager, keeping per-service marks under the service's registry key Parameters. -install checks
 * the name and home, prepares the home and creates an auto-start service; -uninstall stops a
 * running service, waits up to five minutes, then deletes it and its settings. -msi= walks every
 * service whose name has the program's prefix and whose program file is this executable: stop
 * records UpgradeStarted and, for each service it stops, RestartAfterUpgrade; start clears both
 * and restarts the marked ones; any other action uninstalls each service not inside a recent
 * upgrade.
 */
#include "service/service_registration.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/exe_directory.h"
#include "platform/instance_home.h"
#include "platform/utf8_path.h"
#include "platform/wide_text_win32.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/service_system.h"

namespace {

struct TServiceHandleCloser {
    void operator()(SC_HANDLE handle) const noexcept { CloseServiceHandle(handle); }
};
using TServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, TServiceHandleCloser>;

// How long -uninstall waits for a running service to stop: the worker ends its
// current step first, which may be an upload.
constexpr auto kStopWaitLimit = std::chrono::minutes(5);
// Together with kStopWaitLimit this gives up to 1200 status queries before giving up.
constexpr auto kStopPollInterval = std::chrono::milliseconds(250);

std::string SystemErrorText(DWORD error) {
    return std::system_category().message(static_cast<int>(error)) + " (" + std::to_string(error) +
           ")";
}

// One line for a failed call to the manager, with the status it means.
int ReportFailure(std::ostream& err, DWORD error, const std::string& serviceName,
                  const std::string& action, const std::string& instanceName) {
    // The -n= part of the command suggested in the message, empty for the instance without a name.
    const std::string n = instanceName.empty() ? "" : " -n=" + instanceName;
    switch (error) {
        // Only a refused access maps to the not-elevated status; every other code, known or not,
        // gives the registration status.
        case ERROR_ACCESS_DENIED:
            err << "Brak uprawnień administratora: " << action << " usługi " << serviceName
                << " wymaga wiersza poleceń uruchomionego jako administrator.\n";
            return kExitNotElevated;
        case ERROR_SERVICE_EXISTS:
            err << "Usługa " << serviceName
                << " jest już zarejestrowana; aby zarejestrować ją na nowo, najpierw "
                   "OstrelService -uninstall"
                << n << ".\n";
            return kExitServiceRegistration;
        case ERROR_DUPLICATE_SERVICE_NAME:
            err << "Inna usługa ma już nazwę wyświetlaną \"" << ServiceDisplayNameOf(instanceName)
                << "\"; usługi " << serviceName << " nie zarejestrowano.\n";
            return kExitServiceRegistration;
        case ERROR_SERVICE_DOES_NOT_EXIST:
            err << "Usługa " << serviceName << " nie jest zarejestrowana.\n";
            return kExitServiceRegistration;
        case ERROR_SERVICE_MARKED_FOR_DELETE:
            err << "Usługa " << serviceName
                << " jest już oznaczona do usunięcia; zniknie, gdy zamknięte zostaną programy, "
                   "które ją otworzyły (np. okno Usługi).\n";
            return kExitServiceRegistration;
        default:
            err << "Nie udało się: " << action << " usługi " << serviceName << ": "
                << SystemErrorText(error) << ".\n";
            return kExitServiceRegistration;
    }
}

// Returns false both on timeout and when the status cannot be queried; callers treat the two
// alike.
bool WaitUntilStopped(SC_HANDLE service) {
    const auto deadline = std::chrono::steady_clock::now() + kStopWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed)) {
            return false;
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            return true;
        }
        std::this_thread::sleep_for(kStopPollInterval);
    }
    return false;
}

}  // namespace

int RunInstallCommand(const TCommandLineOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& instance = options.InstanceName;
    // Checked before the manager is touched, so a refused name or home leaves nothing behind.
    if (const auto problem = RegistrationProblem(instance, options.Home)) {
        err << *problem << '\n';
        return kExitUsage;
    }
    const std::string serviceName = ServiceNameOf(instance);
    const std::string commandLine = ServiceCommandLineOf(ExePath(), instance, options.Home);
    std::string home = options.Home.empty() ? InstanceHome() : options.Home;
    // A trailing slash is dropped, but a home of just "/" is kept as it is.
    if (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }

    // The manager is opened before the home is prepared, so missing rights fail before any
    // directory is created.
    const TServiceHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        return ReportFailure(err, GetLastError(), serviceName, "rejestracja", instance);
    }
    if (const auto refusal = PrepareServiceHome(WindowsServiceSystem(), home)) {
        err << *refusal << '\n';
        return kExitServiceRegistration;
    }
    // SERVICE_CHANGE_CONFIG is the only access the handle needs, for the description set below;
    // with no account given the service runs as LocalSystem.
    const TServiceHandle service(CreateServiceW(
        manager.get(), Utf8ToWide(serviceName).c_str(),
        Utf8ToWide(ServiceDisplayNameOf(instance)).c_str(), SERVICE_CHANGE_CONFIG,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        Utf8ToWide(commandLine).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
        return ReportFailure(err, GetLastError(), serviceName, "rejestracja", instance);
    }
    // Kept in a named string because SERVICE_DESCRIPTIONW points into it with a non-const pointer.
    std::wstring description = Utf8ToWide(ServiceDescriptionOf(instance));
    SERVICE_DESCRIPTIONW describe{description.data()};
    // The description is only shown; the service works without it.
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &describe);
    // Writes its own messages to err; the status returned below does not depend on it.
    ApplyServiceSettings(WindowsServiceSystem(), instance, home, ExePath(), err);

    const std::string n = instance.empty() ? "" : " -n=" + instance;
    out << "Zarejestrowano usługę " << serviceName << " (\"" << ServiceDisplayNameOf(instance)
        << "\"), uruchamianą automatycznie (z opóźnieniem) z konta LocalSystem: " << commandLine
        << "\nKatalog domowy: " << home << "\n"
        << "Konfiguracja: OstrelService -config" << n << " KLUCZ=WARTOŚĆ ...; start: sc start "
        << serviceName << ".\n";
    return kExitAllSent;
}

namespace {

// Stops the service when it runs, then removes it and its Event Log source.
int UninstallService(SC_HANDLE manager, const std::string& instance, std::ostream& out,
                     std::ostream& err) {
    const std::string serviceName = ServiceNameOf(instance);
    const TServiceHandle service(OpenServiceW(manager, Utf8ToWide(serviceName).c_str(),
                                              SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        return ReportFailure(err, GetLastError(), serviceName, "usunięcie", instance);
    }
    SERVICE_STATUS status{};
    // A service that is not running or cannot take the stop now is deleted right away; after a
    // timeout it is still deleted, and the manager removes it once it stops.
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        out << "Zatrzymywanie usługi " << serviceName << "...\n";
        if (!WaitUntilStopped(service.get())) {
            err << "Usługa " << serviceName
                << " nie zatrzymała się w ciągu 5 minut; zostanie usunięta, gdy się zatrzyma.\n";
        }
    } else if (const DWORD error = GetLastError();
               error != ERROR_SERVICE_NOT_ACTIVE && error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
        return ReportFailure(err, error, serviceName, "zatrzymanie", instance);
    }
    if (!DeleteService(service.get())) {
        return ReportFailure(err, GetLastError(), serviceName, "usunięcie", instance);
    }
    RemoveServiceSettings(WindowsServiceSystem(), instance, err);
    out << "Usunięto usługę " << serviceName << ".\n";
    return kExitAllSent;
}

const wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
const wchar_t kRestartMark[] = L"RestartAfterUpgrade";
// When -msi=stop began an upgrade (seconds since 1970). The old version's removal inside
// the upgrade leaves the service alone while it is younger than kUpgradeLimit: Wine's
// installer does not tell that removal it is part of an upgrade (UPGRADINGPRODUCTCODE).
const wchar_t kUpgradeMark[] = L"UpgradeStarted";
// One hour: an UpgradeStarted mark older than this no longer keeps a service from removal.
constexpr ULONGLONG kUpgradeLimitSeconds = 60 * 60;

ULONGLONG SecondsSince1970() {
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
}

struct TKeyCloser {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using TKey = std::unique_ptr<std::remove_pointer_t<HKEY>, TKeyCloser>;

TKey OpenParameters(const std::string& serviceName, REGSAM access, bool create) {
    const std::wstring path = kServicesKey + Utf8ToWide(serviceName) + L"\\Parameters";
    HKEY raw = nullptr;
    // RegCreateKeyExW opens the key when it exists and creates it when not; any failure gives an
    // empty TKey, which callers test.
    const LSTATUS status = create
                               ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                 access, nullptr, &raw, nullptr)
                               : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &raw);
    return TKey(status == ERROR_SUCCESS ? raw : nullptr);
}

// The program file of a service's command line: the quoted first part, or up to a blank.
std::string ProgramOf(const std::wstring& commandLine) {
    std::wstring program;
    if (!commandLine.empty() && commandLine.front() == L'"') {
        // "\"C:\\p\\a.exe\" -n=X" gives C:\p\a.exe.
        program = commandLine.substr(1, commandLine.find(L'"', 1) - 1);
    } else {
        // Unquoted, "a.exe -n=X" gives a.exe, the text up to the first blank.
        program = commandLine.substr(0, commandLine.find(L' '));
    }
    return WideToUtf8(program);
}

// The instances whose services run this program's file.
std::vector<std::string> InstancesOfThisProgram(SC_HANDLE manager) {
    std::vector<std::string> instances;
    // The name with no instance is the bare prefix that every instance's service name starts with.
    const std::string prefix = ServiceNameOf("");
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    // A first call with no buffer only reports the size needed; the 4096 extra bytes leave room
    // for services added before the second call.
    EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr,
                          0, &needed, &count, &resume, nullptr);
    std::vector<BYTE> buffer(needed + 4096);
    resume = 0;
    if (!EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                               buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                               &resume, nullptr)) {
        return instances;
    }
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const std::string name = WideToUtf8(entries[i].lpServiceName);
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const TServiceHandle service(
            OpenServiceW(manager, entries[i].lpServiceName, SERVICE_QUERY_CONFIG));
        if (!service) {
            continue;
        }
        DWORD size = 0;
        // A first call with no buffer gets the size; a size of 0 means the query failed and the
        // service is skipped.
        QueryServiceConfigW(service.get(), nullptr, 0, &size);
        std::vector<BYTE> config(size);
        auto* info = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
        if (size == 0 || !QueryServiceConfigW(service.get(), info, size, &size)) {
            continue;
        }
        std::error_code error;
        // equivalent compares the files themselves, so different spellings of one path match; the
        // error_code keeps a missing file from throwing and counts as no match.
        if (std::filesystem::equivalent(Utf8Path(ProgramOf(info->lpBinaryPathName)),
                                        Utf8Path(ExePath()), error)) {
            instances.push_back(name.substr(prefix.size()));
        }
    }
    return instances;
}

bool SetMark(HKEY parameters, const wchar_t* name, ULONGLONG value) {
    return RegSetValueExW(parameters, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

std::optional<ULONGLONG> Mark(HKEY parameters, const wchar_t* name) {
    ULONGLONG value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(parameters, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_QWORD) {
        // An absent value and one of another type both count as no mark.
        return std::nullopt;
    }
    return value;
}

// Marks the service as being upgraded; when it runs, stops it and marks it for -msi=start.
bool StopForUpgrade(SC_HANDLE manager, const std::string& instance, std::ostream& out,
                    std::ostream& err) {
    const std::string serviceName = ServiceNameOf(instance);
    const TKey parameters = OpenParameters(serviceName, KEY_SET_VALUE, true);
    // UpgradeStarted is written before the stop, even for a service that is not running, so the
    // removal inside the upgrade leaves every service of this program alone; a failed write only
    // warns.
    if (!parameters || !SetMark(parameters.get(), kUpgradeMark, SecondsSince1970())) {
        err << "WARNING: usługa " << serviceName
            << ": nie zapisano w rejestrze początku aktualizacji.\n";
    }
    const TServiceHandle service(OpenServiceW(manager, Utf8ToWide(serviceName).c_str(),
                                              SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        ReportFailure(err, GetLastError(), serviceName, "zatrzymanie", instance);
        return false;
    }
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_NOT_ACTIVE) {
            // A service that was not running gets no restart mark, so -msi=start leaves it
            // stopped.
            return true;
        }
        ReportFailure(err, error, serviceName, "zatrzymanie", instance);
        return false;
    }
    // The restart mark is written only once the manager has accepted the stop.
    if (!parameters || !SetMark(parameters.get(), kRestartMark, 1)) {
        err << "WARNING: usługa " << serviceName
            << " nie zostanie uruchomiona ponownie po aktualizacji (brak zapisu w rejestrze).\n";
    }
    out << "Zatrzymywanie usługi " << serviceName << "...\n";
    // After a timeout the restart mark stays, so -msi=start still starts the service.
    if (!WaitUntilStopped(service.get())) {
        err << "Usługa " << serviceName << " nie zatrzymała się w ciągu 5 minut.\n";
        return false;
    }
    return true;
}

// Ends the upgrade of the service: starts it again when StopForUpgrade stopped it.
bool StartAfterUpgrade(SC_HANDLE manager, const std::string& instance, std::ostream& out,
                       std::ostream& err) {
    const std::string serviceName = ServiceNameOf(instance);
    const TKey parameters = OpenParameters(serviceName, KEY_QUERY_VALUE | KEY_SET_VALUE, false);
    if (!parameters) {
        // No Parameters key means no mark was ever written and there is nothing to do.
        return true;
    }
    // UpgradeStarted is removed whether or not the service is restarted, which ends its protection
    // from removal.
    RegDeleteValueW(parameters.get(), kUpgradeMark);
    if (!Mark(parameters.get(), kRestartMark)) {
        return true;
    }
    // The mark is cleared before the start, so a failed start is not tried again by a later
    // -msi=start.
    RegDeleteValueW(parameters.get(), kRestartMark);
    const TServiceHandle service(
        OpenServiceW(manager, Utf8ToWide(serviceName).c_str(), SERVICE_START));
    if (!service || !StartServiceW(service.get(), 0, nullptr)) {
        ReportFailure(err, GetLastError(), serviceName, "uruchomienie", instance);
        return false;
    }
    out << "Uruchomiono usługę " << serviceName << ".\n";
    return true;
}

// Inside an upgrade that -msi=stop began less than an hour ago.
bool BeingUpgraded(const std::string& instance) {
    const TKey parameters = OpenParameters(ServiceNameOf(instance), KEY_QUERY_VALUE, false);
    const auto started = parameters ? Mark(parameters.get(), kUpgradeMark) : std::nullopt;
    const ULONGLONG now = SecondsSince1970();
    // The started <= now test keeps the unsigned subtraction from wrapping when the clock is
    // behind the mark. With a mark of 1000, a now of 4599 gives 3599 and counts as upgrading; 4600
    // no longer does.
    return started && *started <= now && now - *started < kUpgradeLimitSeconds;
}

}  // namespace

int RunUninstallCommand(const TCommandLineOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& instance = options.InstanceName;
    // Only the general name rules apply here; removal needs no command line to be built.
    if (const auto problem = InstanceNameProblem(instance)) {
        err << *problem << '\n';
        return kExitUsage;
    }
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return ReportFailure(err, GetLastError(), ServiceNameOf(instance), "usunięcie", instance);
    }
    return UninstallService(manager.get(), instance, out, err);
}

int RunMsiCommand(const TCommandLineOptions& options, std::ostream& out, std::ostream& err) {
    const TServiceHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        // "*" stands for every instance in the message.
        return ReportFailure(err, GetLastError(), ServiceNameOf("*"), "obsługa", "");
    }
    int status = kExitAllSent;
    for (const std::string& instance : InstancesOfThisProgram(manager.get())) {
        bool done = true;
        // Any action other than stop and start goes to removal; a failure on one service sets the
        // status but the loop goes on with the rest.
        if (options.MsiAction == "stop") {
            done = StopForUpgrade(manager.get(), instance, out, err);
        } else if (options.MsiAction == "start") {
            done = StartAfterUpgrade(manager.get(), instance, out, err);
        } else if (BeingUpgraded(instance)) {
            out << "Usługa " << ServiceNameOf(instance) << " zostaje: trwa aktualizacja.\n";
        } else {
            done = UninstallService(manager.get(), instance, out, err) == kExitAllSent;
        }
        if (!done) {
            status = kExitServiceRegistration;
        }
    }
    return status;
}

std::optional<std::string> RecordedHome(const std::string& instanceName) {
    if (InstanceNameProblem(instanceName)) {
        return std::nullopt;
    }
    const TKey parameters = OpenParameters(ServiceNameOf(instanceName), KEY_QUERY_VALUE, false);
    if (!parameters) {
        return std::nullopt;
    }
    wchar_t home[MAX_PATH * 2] = {};
    // One wchar_t is held back, so the buffer keeps its zero terminator even when the stored value
    // has none.
    DWORD size = sizeof home - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(parameters.get(), L"Home", nullptr, &type, reinterpret_cast<BYTE*>(home),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ || home[0] == L'\0') {
        return std::nullopt;
    }
    return WideToUtf8(home);
}
