#pragma once
// Where 7-Zip is when the configuration names no folder (Katalog7Zip empty). Windows:
// the folder 7-Zip's installer records (HKLM\SOFTWARE\7-Zip, Path64 then Path, the
// 64-bit registry first), else %ProgramFiles%\7-Zip; only a folder that holds 7z.exe
// counts. Linux: none, the setting decides alone.

#include <string>

// The console program's file name: "7z.exe" on Windows, "7z" elsewhere.
extern const char kSevenZipProgramName[];

// The folder with a trailing '/', or empty when none is found.
std::string InstalledSevenZipFolder();

// The folder a Katalog7Zip value means: the value itself, or when it is empty the
// installed folder (when there is one).
std::string SevenZipFolderFor(const std::string& configured);
