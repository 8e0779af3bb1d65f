// The limits of the waits on the back office, and the waits in progress: the stopping
// thread cancels them, the service's watchdog asks how long they may still last.

#include <algorithm>
#include <cstdlib>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "database/database.h"
#include "database/database_odbc.h"

namespace {

// The EMException code that every EDatabaseWait carries, whatever its reason.
constexpr int kWaitErrorCode = 1004;
// SQL Server's error for a lock wait that ran past SET LOCK_TIMEOUT.
constexpr SQLINTEGER kLockTimeoutError = 1222;

// The whole number of seconds of OSTREL_TEST_DB_WAIT_S in builds with tests, when set.
std::optional<std::chrono::seconds> TestLimit() {
#ifdef OSTREL_TEST_HOOKS
    if (const char* text = std::getenv("OSTREL_TEST_DB_WAIT_S")) {
        // strtol gives 0 for text that is not a number, and max lifts 0 or a negative value to one
        // second: "abc" and "-5" both give 1 s, and "20" gives 20 s.
        return std::chrono::seconds(std::max(1L, std::strtol(text, nullptr, 10)));
    }
#endif
    return std::nullopt;
}

// Lowers each of the three limits to `cap` when one is given and never raises a limit. For
// example, {10, 5, 5} with cap 7 gives {7, 5, 5}, and with cap 3 it gives {3, 3, 3}.
TDatabaseLimits AtMost(TDatabaseLimits limits, std::optional<std::chrono::seconds> cap) {
    if (cap) {
        limits.Login = std::min(limits.Login, *cap);
        limits.Statement = std::min(limits.Statement, *cap);
        limits.Lock = std::min(limits.Lock, *cap);
    }
    return limits;
}

}  // namespace

TDatabaseLimits ServiceDatabaseLimits() {
    using std::chrono::seconds;
    if (const auto test = TestLimit()) {
        // In test builds the test value replaces all three limits, even when it is above the
        // defaults. The status limits below are only ever lowered by it.
        return {*test, *test, *test};
    }
    return {seconds(30), seconds(300), seconds(60)};
}

TDatabaseLimits StatusDatabaseLimits() {
    using std::chrono::seconds;
    return AtMost({seconds(10), seconds(5), seconds(5)}, TestLimit());
}

EDatabaseWait::EDatabaseWait(TReason reason, const std::string& title,
                             const std::string& diagnostics)
    : EMException(kWaitErrorCode, title, diagnostics), reason_(reason) {}

// --- The waits in progress ---------------------------------------------------------------

struct odbc::TWaitScope::TEntry {
    // The handle that SQLCancel receives. It stays null for waits that have no statement, and such
    // waits are never cancelled through ODBC.
    SQLHSTMT statement = SQL_NULL_HSTMT;
    bool cancellable = false;
    std::chrono::steady_clock::time_point deadline;
    std::string text;
    // Set by CancelDatabaseWaits on every registered wait, whether it can be cancelled or not.
    // Fail reads it so that a stop is reported as a cancel rather than as the error the driver
    // gave.
    bool cancelled = false;
    // The number of cancel threads still holding this entry. The destructor of the scope waits
    // until this is zero, so the entry is not freed while SQLCancel still uses its handle.
    int cancelsRunning = 0;
};

namespace {

struct TWaitRegistry {
    std::mutex mutex;
    std::condition_variable cancelEnded;
    std::list<odbc::TWaitScope::TEntry*> waits;  // oldest first
};

// Never destroyed: a cancel may still run on its own thread while the process ends.
TWaitRegistry& Registry() {
    static TWaitRegistry* registry = new TWaitRegistry;
    return *registry;
}

}  // namespace

// Waits that register after the lock is released are not marked, so only the waits in progress at
// the moment of the call are cancelled.
void CancelDatabaseWaits() {
    TWaitRegistry& registry = Registry();
    std::vector<odbc::TWaitScope::TEntry*> cancelling;
    {
        std::lock_guard lock(registry.mutex);
        for (auto* entry : registry.waits) {
            entry->cancelled = true;
            if (entry->cancellable) {
                // The count rises under the same lock that collects the entry. A scope that ends
                // meanwhile therefore blocks in its destructor instead of freeing the entry under
                // the cancel thread.
                ++entry->cancelsRunning;
                cancelling.push_back(entry);
            }
        }
    }
    if (cancelling.empty()) {
        return;
    }
    // A driver manager that serialises the calls of a connection makes SQLCancel wait for
    // the call it should end: the caller must not wait with it.
    std::thread([cancelling = std::move(cancelling)] {
        TWaitRegistry& registry = Registry();
        for (auto* entry : cancelling) {
            // SQLCancel runs without the registry lock, so other waits can register, end or be
            // read while it blocks.
            SQLCancel(entry->statement);
            std::lock_guard lock(registry.mutex);
            --entry->cancelsRunning;
        }
        registry.cancelEnded.notify_all();
    }).detach();
}

