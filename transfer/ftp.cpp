#include "transfer/ftp.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "platform/exceptions.h"
#include "platform/utf8_path.h"
#include "transfer/ftp_client.h"
#include "transfer/sent_before.h"

namespace {

constexpr auto DisconnectPause = std::chrono::milliseconds(2000);

// A step of the session that failed, worded as its report: the step, ": ", the text.
class EFtpStepFailed : public EMTextException {
public:
    using EMTextException::EMTextException;
};

// Throws the exception being handled as the failure of the step named by context;
// call it inside a catch block.
[[noreturn]] void ThrowStepFailed(const std::string& context) {
    throw EFtpStepFailed(ExceptionLine(context, CurrentExceptionText()));
}

// One entry of the messages: reports are separated by CR LF.
void AppendReport(std::string& messages, const std::string& context, const std::string& text) {
    if (!messages.empty()) {
        messages += "\r\n";
    }
    messages += ExceptionLine(context, text);
}

// One FTP session for one operation. Its steps throw EFtpStepFailed; the operation
// (SendPackage, Test) reports the failure in the messages and answers with a status.
class TFtpSession {
public:
    TFtpSession(const TFtpSettings& settings, const TTransferStopQuery& stop, std::string& messages)
        : settings_(settings), stop_(stop), messages_(messages) {}

    // A status of ftp.h for sending the file into the settings' folder.
    int SendPackage(const std::string& localPath);
    // FtpStatusOk when the settings' folder was entered, else FtpStatusNoFolder or
    // FtpStatusFailed.
    int Test();

private:
    void Connect();
    void ChangeDir(const std::string& folder);
    // True when the file is on the server under its final name; false for a local
    // file that is gone or a stop (stopped_).
    bool Upload(const std::string& localPath);
    // Sends the file under its temporary name and gives it the final one.
    void Transfer(const std::string& localPath, const std::string& tempName,
                  const std::string& finalName, std::int64_t localSize);
    // Whether the file is on the server, with the size the server reports (none when it
    // does not implement SIZE).
    bool FileExists(const std::string& name, std::optional<std::int64_t>& size);
    void DeleteFile(const std::string& name);
    void Disconnect() noexcept;
    // The operations' steps, each failure reported and answered with its status.
    int SendSteps(const std::string& localPath);
    int TestSteps();
    void Report(const EFtpStepFailed& failure);
    void NoteSizeNotImplemented();

