#pragma once
// A file whose final name is on the server already went there before: the names carry
// the export's time stamp to the millisecond, so no other file has that name. FTP and
// SFTP alike neither send it again nor replace it, and the send counts as done.

#include <cstdint>
#include <optional>
#include <string>

// The note such a send leaves (tab first, as the FTP module's messages give it).
std::string AlreadyOnServerNote(const std::string& finalName);

// Why the file found under the final name cannot be the one sent: empty there while
// the local file is not (it is then neither taken as sent nor replaced). None when it
// can be taken.
std::optional<std::string> NotTheSentFile(const std::string& finalName, std::int64_t remoteSize,
                                          std::int64_t localSize);
