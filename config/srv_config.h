#pragma once
// The configuration store of one service instance: the file
// Directory + "BrovikSrv" + instance + ".conf", Windows-1250 with CR LF line ends,
// one "key=value" a line, "#" starting a comment.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_schema.h"
#include "platform/log_sink.h"

class TSrvConfig {
public:
    // Keys ordered by plain byte comparison (std::string compares as unsigned char);
    // Write orders them by their Windows-1250 bytes, as the file holds them.
    using TParameters = std::map<std::string, std::string>;

    TSrvConfig();

    TParameters Parameters;
    int LogLevel = FINEST;
    std::string FileName = "Srv.conf";
    std::string NazwaPolaczenia;
    std::string Uzytkownik;
    // The instance home, ending in '/'.
    std::string Directory;

    void SetFileName(const std::string& fileName) { FileName = fileName; }
    // Directory + FileName.
    std::string FilePath() const { return Directory + FileName; }

    // Puts the service defaults of every key except the three fields into
    // Parameters, overwriting existing values.
    void SetServiceDefaults();

    // Reads the file into the store. True when NazwaPolaczenia and Uzytkownik
    // are both set afterwards. A file that is missing, or refused as what it is (a
    // link, a FIFO, a file with a second name, one that cannot be read), gives false,
    // the store unchanged, and a SEVERE line saying which (NotReadReason) when a log
    // is given. A LogLevel of 0 to 4 read from the file is applied to the log too.
    bool Read(TLogSink* log = nullptr);

    // Why the last Read found no file it could use, without the path: "to dowiązanie
    // symboliczne, a nie zwykły plik; nie otwarto go" and the like. Empty when it read
    // the file or found nothing at the path.
    const std::string& Refusal() const { return refusal_; }
    // Why the last Read gave false, naming the file: "brak pliku konfiguracyjnego PATH",
    // "nie można użyć pliku konfiguracyjnego PATH: WHY" or "w pliku PATH brak
    // NazwaPolaczenia lub Uzytkownik"; with `capital` starting with a capital letter.
    std::string NotReadReason(bool capital = false) const;

    // The value; empty for a missing key, which stays missing.
    std::string GetStr(const std::string& key) const;
    // The value as a whole number, -1 when it is not one (empty included).
    int GetInt(const std::string& key) const;
    void Set(std::string_view key, const std::string& value);

    // Writes the whole store; the new content replaces the old file completely
    // (temporary file, fsync, rename) and the previous file is kept as
    // FilePath() + "_old". The file gets mode 0600. Errors raise EMException,
    // among them a character that Windows-1250 cannot hold and a value that
    // ValueProblem refuses; nothing is written then.
    void Write() const;

    // Why a key or value cannot be written: a value with "#", CR or LF would be cut
    // or add keys when read back; a key may also not hold "=" or be empty.
    static std::optional<std::string> ValueProblem(const std::string& key,
                                                   const std::string& value);
    // ValueProblem of the first field or entry that has one.
    std::optional<std::string> FirstValueProblem() const;

private:
    std::string refusal_;
};

// The configuration file name of an instance: "BrovikSrv" + instance + ".conf".
std::string ConfigFileName(const std::string& instanceName);

bool IsSecretKey(const std::string& key);
inline constexpr char kSecretMask[] = "*****";

// The one reading of an on/off key: on for a whole number other than 0 (as GetInt reads
// numbers), off for 0 and for any other text; a key that is missing or empty reads as its
// service default (FtpTrybPasywny on, the others off).
bool IsFlagOn(const TSrvConfig& config, std::string_view key);
