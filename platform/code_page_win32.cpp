/*
 * Ignores `from` and picks the direction only from `to`. "UTF-8" converts Windows-1250 to UTF-8,
 * and any other value converts UTF-8 to Windows-1250. A table built once asks MultiByteToWideChar
 * about each byte from 0x80 to 0xFF and keeps the mapping both ways. Bytes and code points below
 * 0x80 pass through unchanged. As with iconv, the result is the offset of the first byte that
 * cannot be converted, or npos, with earlier output kept in `result`.
 */
#include "platform/code_page.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/utf8.h"

namespace {

constexpr UINT kWindows1250 = 1250;

// The code page's characters of the bytes 0x80..0xFF, 0 for a byte it leaves
// undefined (Windows gives those C1 control characters).
struct TWindows1250Table {
    // Indexed by byte - 0x80; a 0 entry marks a byte with no usable character.
    std::array<char32_t, 128> CodePoints{};
    std::unordered_map<char32_t, unsigned char> Bytes;

    TWindows1250Table() {
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const char in = static_cast<char>(byte);
            wchar_t out = 0;
            if (MultiByteToWideChar(kWindows1250, MB_ERR_INVALID_CHARS, &in, 1, &out, 1) == 1 &&
                (out < 0x80 || out > 0x9F)) {
                CodePoints[byte - 0x80] = out;
                Bytes.emplace(out, static_cast<unsigned char>(byte));
            }
        }
    }
};

const TWindows1250Table& Table() {
    // A function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe.
    static const TWindows1250Table table;
    return table;
}

// Code points here come from one ASCII byte or one UTF-16 unit, so they stay below 0x10000 and at
// most three bytes are needed.
void AppendUtf8(std::string& result, char32_t codePoint) {
    if (codePoint < 0x80) {
        result += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // For example, U+0105 gives 0xC0|(0x105>>6) = 0xC4, then 0x80|(0x105&0x3F) = 0x85.
        result += static_cast<char>(0xC0 | (codePoint >> 6));
        result += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        result += static_cast<char>(0xE0 | (codePoint >> 12));
        result += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::size_t ConvertCodePage(const char* to, const char* /*from*/, const std::string& text,
                            std::string& result) {
    const TWindows1250Table& table = Table();
    result.reserve(text.size() * 2);
    if (std::strcmp(to, "UTF-8") == 0) {
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            const char32_t codePoint = byte < 0x80 ? byte : table.CodePoints[byte - 0x80];
            // A high byte with no table entry stops the conversion at its own position.
            if (byte >= 0x80 && codePoint == 0) {
                return pos;
            }
            AppendUtf8(result, codePoint);
        }
        return std::string::npos;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto [codePoint, length] = DecodeUtf8(text, pos);
        // A zero length is taken as an undecodable sequence at `pos`.
        if (length == 0) {
            return pos;
        }
        if (codePoint < 0x80) {
            result += static_cast<char>(codePoint);
        } else {
            const auto found = table.Bytes.find(codePoint);
            // A character with no Windows-1250 byte returns the position of its first UTF-8 byte.
            if (found == table.Bytes.end()) {
                return pos;
            }
            result += static_cast<char>(found->second);
        }
        pos += length;
    }
    return std::string::npos;
}
