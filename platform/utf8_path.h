#pragma once
// Paths are UTF-8 inside the program. std::filesystem and the C library take and
// give them through these, because on Windows a plain std::string path is read in
// the ANSI code page and fopen cannot open a name with Polish letters.

#include <cstdio>
#include <filesystem>
#include <string>

inline std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// std::fopen with a UTF-8 path.
std::FILE* OpenCFile(const std::string& path, const char* mode);
