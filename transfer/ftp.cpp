#include "transfer/ftp.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/exceptions.h"
#include "platform/utf8_path.h"
#include "transfer/ftp_client.h"
#include "transfer/sent_before.h"

namespace {

constexpr auto DisconnectPause = std::chrono::milliseconds(2000);

// One entry of the messages: reports are separated by CR LF.
void AppendReport(std::string& messages, const std::string& context, const std::string& text) {
    if (!messages.empty()) {
        messages += "\r\n";
    }
    messages += ExceptionLine(context, text);
}

}  // namespace

TDmFtpBK::TDmFtpBK(const TFtpSettings& settings, int& status, std::string& messages)
    : settings_(settings), status_(status), messages_(messages) {}

TDmFtpBK::~TDmFtpBK() = default;

void TDmFtpBK::AddReport(const std::string& context) {
    AppendReport(messages_, context, CurrentExceptionText());
}

bool TDmFtpBK::Connect() {
    connected_ = false;
    try {
        client_ = std::make_unique<TFtpClient>(settings_);
        client_->SetStopQuery(stop_);
        client_->Connect();
        connected_ = true;
        if (!connected_) {
            messages_ += " Błąd łączenia z " + settings_.Host + ". ";
        }
    } catch (const std::exception&) {
        client_.reset();
        connected_ = false;
        AddReport("Błąd podczas łączenia do FTP");
    }
    return connected_;
}

bool TDmFtpBK::ChangeDir(const std::string& folder) {
    try {
        if (folder != currentFolder_) {
            client_->ChangeDir(folder);
            currentFolder_ = folder;
        }
        return true;
    } catch (const std::exception&) {
        AddReport("Błąd podczas zmiany katalogu na: " + folder);
    }
    return false;
}

bool TDmFtpBK::FileExists(const std::string& name, bool& exists) {
    std::optional<std::int64_t> size;
    return FileExists(name, exists, size);
}

bool TDmFtpBK::FileExists(const std::string& name, bool& exists,
                          std::optional<std::int64_t>& size) {
    exists = false;
    size.reset();
    try {
        size = client_->Size(name);
        if (size) {
            exists = *size >= 0;
            return true;
        }
        NoteSizeNotImplemented();
        exists = client_->ExistsByDate(name).value_or(false);
        return true;
    } catch (const std::exception&) {
        AddReport("Błąd podczas sprawdzania czy plik: " + name + " istnieje");
    }
    return false;
}

void TDmFtpBK::NoteSizeNotImplemented() {
    if (sizeNotImplemented_) {
        return;
    }
    sizeNotImplemented_ = true;
    messages_ +=
        "\tSerwer nie obsługuje polecenia SIZE: rozmiar pliku na serwerze nie jest porównywany, "
        "sprawdzana jest liczba wysłanych bajtów.";
}

bool TDmFtpBK::DeleteFile(const std::string& name) {
    try {
        client_->Delete(name);
        return true;
    } catch (const std::exception&) {
        AddReport("Błąd podczas usuwania pliku: " + name);
    }
    return false;
}

bool TDmFtpBK::Upload(const std::string& localPath) {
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
        bool exists = false;
        std::optional<std::int64_t> remoteSize;
        if (!FileExists(finalName, exists, remoteSize)) {
            return false;
        }
        if (exists && remoteSize) {
            if (const auto problem = NotTheSentFile(finalName, *remoteSize, localSize)) {
                throw EMTextException(*problem);
            }
        }
        if (exists) {
            messages_ += AlreadyOnServerNote(finalName);
            return true;
        }
        if (!FileExists(tempName, exists)) {
            return false;
        }
        if (exists && !DeleteFile(tempName)) {
            return false;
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
        return true;
    } catch (const std::exception&) {
        // A stop is no failure: the file just stays to be sent.
        stopped_ = client_ && client_->Stopped();
        if (!stopped_) {
            AddReport("Błąd podczas wysyłania pliku: " + localPath);
        }
    }
    return false;
}

void TDmFtpBK::Disconnect() {
    try {
        if (connected_) {
            client_->Disconnect();
            connected_ = false;
        } else if (!stopped_) {
            std::this_thread::sleep_for(DisconnectPause);
        }
    } catch (const std::exception&) {
        AddReport("Błąd podczas rozłączania z FTP");
    }
}

bool TDmFtpBK::SendPackage(const std::string& localPath) {
    try {
        if (!Connect()) {
            return false;
        }
        if (!ChangeDir(settings_.Folder)) {
            Disconnect();
            messages_ += " Błąd zmiany katalogu. ";
            status_ = FtpStatusNoFolder;
            return false;
        }
        if (Upload(localPath)) {
            status_ = FtpStatusOk;
            Disconnect();
            return true;
        }
        if (stopped_) {
            status_ = FtpStatusStopped;
            Disconnect();
            return false;
        }
        status_ = FtpStatusFailed;
        Disconnect();
        messages_ += " Błąd wysyłania paczki. ";
        return false;
    } catch (const std::exception&) {
        AddReport("Błąd podczas wysyłania pliku: " + localPath);
        client_.reset();
        connected_ = false;
        throw;
    }
}

void TDmFtpBK::Test() {
    try {
        if (!Connect()) {
            messages_ += " Błąd połączenia z serwerem ftp. ";
            return;
        }
        if (ChangeDir(settings_.Folder)) {
            status_ = FtpStatusOk;
            Disconnect();
            return;
        }
        Disconnect();
        messages_ += " Błąd zmiany katalogu. ";
        status_ = FtpStatusNoFolder;
    } catch (const std::exception&) {
        AddReport("Błąd podczas wykonywania testu ");
        client_.reset();
        connected_ = false;
        throw;
    }
}

bool FtpSendFile(const TFtpSettings& settings, const std::string& localPath, int& status,
                 std::string& messages, const TTransferStopQuery& stop) noexcept {
    try {
        status = FtpStatusFailed;
        TDmFtpBK module(settings, status, messages);
        module.SetStopQuery(stop);
        module.SendPackage(localPath);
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
        TDmFtpBK module(settings, status, messages);
        module.Test();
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
