#pragma once
// An instance's settings as typed values, read from its configuration store. The one
// place that reads keys by name; the writers (the window's save and -config) name them
// through the schema's constants.

#include <string>

class TSrvConfig;

// A number as stored: its text, and its value as TSrvConfig::GetInt reads it (-1 when the
// text is not a whole number, empty included).
struct TStoredNumber {
    std::string Text;
    int Value = -1;
};

// The server the exports go to, as stored.
struct TStoredServer {
    // CzySFtp: 0 FTP, 1 SFTP with key login, 2 SFTP with password login.
    TStoredNumber TransferKind;
    std::string Host;
    std::string User;
    // The server password and the private key's passphrase, enciphered as stored.
    std::string EncipheredPassword;
    std::string EncipheredKeyPassword;
    TStoredNumber Port;
    bool Passive = true;
    bool TlsRequired = false;
    // The remote folder as stored (the window stores it ending in '/').
    std::string Folder;
    // Milliseconds.
    TStoredNumber Timeout;
};

struct TInstanceSettings {
    // The back office: connection (an ODBC data source), user and the user's password,
    // enciphered as stored.
    std::string Connection;
    std::string User;
    std::string EncipheredUserPassword;
    int LogLevel = 4;

    TStoredNumber StartDelayMinutes;
    TStoredNumber PassIntervalSeconds;

    TStoredServer Server;

    // The export folder as stored.
    std::string ExportFolder;
    bool Pack = false;
    std::string SevenZipFolder;
    bool DeleteAfterSend = false;

    // 0 daily, 1 weekly, 2 monthly; the weekday (1 Monday) and day of month to send on.
    TStoredNumber Frequency;
    TStoredNumber Weekday;
    TStoredNumber MonthDay;
    // The first day of data to send, as stored: RRRR-MM-DD and the compact form, which
    // is read first.
    std::string FirstDay;
    std::string FirstDayCompact;

    bool LimitLogFiles = false;
    TStoredNumber LogFileCount;
    TStoredNumber LogFileMegabytes;
};

// The settings the store holds now; reading changes nothing. A key that is missing reads
// as empty text (a flag as its service default, IsFlagOn).
TInstanceSettings ReadInstanceSettings(const TSrvConfig& config);

// The export folder (KatalogEksp) ending in '/', or empty for the working folder.
std::string ExportDirectoryOf(const TSrvConfig& config);
