#pragma once
// The back office's Polish-letter conversion, and the one place that converts
// between Windows-1250 and UTF-8 (iconv).
//
// Encoding numbers of KonwertujPLString: 0 is the program's own text and 7 is
// UTF-8 without a byte-order mark; both are UTF-8 here, so the conversion makes
// sure the result is valid UTF-8: every byte that does not belong to a valid
// UTF-8 sequence becomes U+FFFD (the replacement character).

#include <string>

class TTarvaKonwersja {
public:
    static constexpr int kKodowanieWewnetrzne = 0;
    static constexpr int kKodowanieUtf8 = 7;

    // Throws EMException for an encoding number other than 0 or 7.
    static std::string KonwertujPLString(const std::string& text, int from, int to);
    // The same in place, for the text from `start` on (no copy when nothing changes).
    static void KonwertujPLString(std::string& text, std::size_t start, int from, int to);

    // Valid UTF-8, each invalid byte replaced by U+FFFD.
    static std::string ToValidUtf8(const std::string& text);

    // Windows-1250 bytes to UTF-8; a byte that Windows-1250 leaves undefined raises EMException.
    static std::string Windows1250ToUtf8(const std::string& text);
    // The same, with each undefined byte read as U+FFFD; `replaced` tells whether one was.
    static std::string Windows1250ToUtf8Replacing(const std::string& text, bool* replaced);
    // UTF-8 to Windows-1250; a character that Windows-1250 cannot hold, or text that is
    // not valid UTF-8, raises EMException naming the character and its position.
    static std::string Utf8ToWindows1250(const std::string& text);
};
