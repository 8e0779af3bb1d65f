#pragma once
// The 7-Zip programs the export tests pack with: the real one, and stand-ins that fail.

#include <string>

// The folder of the machine's real 7-Zip program (7z; on Windows 7z.exe).
std::string RealSevenZipFolder();

// A new folder under `parent` with a 7-Zip that ends with exit code 2.
std::string FailingSevenZipFolder(const std::string& parent);

// A new folder under `parent` with a 7-Zip that never ends by itself.
std::string HangingSevenZipFolder(const std::string& parent);

// The message for a folder without the 7-Zip program, which names the program file.
std::string MissingSevenZipMessage();
