/*
 * Implements TTarvaKonwersja. The encoding-number conversions only check that both numbers are 0
 * or 7, then make the text valid UTF-8 with DecodeUtf8, turning each byte outside a valid sequence
 * into U+FFFD. The Windows-1250 conversions go through Convert. Convert calls ConvertCodePage on
 * what remains of the text and hands each failing position to a callback, which either raises or
 * lets one byte become U+FFFD before conversion resumes after it.
 */
#include "platform/konwersja.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/code_page.h"
#include "platform/exceptions.h"
#include "platform/utf8.h"

namespace {

constexpr int kConversionErrorCode = 30;
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// At least four upper-case hex digits, so 0x20AC gives "U+20AC" and 0x1F600 gives "U+1F600".
std::string CodePointName(char32_t codePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
    return buffer;
}

// Runs a whole conversion. `onInvalid` gets the input position that could not be
// converted: it raises, or returns and the byte there becomes U+FFFD (single-byte
// input only).
template <typename OnInvalid>
std::string Convert(const char* to, const char* from, const std::string& text,
                    OnInvalid onInvalid) {
    std::string result;
    std::size_t start = 0;
    for (;;) {
        std::string part;
        // ConvertCodePage returns the offset in the remaining text where conversion failed, or
        // npos when it is done. part holds what converted before the failure.
        const std::size_t failed = ConvertCodePage(to, from, text.substr(start), part);
        result += part;
        if (failed == std::string::npos) {
            return result;
        }
        // The callback gets the position in the whole text. If it throws, nothing more is
        // converted.
        onInvalid(start + failed);
        result += kReplacementCharacter;
        // Exactly one input byte is skipped. A failure at offset 2 of a four-byte text gives the
        // first two bytes converted, then U+FFFD, then a restart at offset 3.
        start += failed + 1;
    }
}

}  // namespace

namespace {

void RequireKnownEncodings(int from, int to) {
    const auto known = [](int encoding) {
        return encoding == TTarvaKonwersja::kKodowanieWewnetrzne ||
               encoding == TTarvaKonwersja::kKodowanieUtf8;
    };
    if (!known(from) || !known(to)) {
        throw EMException(kConversionErrorCode, "Błąd konwersji znaków",
                          "Nieobsługiwana konwersja z kodowania " + std::to_string(from) + " na " +
                              std::to_string(to));
    }
}

}  // namespace

std::string TTarvaKonwersja::KonwertujPLString(const std::string& text, int from, int to) {
    RequireKnownEncodings(from, to);
    // Both encodings are UTF-8, so from and to are only checked and the result is the input made
    // valid.
    return ToValidUtf8(text);
}

void TTarvaKonwersja::KonwertujPLString(std::string& text, std::size_t start, int from, int to) {
    RequireKnownEncodings(from, to);
    std::size_t pos = start;
    while (pos < text.size()) {
        // Plain ASCII needs no look: eight bytes at a time while none has its high bit.
        std::uint64_t word = 0;
        // memcpy reads eight bytes without alignment demands. The mask keeps the high bit of each
        // byte, so "abcdefgh" passes and a word holding any byte of 0x80 or above stops the run.
        while (pos + sizeof word <= text.size() &&
               (std::memcpy(&word, text.data() + pos, sizeof word),
                (word & 0x8080808080808080ULL) == 0)) {
            pos += sizeof word;
        }
        if (pos >= text.size()) {
            break;
        }
        // This handles a single ASCII byte in a tail shorter than eight bytes, or just before a
        // non-ASCII byte.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        // A valid multi-byte sequence is skipped whole; its length is 0 only for an invalid byte.
        const std::size_t length = DecodeUtf8(text, pos).Length;
        if (length == 0) {
            // Rare: rebuild the rest.
            text.replace(pos, text.size() - pos, ToValidUtf8(text.substr(pos)));
            return;
        }
        pos += length;
    }
}

std::string TTarvaKonwersja::ToValidUtf8(const std::string& text) {
    std::string result;
    // The reserve is only a start: each invalid byte grows to three bytes of U+FFFD.
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = DecodeUtf8(text, pos).Length;
        if (length == 0) {
            result += kReplacementCharacter;
            ++pos;
        } else {
            result.append(text, pos, length);
            pos += length;
        }
    }
    return result;
}

std::string TTarvaKonwersja::Windows1250ToUtf8(const std::string& text) {
    // The message names the undefined byte in hex and its position in the input.
    return Convert("UTF-8", "WINDOWS-1250", text, [&](std::size_t pos) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned char>(text[pos]));
        throw EMException(kConversionErrorCode, "Błąd konwersji znaków",
                          std::string("Bajt ") + buffer + " na pozycji " + std::to_string(pos) +
                              " nie jest znakiem strony kodowej Windows-1250");
    });
}

std::string TTarvaKonwersja::Windows1250ToUtf8Replacing(const std::string& text, bool* replaced) {
    if (replaced != nullptr) {
        *replaced = false;
    }
    // replaced may be null; then the replacements are made but not reported.
    return Convert("UTF-8", "WINDOWS-1250", text, [&](std::size_t) {
        if (replaced != nullptr) {
            *replaced = true;
        }
    });
}

std::string TTarvaKonwersja::Utf8ToWindows1250(const std::string& text) {
    return Convert("WINDOWS-1250", "UTF-8", text, [&](std::size_t pos) {
        // The failing position is decoded again to tell invalid UTF-8 from a character
        // Windows-1250 lacks. Both cases throw, so Convert never skips a byte of multi-byte input.
        const auto [codePoint, length] = DecodeUtf8(text, pos);
        if (length == 0) {
            throw EMException(
                kConversionErrorCode, "Błąd konwersji znaków",
                "Tekst nie jest poprawnym UTF-8 (pozycja " + std::to_string(pos) + ")");
        }
        throw EMException(kConversionErrorCode, "Błąd konwersji znaków",
                          "Znaku '" + text.substr(pos, length) + "' (" + CodePointName(codePoint) +
                              ", pozycja " + std::to_string(pos) +
                              ") nie można zapisać w stronie kodowej Windows-1250");
    });
}
