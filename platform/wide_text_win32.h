#pragma once
// UTF-8 inside, UTF-16 at the Windows API.

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// Backslashes of a Windows path as '/', the separator used inside.
std::string WithForwardSlashes(std::string path);
