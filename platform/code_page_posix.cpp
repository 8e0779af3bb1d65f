/*
 * Converts text with iconv, opening a handle for each call that the unique_ptr closes on every
 * exit. Output goes through a 4096-byte buffer whose contents are appended to `result` after each
 * iconv call. The loop continues while the only error is E2BIG, which means the buffer filled.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/exceptions.h"

namespace {

constexpr int kConversionErrorCode = 30;

struct IconvCloser {
    void operator()(void* handle) const noexcept { iconv_close(static_cast<iconv_t>(handle)); }
};
using TIconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

TIconvHandle OpenIconv(const char* to, const char* from) {
    const iconv_t handle = iconv_open(to, from);
    // iconv_open reports failure as (iconv_t)-1, not null, with errno giving the reason.
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        throw EMException(
            kConversionErrorCode, "Błąd konwersji znaków",
            std::string("Brak konwersji z ") + from + " na " + to + ": " + std::strerror(errno));
    }
    return TIconvHandle(handle);
}

}  // namespace

std::size_t ConvertCodePage(const char* to, const char* from, const std::string& text,
                            std::string& result) {
    TIconvHandle handle = OpenIconv(to, from);
    result.reserve(text.size() * 2);
    // iconv takes a non-const input pointer but only reads through it.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(handle.get(), &in, &inLeft, &out, &outLeft);
        // errno is saved at once because the append below may change it.
        const int error = errno;
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        // Any other error, such as an invalid or incomplete sequence, stops the conversion. The
        // offset of the first unconverted byte is returned, and the output so far stays in
        // `result`; for example, a bad byte at offset 2 returns 2 after the first two bytes are
        // converted.
        if (rc == static_cast<std::size_t>(-1) && error != E2BIG) {
            return static_cast<std::size_t>(in - text.data());
        }
    }
    return std::string::npos;
}