// The earliest deadline among all waits, or none when no wait is in progress. With deadlines at
// now+121 s and now+21 s, it returns now+21 s.
std::optional<std::chrono::steady_clock::time_point> DatabaseWaitDeadline() {
    TWaitRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const auto* entry : registry.waits) {
        if (!earliest || entry->deadline < *earliest) {
            earliest = entry->deadline;
        }
    }
    return earliest;
}

std::string DatabaseWaitText() {
    TWaitRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // The text of the oldest wait still in progress; empty when there is none.
    return registry.waits.empty() ? std::string() : registry.waits.front()->text;
}

odbc::TWaitScope::TWaitScope(TTarvaBazaDanych::Connection& connection, SQLHSTMT statement,
                             std::string awaited, std::chrono::seconds limit)
    : connection_(connection),
      awaited_(std::move(awaited)),
      limit_(limit),
      entry_(std::make_unique<TEntry>()) {
    entry_->statement = statement;
    // Only waits that have a statement handle, on a dialect that allows cancelling from another
    // thread, are handed to the cancel thread.
    entry_->cancellable =
        statement != SQL_NULL_HSTMT && CancelsFromAnotherThread(connection.dialect);
    // Twice the limit plus one second, so a 60 s limit gives a deadline 121 s from now, well past
    // the limit the driver itself enforces.
    entry_->deadline = std::chrono::steady_clock::now() + 2 * limit + std::chrono::seconds(1);
    entry_->text = awaited_ + " (" + connection.label + ")";
    TWaitRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // Registered only after every field is filled, and under the lock, so readers never see a
    // half-built entry.
    registry.waits.push_back(entry_.get());
}

odbc::TWaitScope::~TWaitScope() {
    TWaitRegistry& registry = Registry();
    std::unique_lock lock(registry.mutex);
    // The scope must wait for running cancels before it unregisters. The entry_ member is
    // destroyed only after this body ends.
    registry.cancelEnded.wait(lock, [this] { return entry_->cancelsRunning == 0; });
    registry.waits.remove(entry_.get());
}

void odbc::TWaitScope::Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[8] = {};
    SQLSMALLINT length = 0;
    const bool known =
        Succeeded(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length));
    const std::string sqlState = known ? reinterpret_cast<char*>(state) : "";
    bool cancelled = false;
    {
        std::lock_guard lock(Registry().mutex);
        cancelled = entry_->cancelled;
    }
    std::string diagnostics = Diagnostics(type, handle);
    // A cancel takes precedence over a time-out or any other error, so a stopped wait is always
    // reported as Cancelled.
    if (cancelled) {
        throw EDatabaseWait(EDatabaseWait::TReason::Cancelled,
                            "Przerwano oczekiwanie na bazę danych (" + connection_.label +
                                "); czekano na: " + awaited_,
                            diagnostics);
    }
    const bool lockWait = native == kLockTimeoutError;
    // The ODBC time-out class HYT, or SQL Server's lock time-out, is reported as a reached limit.
    // Every other error goes to odbc::Fail below.
    if (sqlState.starts_with("HYT") || lockWait) {
        // A lock time-out leaves the connection usable, but a driver time-out marks it broken.
        connection_.broken = !lockWait;
        const std::string limit =
            std::to_string((lockWait ? connection_.limits.Lock : limit_).count()) + " s";
        throw EDatabaseWait(EDatabaseWait::TReason::LimitReached,
                            (lockWait ? "Blokada w bazie danych nie zwolniła się w ciągu " + limit
                                      : "Baza danych nie odpowiedziała w ciągu " + limit) +
                                " (" + connection_.label + "); czekano na: " + awaited_,
                            diagnostics);
    }
    odbc::Fail(type, handle, what);
}
