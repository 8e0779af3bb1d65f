#pragma once
// Folder and program checks of the configuration (the setup window and -config).

#include <string>

// The archiver's program file; the setup window looks for it in the 7-Zip folder.
inline constexpr char kArchiverFileName[] = "7z";

// False for an empty text or anything that is not a folder.
bool FolderExists(const std::string& path);

// The folder with one '/' at its end (none added when it already ends in one).
std::string WithTrailingSeparator(const std::string& folder);

// Whether the archiver's program file (7z, on Windows 7z.exe) is in the folder; an empty
// folder means the 7-Zip installed (platform/seven_zip_folder.h).
bool ArchiverExistsIn(const std::string& folder);
