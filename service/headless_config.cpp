/*
 * Runs the -config and -test commands without the window, writing their results to the given
 * stream and returning an exit status. Both check the instance name first, then read the instance
 * configuration over the service defaults and stop with kExitNotConfigured when the file is
 * refused. -config without values prints every parameter, masking secrets and marking values that
 * come only from the defaults; with KEY=VALUE arguments it applies each one, checks the whole
 * configuration and writes it only when no step reported a problem. -test reads the stored
 * passwords and runs one connection test, logging to the instance log.
 */
#include "service/headless_config.h"

#include <filesystem>
#include <istream>
#include <ostream>

#include "config/config_check.h"
#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "log/srv_log.h"
#include "platform/exceptions.h"
#include "platform/utf8_path.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "transfer/connection_test.h"

namespace {

// The instance's configuration with the service defaults under it.
TSrvConfig ReadInstanceConfig(const std::string& instance, TLogSink* log) {
    TSrvConfig config;
    config.SetFileName(ConfigFileName(instance));
    // The defaults are set before Read, so values from the file replace them and keys missing from
    // the file keep their defaults.
    config.SetServiceDefaults();
    config.Read(log);
    return config;
}

std::string ShownValue(TSrvConfig& config, const std::string& key) {
    const std::string value = config.GetStr(key);
    // Non-secret values and empty secrets are shown as they are, so an unset password stays
    // visibly empty.
    if (!IsSecretKey(key) || value.empty()) {
        return value;
    }
    // A stored password that cannot be read is still masked, with the reason added as a "#" note
    // on the same line.
    if (const auto problem = StoredPasswordProblem(config, key)) {
        return std::string(kSecretMask) + "  # " + *problem;
    }
    return kSecretMask;
}

void PrintConfiguration(TSrvConfig& config, const std::string& instance, std::ostream& out) {
    // A second read without the defaults tells which keys the file itself holds; when the file
    // does not exist, no key is marked as a default.
    TSrvConfig fromFile;
    fromFile.SetFileName(ConfigFileName(instance));
    std::error_code error;
    const bool fileExists = std::filesystem::exists(Utf8Path(fromFile.FilePath()), error);
    fromFile.Read();
    out << "# " << config.FilePath() << (fileExists ? "" : " (brak pliku: wartości domyślne)")
        << '\n';
    out << "NazwaPolaczenia=" << config.NazwaPolaczenia << '\n';
    out << "Uzytkownik=" << config.Uzytkownik << '\n';
    out << "LogLevel=" << config.LogLevel << '\n';
    for (const auto& [key, value] : config.Parameters) {
        out << key << '=' << ShownValue(config, key);
        if (fileExists && !fromFile.Parameters.contains(key)) {
            out << "  # domyślna";
        }
        out << '\n';
    }
}

// One line of the standard input, without its line end.
std::string ReadValueLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    // A trailing '\r' is dropped, so input with Windows line ends gives the same value.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

int RunConfigCommand(const TCommandLineOptions& options, std::istream& in, std::ostream& out) {
    const std::string& instance = options.InstanceName;
    const std::vector<std::string>& assignments = options.ConfigValues;
    if (const auto problem = InstanceNameProblem(instance)) {
        out << *problem << '\n';
        return kExitUsage;
    }
    // Without KEY=VALUE arguments the configuration is only printed, with no log opened.
    if (assignments.empty()) {
        TSrvConfig config = ReadInstanceConfig(instance, nullptr);
        if (!config.Refusal().empty()) {
            out << config.NotReadReason(true) << '\n';
            return kExitNotConfigured;
        }
        PrintConfiguration(config, instance, out);
        return kExitAllSent;
    }

    TSrvLog log;
    log.SetConfigMode(true);
    OpenServiceLog(log, instance);
    TSrvConfig config = ReadInstanceConfig(instance, &log);
    // Saving would put the defaults in place of what the refused file holds.
    if (!config.Refusal().empty()) {
        out << "Nie zapisano konfiguracji: " << config.NotReadReason() << '\n';
        return kExitNotConfigured;
    }
    std::string errors;
    for (const std::string& assignment : assignments) {
        const auto equals = assignment.find('=');
        const std::string key = assignment.substr(0, equals);
        // A key without "=" takes the next line of standard input; several such keys read
        // successive lines in argument order, so "A B" reads A from the first line and B from the
        // second.
        const std::string value =
            equals == std::string::npos ? ReadValueLine(in) : assignment.substr(equals + 1);
        // A NUL would end the value early wherever it is read as C text (a password).
        if (value.find('\0') != std::string::npos) {
            errors += "Wartość parametru " + key +
                      " ze standardowego wejścia zawiera bajt NUL i nie może być zapisana\n";
            continue;
        }
        // Each refused assignment adds its text and the loop goes on, so one run reports every bad
        // value.
        if (const auto refused = SetConfigurationValue(config, key, value)) {
            errors += *refused;
        }
    }
    if (errors.empty()) {
        // The whole-configuration checks run only when every single assignment was accepted, so
        // their messages do not pile up on values already refused.
        if (const auto problem = config.FirstValueProblem()) {
            errors = *problem + "\n";
        }
    }
    if (errors.empty()) {
        errors = ConfigurationErrors(ChoicesOf(config));
    }
    if (errors.empty()) {
        // A character Windows-1250 cannot hold is refused before the file is touched.
        try {
            config.Write();
        } catch (const EMException& error) {
            errors = ExceptionText(&error) + "\n";
        }
    }
    // Any problem leaves the file unwritten, is logged as a warning and returns kExitUsage.
    if (!errors.empty()) {
        log.Write(WARNING, errors);
        out << "Nie zapisano konfiguracji (" << config.FilePath() << "):\n" << errors;
        return kExitUsage;
    }
    log.Write(INFO, "Zapisano konfigurację usługi");
    out << "Zapisano konfigurację: " << config.FilePath() << '\n';
    return kExitAllSent;
}

int RunConnectionTestCommand(const TCommandLineOptions& options, std::ostream& out) {
    const std::string& instance = options.InstanceName;
    if (const auto problem = InstanceNameProblem(instance)) {
        out << *problem << '\n';
        return kExitUsage;
    }
    TSrvLog log;
    log.SetConfigMode(true);
    OpenServiceLog(log, instance);
    TSrvConfig config = ReadInstanceConfig(instance, &log);
    if (!config.Refusal().empty()) {
        out << config.NotReadReason(true) << '\n';
        return kExitNotConfigured;
    }
    // Every password that cannot be read is told; the one the test needs stops it.
    const TStoredServer server = ReadInstanceSettings(config).Server;
    const std::string neededKey = TransferPasswordKey(server.TransferKind.Value);
    if (const auto problems = StoredPasswordProblems(config); !problems.empty()) {
        for (const std::string& problem : problems) {
            log.Write(SEVERE, problem);
            out << problem << '\n';
        }
        if (StoredPasswordProblem(config, neededKey)) {
            out << "Nie wykonano testu połączenia: nie można odczytać hasła " << neededKey << ".\n";
            return kExitServerTestFailed;
        }
    }
    const TTransferKind kind = TransferKindOf(server.TransferKind.Value);
    // The password is decrypted here and handed to the test settings; the key password goes to the
    // test separately.
    const TFtpSettings settings = ConnectionTestSettings(
        server, DecryptPassword(server.EncipheredPassword, kPasswordKeyText1, kPasswordKeyText2));
    const std::string keyPassword =
        DecryptPassword(server.EncipheredKeyPassword, kPasswordKeyText1, kPasswordKeyText2);
    try {
        const TConnectionTestOutcome outcome =
            TestServerConnection(kind, settings, keyPassword, &log);
        out << outcome.Title << ": " << outcome.Text << '\n';
        return outcome.Succeeded ? kExitAllSent : kExitServerTestFailed;
    } catch (...) {
        const std::string text = "Test zakończony błędem.\n" + CurrentExceptionText();
        log.Write(SEVERE, text);
        out << "sFTP: " << text << '\n';
        return kExitServerTestFailed;
    }
}
