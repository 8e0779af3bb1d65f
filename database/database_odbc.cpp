/*
 * Shared helpers of the ODBC layer: collecting a handle's diagnostic records and turning a failed
 * return code into an exception. They also supply the process-wide environment, convert UTF-8 and
 * UTF-16 for the wide calls, and quote connection-string values. Check calls Fail, which reads the
 * same handle's records twice: once for the text and once to pick EDatabaseLocked or EMException.
 */
#include "database/database_odbc.h"

#include <cstdlib>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/utf8.h"

namespace odbc {

namespace {

constexpr int kOdbcErrorCode = 1001;

}  // namespace

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    if (handle == SQL_NULL_HANDLE) {
        return text;
    }
    // Records are numbered from 1. The loop ends at the first call that does not succeed, which is
    // how the end of the records shows. Lines are joined with CRLF.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
        if (!Succeeded(rc)) {
            break;
        }
        if (!text.empty()) {
            text += "\r\n";
        }
        text += "[" + std::string(reinterpret_cast<char*>(state)) + "] " +
                std::string(reinterpret_cast<char*>(message));
    }
    return text;
}

bool RefusedForLock(SQLSMALLINT type, SQLHANDLE handle) {
    if (handle == SQL_NULL_HANDLE) {
        return false;
    }
    // The records are scanned in order; running out of them without a lock report yields false.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!Succeeded(SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message,
                                     &length))) {
            return false;
        }
        // SQLITE_BUSY and SQLITE_LOCKED, as the SQLite driver reports them.
        const std::string text = reinterpret_cast<char*>(message);
        if ((native == 5 || native == 6) && text.find("locked") != std::string::npos) {
            return true;
        }
    }
}

void Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    std::string diagnostics = Diagnostics(type, handle);
    // An empty description is replaced by a fixed text, so the exception always explains
    // something.
    if (diagnostics.empty()) {
        diagnostics = "Brak informacji od sterownika ODBC";
    }
    if (RefusedForLock(type, handle)) {
        throw EDatabaseLocked(kOdbcErrorCode, what, diagnostics);
    }
    throw EMException(kOdbcErrorCode, what, diagnostics);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    if (!Succeeded(rc)) {
        Fail(type, handle, what);
    }
}

SQLHENV Environment() {
    static EnvironmentHandle environment;
    static std::once_flag once;
    // std::call_once creates a single handle even when threads race here. Because the lambda
    // returns normally on failure, the flag is still set, and later calls raise without retrying.
    // The ODBC version is set before any connection handle is made from the environment.
    std::call_once(once, [] {
        SQLHENV handle = SQL_NULL_HENV;
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
            return;
        }
        environment.reset(handle);
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    });
    if (!environment) {
        throw EMException(kOdbcErrorCode, "Nie udało się zainicjować ODBC",
                          "SQLAllocHandle(SQL_HANDLE_ENV) nie powiodło się");
    }
    return environment.get();
}

std::basic_string<SQLWCHAR> ToWide(const std::string& text) {
    std::basic_string<SQLWCHAR> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const TUtf8Char next = DecodeUtf8(text, i);
        // A byte that is no UTF-8 goes as the replacement character.
        char32_t c = next.Length == 0 ? 0xFFFD : next.CodePoint;
        // An invalid byte advances by one, so each such byte yields one U+FFFD.
        i += next.Length == 0 ? 1 : next.Length;
        // Code points above the BMP become a surrogate pair. For U+1F600, c is 0xF600, which gives
        // 0xD83D and then 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<SQLWCHAR>(0xD800 + (c >> 10)));
            out.push_back(static_cast<SQLWCHAR>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<SQLWCHAR>(c));
        }
    }
    return out;
}

std::string FromWide(const SQLWCHAR* text, std::size_t length) {
    std::string out;
    AppendFromWide(out, text, length);
    return out;
}

void AppendFromWide(std::string& out, const SQLWCHAR* text, std::size_t length) {
    out.reserve(out.size() + length);
    for (std::size_t i = 0; i < length; ++i) {
        unsigned c = text[i];
        // A high surrogate combines only with a following low one. A lone surrogate is encoded on
        // its own as three bytes. `length` counts SQLWCHAR units.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

std::string ConnectionValue(const std::string& value) {
    // A value is plain without ';', '{' or '}' and without leading or trailing spaces; the empty
    // value stays empty. Otherwise "a;b" becomes "{a;b}" and "x}y" becomes "{x}}y}".
    const bool plain = value.find_first_of(";{}") == std::string::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) {
        return value;
    }
    std::string quoted = "{";
    for (char c : value) {
        quoted += c;
        if (c == '}') {
            quoted += '}';
        }
    }
    return quoted + "}";
}

}  // namespace odbc
