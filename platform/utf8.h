#pragma once
// The program's one UTF-8 decoder.

#include <cstddef>
#include <string_view>

// One character of UTF-8 text.
struct TUtf8Char {
    // The character; for a byte that is no UTF-8, the byte's own value.
    char32_t CodePoint = 0;
    // The bytes of its sequence; 0 when the byte at the position starts no valid sequence:
    // a stray continuation byte, a byte no sequence starts with (C0, C1, F5..FF), a sequence
    // cut short or broken by a byte that is no continuation, an overlong form, a surrogate
    // or a value past U+10FFFF. What becomes of such a byte (replaced, kept, refused) is the
    // caller's choice; decoding goes on at the next byte.
    std::size_t Length = 0;
};

// The character that starts at `pos` (which must be inside the text).
inline TUtf8Char DecodeUtf8(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {lead, 0};
    }
    if (pos + length > text.size()) {
        return {lead, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return {lead, 0};
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {lead, 0};
    }
    return {value, length};
}
