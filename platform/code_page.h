#pragma once
// The platform's conversion between UTF-8 and Windows-1250, used by TTarvaKonwersja.

#include <cstddef>
#include <string>

// Converts all of `text` from `from` to `to` ("UTF-8" or "WINDOWS-1250") into
// `result`; the position of the first input byte that could not be converted, or
// npos when all of it was.
std::size_t ConvertCodePage(const char* to, const char* from, const std::string& text,
                            std::string& result);