    TFtpSettings settings_;
    TTransferStopQuery stop_;
    std::string& messages_;
    std::unique_ptr<TFtpClient> client_;
    std::string currentFolder_ = "./";
    bool connected_ = false;
    bool sizeNotImplemented_ = false;
    bool stopped_ = false;
};

void TFtpSession::Report(const EFtpStepFailed& failure) {
    AppendReport(messages_, "", failure.what());
}

void TFtpSession::Connect() {
    connected_ = false;
    try {
        client_ = std::make_unique<TFtpClient>(settings_);
        client_->SetStopQuery(stop_);
        client_->Connect();
        connected_ = true;
    } catch (const std::exception&) {
        client_.reset();
        ThrowStepFailed("Błąd podczas łączenia do FTP");
    }
}

void TFtpSession::ChangeDir(const std::string& folder) {
    try {
        if (folder != currentFolder_) {
            client_->ChangeDir(folder);
            currentFolder_ = folder;
        }
    } catch (const std::exception&) {
        ThrowStepFailed("Błąd podczas zmiany katalogu na: " + folder);
    }
}

bool TFtpSession::FileExists(const std::string& name, std::optional<std::int64_t>& size) {
    try {
        size = client_->Size(name);
        if (size) {
            return *size >= 0;
        }
        NoteSizeNotImplemented();
        return client_->ExistsByDate(name).value_or(false);
    } catch (const std::exception&) {
        ThrowStepFailed("Błąd podczas sprawdzania czy plik: " + name + " istnieje");
    }
}

void TFtpSession::NoteSizeNotImplemented() {
    if (sizeNotImplemented_) {
        return;
    }
    sizeNotImplemented_ = true;
    messages_ +=
        "\tSerwer nie obsługuje polecenia SIZE: rozmiar pliku na serwerze nie jest porównywany, "
        "sprawdzana jest liczba wysłanych bajtów.";
}

void TFtpSession::DeleteFile(const std::string& name) {
    try {
        client_->Delete(name);
    } catch (const std::exception&) {
        ThrowStepFailed("Błąd podczas usuwania pliku: " + name);
    }
}

bool TFtpSession::Upload(const std::string& localPath) {
    std::error_code error;
    if (!std::filesystem::exists(Utf8Path(localPath), error)) {
        return false;
    }
    try {
        const std::string name = Utf8Text(Utf8Path(localPath).filename());
        const bool hasTempSuffix = name.size() > 4 && name.ends_with("_tmp");
        const std::string finalName = hasTempSuffix ? name.substr(0, name.size() - 4) : name;
        const std::string tempName = hasTempSuffix ? name : name + "_tmp";

        const auto localSize =
            static_cast<std::int64_t>(std::filesystem::file_size(Utf8Path(localPath)));
        std::optional<std::int64_t> remoteSize;
        const bool exists = FileExists(finalName, remoteSize);
        if (exists && remoteSize) {
            if (const auto problem = NotTheSentFile(finalName, *remoteSize, localSize)) {
                throw EMTextException(*problem);
            }
        }
        if (exists) {
            messages_ += AlreadyOnServerNote(finalName);
            return true;
        }
        Transfer(localPath, tempName, finalName, localSize);
        return true;
    } catch (const EFtpStepFailed&) {
        throw;
    } catch (const std::exception&) {
        // A stop is no failure: the file just stays to be sent.
        stopped_ = client_ && client_->Stopped();
        if (!stopped_) {
            ThrowStepFailed("Błąd podczas wysyłania pliku: " + localPath);
        }
    }
    return false;
}

void TFtpSession::Transfer(const std::string& localPath, const std::string& tempName,
                           const std::string& finalName, std::int64_t localSize) {
    std::optional<std::int64_t> remoteSize;
    if (FileExists(tempName, remoteSize)) {
        DeleteFile(tempName);
    }

    connected_ = false;  // the session is busy until the transfer completes
    const std::int64_t sent = client_->Put(localPath, tempName);
    connected_ = true;

    // A short transfer reported as success must never get the final name.
    if (sent != localSize) {
        throw EMTextException("Wysłano " + std::to_string(sent) + " bajtów pliku " + tempName +
                              " zamiast " + std::to_string(localSize));
    }
    // Without SIZE the byte count above is all there is to go by.
    remoteSize = sizeNotImplemented_ ? std::nullopt : client_->Size(tempName);
    if (remoteSize && *remoteSize != localSize) {
        throw EMTextException(
            "Rozmiar pliku " + tempName + " na serwerze (" + std::to_string(*remoteSize) +
            ") różni się od rozmiaru pliku lokalnego (" + std::to_string(localSize) + ")");
    }
    client_->Rename(tempName, finalName);
}

void TFtpSession::Disconnect() noexcept {
    if (connected_) {
        client_->Disconnect();
        connected_ = false;
    } else if (!stopped_) {
        std::this_thread::sleep_for(DisconnectPause);
    }
}

int TFtpSession::SendPackage(const std::string& localPath) {
    try {
        return SendSteps(localPath);
    } catch (const std::exception&) {
        AppendReport(messages_, "Błąd podczas wysyłania pliku: " + localPath,
                     CurrentExceptionText());
        throw;
    }
}

int TFtpSession::SendSteps(const std::string& localPath) {
    try {
        Connect();
    } catch (const EFtpStepFailed& failure) {
        Report(failure);
        return FtpStatusFailed;
    }
    try {
        ChangeDir(settings_.Folder);
    } catch (const EFtpStepFailed& failure) {
        Report(failure);
        Disconnect();
        messages_ += " Błąd zmiany katalogu. ";
        return FtpStatusNoFolder;
    }
    bool sent = false;
    try {
        sent = Upload(localPath);
    } catch (const EFtpStepFailed& failure) {
        Report(failure);
    }
    Disconnect();
    if (sent) {
        return FtpStatusOk;
    }
    if (stopped_) {
        return FtpStatusStopped;
    }
    messages_ += " Błąd wysyłania paczki. ";
    return FtpStatusFailed;
}

int TFtpSession::Test() {
    try {
        return TestSteps();
    } catch (const std::exception&) {
        AppendReport(messages_, "Błąd podczas wykonywania testu ", CurrentExceptionText());
        throw;
    }
}

int TFtpSession::TestSteps() {
    try {
        Connect();
    } catch (const EFtpStepFailed& failure) {
        Report(failure);
        messages_ += " Błąd połączenia z serwerem ftp. ";
        return FtpStatusFailed;
    }
    try {
        ChangeDir(settings_.Folder);
    } catch (const EFtpStepFailed& failure) {
        Report(failure);
        Disconnect();
        messages_ += " Błąd zmiany katalogu. ";
        return FtpStatusNoFolder;
    }
    Disconnect();
    return FtpStatusOk;
}

}  // namespace

bool FtpSendFile(const TFtpSettings& settings, const std::string& localPath, int& status,
                 std::string& messages, const TTransferStopQuery& stop) noexcept {
    try {
        status = FtpStatusFailed;
        status = TFtpSession(settings, stop, messages).SendPackage(localPath);
    } catch (...) {
        try {
            AppendReport(messages, "", CurrentExceptionText());
        } catch (...) {
            // No room even for the report: the status still tells the failure.
        }
    }
    return status == FtpStatusOk;
}

void FtpTestConnection(const TFtpSettings& settings, int& status, std::string& messages) noexcept {
    try {
        status = FtpStatusFailed;
        status = TFtpSession(settings, {}, messages).Test();
    } catch (const std::exception&) {
        try {
            AppendReport(messages, "Błąd podczas testu połączenia ", CurrentExceptionText());
        } catch (...) {
            // No room even for the report: the status still tells the failure.
        }
    } catch (...) {
        try {
            AppendReport(messages, "Nieznany błąd podczas testu połączenia ",
                         CurrentExceptionText());
        } catch (...) {
            // No room even for the report: the status still tells the failure.
        }
    }
}
