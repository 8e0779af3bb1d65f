#include "service/service_registration.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/exe_directory.h"
#include "platform/wide_text_win32.h"
#include "service/command_line.h"
#include "service/exit_status.h"

namespace {

struct TServiceHandleCloser {
    void operator()(SC_HANDLE handle) const noexcept { CloseServiceHandle(handle); }
};
using TServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, TServiceHandleCloser>;

// How long -uninstall waits for a running service to stop: the worker ends its
// current step first, which may be an upload.
constexpr auto kStopWaitLimit = std::chrono::minutes(5);
constexpr auto kStopPollInterval = std::chrono::milliseconds(250);

std::string SystemErrorText(DWORD error) {
    return std::system_category().message(static_cast<int>(error)) + " (" + std::to_string(error) +
           ")";
}

// One line for a failed call to the manager, with the status it means.
int ReportFailure(std::ostream& err, DWORD error, const std::string& serviceName,
                  const std::string& action, const std::string& instanceName) {
    const std::string n = instanceName.empty() ? "" : " -n=" + instanceName;
    switch (error) {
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
    if (const auto problem = RegistrationProblem(instance, options.Home)) {
        err << *problem << '\n';
        return kExitUsage;
    }
    const std::string serviceName = ServiceNameOf(instance);
    const std::string commandLine = ServiceCommandLineOf(ExePath(), instance, options.Home);

    const TServiceHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        return ReportFailure(err, GetLastError(), serviceName, "rejestracja", instance);
    }
    const TServiceHandle service(CreateServiceW(
        manager.get(), Utf8ToWide(serviceName).c_str(),
        Utf8ToWide(ServiceDisplayNameOf(instance)).c_str(), SERVICE_CHANGE_CONFIG,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        Utf8ToWide(commandLine).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
        return ReportFailure(err, GetLastError(), serviceName, "rejestracja", instance);
    }
    std::wstring description = Utf8ToWide(ServiceDescriptionOf(instance));
    SERVICE_DESCRIPTIONW describe{description.data()};
    // The description is only shown; the service works without it.
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &describe);

    const std::string n = instance.empty() ? "" : " -n=" + instance;
    out << "Zarejestrowano usługę " << serviceName << " (\"" << ServiceDisplayNameOf(instance)
        << "\"), uruchamianą automatycznie z konta LocalSystem: " << commandLine << "\n"
        << "Konfiguracja: OstrelService -config" << n << " KLUCZ=WARTOŚĆ ...; start: sc start "
        << serviceName << ".\n";
    return kExitAllSent;
}

int RunUninstallCommand(const TCommandLineOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& instance = options.InstanceName;
    if (const auto problem = InstanceNameProblem(instance)) {
        err << *problem << '\n';
        return kExitUsage;
    }
    const std::string serviceName = ServiceNameOf(instance);
    const TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return ReportFailure(err, GetLastError(), serviceName, "usunięcie", instance);
    }
    const TServiceHandle service(OpenServiceW(manager.get(), Utf8ToWide(serviceName).c_str(),
                                              SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        return ReportFailure(err, GetLastError(), serviceName, "usunięcie", instance);
    }
    SERVICE_STATUS status{};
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
    out << "Usunięto usługę " << serviceName << ".\n";
    return kExitAllSent;
}
