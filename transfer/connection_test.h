#pragma once
// The connection test of a server's settings, shared by the setup window (its
// "Test połączenia" button) and the -test command: it tries the settings without
// saving them, logs as the window does and gives the text of the outcome.

#include <string>

#include "config/instance_settings.h"
#include "platform/log_sink.h"
#include "transfer/ftp_settings.h"

enum class TTransferKind { Ftp, SftpKey, SftpPassword };

// The kind a CzySFtp value selects: 1 key login, 2 password login, anything else FTP.
TTransferKind TransferKindOf(int czySFtp);

// The settings of a test from the texts as they stand (in the window's fields or the
// configuration file): the protocol's own port when the port is empty, zero or not a
// whole number, the time-out 30000 ms when its text is not a whole number, TLS only for
// FTP, the folder with a '/' at its end.
TFtpSettings ConnectionTestSettings(TTransferKind kind, const std::string& host,
                                    const std::string& user, const std::string& password,
                                    const std::string& portText, bool passive, bool tlsRequired,
                                    const std::string& folder, const std::string& timeoutText);

// The same from the stored server, with its password deciphered.
TFtpSettings ConnectionTestSettings(const TStoredServer& server, const std::string& password);

// The settings the export uploads with from the stored server and its deciphered password:
// the port the protocol's own when none is stored (SSH for a kind of 1 or more), folder,
// TLS flag and time-out as stored (an unreadable time-out -1: the client's default).
TFtpSettings UploadSettings(const TStoredServer& server, const std::string& password);

// The outcome as the window shows it: the message box's text, title and MsgBox flags.
struct TConnectionTestOutcome {
    bool Succeeded = false;
    std::string Text;
    std::string Title;
    int Flags = 0;
};

// Runs the test. FTP failures come back as an outcome; an SFTP layer's exception goes
// on to the caller (the window shows it as any other error).
TConnectionTestOutcome TestServerConnection(TTransferKind kind, const TFtpSettings& settings,
                                            const std::string& keyPassword, TLogSink* log);
