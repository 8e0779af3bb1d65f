#pragma once
// The back-office database library: a thin layer over ODBC (unixODBC).
//
// A connection name is an ODBC data source name (DSN); the user name goes in as UID and
// no password is passed (the DSN supplies any). Statements are written in the SQL Server
// dialect; a small dialect step chosen from the driver's DBMS name adapts them for SQLite
// (see database/database_dialect.h). Text is UTF-8 both ways. Every operation raises
// EMException on failure, with the driver's diagnostic text in the description.
//
// Queries are forward-only. Rows come from the driver in blocks into bound, typed column
// buffers (a block of one row when the driver cannot read a long text inside a block);
// a text longer than its buffer is read whole with SQLGetData. Floating-point columns come
// with every digit of their doubles, also from SQLite (see SqliteWithExactFloats).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/scaled_number.h"

class TTarvaBazaDanych;
class TKMQuery;

// Raised (in place of a plain EMException) when the database refused an operation for a lock
// that another connection holds, once the connection's own wait for it ran out (SQLite's
// "database is locked"). Nothing of the statement was done.
class EDatabaseLocked : public EMException {
public:
    using EMException::EMException;
};

// The statement of a query as a list of lines.
class TMStrings {
public:
    void Clear() { lines_.clear(); }
    void Add(const std::string& line) { lines_.push_back(line); }
    // Replaces the whole text; it is split into lines at CR LF or LF.
    void SetText(const std::string& text);
    TMStrings& operator=(const std::string& text) {
        SetText(text);
        return *this;
    }
    // The lines joined with CR LF.
    std::string GetText() const;
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int index) const { return lines_.at(index); }
    std::string& operator[](int index) { return lines_.at(index); }

private:
    std::vector<std::string> lines_;
};

// One column of the current row of an open dataset. The object stays valid from
// FieldByName until the dataset is closed; its values follow the current row.
class TMField {
public:
    const std::string& GetFieldName() const;
    bool GetIsNull() const;
    // Numbers in C-locale form ("12.5"; a floating-point column with the fewest of 15 to 17
    // digits that read back as its double, DECIMAL and NUMERIC columns as the driver writes
    // them), dates as "YYYY-MM-DD HH:MM:SS[.fff]", null as "".
    std::string GetAsString() const;
    // The same text without a copy; valid until the dataset moves or the field is read again.
    std::string_view GetAsText() const;
    // A null reads as 0; a fraction is rounded half away from zero; a text that is no
    // number, or a value outside 32 bits, raises.
    int GetAsInteger() const;
    // As GetAsInteger, on 64 bits.
    std::int64_t GetAsLargeInt() const;
    double GetAsExtended() const;
    // The exact decimal value: a DECIMAL or NUMERIC column's text as the driver gives it, a
    // floating-point column's double as the shortest text that reads back as it (what was
    // typed); a null reads as 0. A text that is no number raises.
    TScaledNumber GetAsScaled() const;
    // Dates and timestamps; texts "YYYY-MM-DD[ HH:MM[:SS[.fff]]]"; a null reads as 0.
    TDateTime GetAsDateTime() const;

    // Internal to the library: the column's buffers.
    struct Column;
    explicit TMField(const Column& column) : column_(&column) {}

private:
    // The value as a number for every kind but text; null reads as 0.
    std::optional<double> NonTextValue() const;

    const Column* column_;
};

// A forward-only result set.
class TMCustomDataSet {
public:
    TMCustomDataSet();
    virtual ~TMCustomDataSet();
    TMCustomDataSet(const TMCustomDataSet&) = delete;
    TMCustomDataSet& operator=(const TMCustomDataSet&) = delete;

    // Runs the statement; the dataset is then on its first row (or at its end).
    virtual void Open() = 0;
    // Frees the result; fields obtained by FieldByName become invalid.
    void Close() noexcept;
    bool GetActive() const;
    // On a forward-only dataset First is allowed only while still on the first row.
    void First();
    void Next();
    bool Eof() const;
    bool GetEof() const { return Eof(); }
    // The column of that name (case-insensitive; the first one when the name repeats).
    // Raises when the dataset has no such column.
    TMField* FieldByName(const std::string& name);
    int FieldCount() const;
    TMField* Fields(int index);

    // Internal to the library.
    struct Cursor;

protected:
    void Attach(std::unique_ptr<Cursor> cursor);

private:
    std::unique_ptr<Cursor> cursor_;
};

// A value a statement takes at one of its `?` placeholders (in their order, outside quotes
// and comments). Callers never write values into a statement's text: the database layer
// binds them (or, for a SQLite query, writes them in itself; see TKMQuery::GetParams), and
// each compares as the literal written in its place would.
class TMParam {
public:
    enum class TKind { Text, Integer, DateTime };

    // A text (UTF-8), as the quoted literal 'text' (quotes inside doubled).
    static TMParam Text(std::string value);
    // A whole number, as the number written out.
    static TMParam Integer(std::int64_t value);
    // A moment to the whole second (milliseconds dropped), as the escape
    // {ts 'YYYY-MM-DD hh:mm:ss'}: a timestamp for SQL Server; for SQLite, whose dates are
    // texts compared as texts, the text ApplyDialect writes for that escape.
    static TMParam DateTime(TDateTime value);

    TKind Kind() const { return kind_; }
    const std::string& GetText() const { return text_; }
    std::int64_t GetInteger() const { return integer_; }
    TDateTime GetDateTime() const { return dateTime_; }

private:
    TKind kind_ = TKind::Integer;
    std::string text_;
    std::int64_t integer_ = 0;
    TDateTime dateTime_ = 0;
};
using TMParams = std::vector<TMParam>;

// A query bound to a connection with TTarvaBazaDanych::PowiazQuery.
class TKMQuery : public TMCustomDataSet {
public:
    explicit TKMQuery(void* owner = nullptr);
    ~TKMQuery() override;

    TMStrings& GetSQL() { return sql_; }
    const TMStrings& GetSQL() const { return sql_; }
    // The values of the statement's placeholders, bound at the next Open; they stay until
    // replaced (a statement without placeholders needs none). For SQLite they are written
    // into the statement as the dialect's literals instead: its driver reads the whole
    // result of a statement with parameters into memory before the first row.
    TMParams& GetParams() { return params_; }
    const TMParams& GetParams() const { return params_; }
    // Only forward-only reading is offered; false raises.
    void SetForwardOnly(bool value);
    bool GetForwardOnly() const { return true; }
    // Cached updates are not offered; true raises.
    void SetCachedUpdates(bool value);
    // From the next Open: the rows are fetched on a thread of their own, a block ahead of
    // the one being read. The connection serves nothing else until the query is closed
    // (another statement on it raises).
    void SetReadAhead(bool value) { readAhead_ = value; }

    void Open() override;
    TTarvaBazaDanych* GetBazaDanych() const { return database_; }

private:
    friend class TTarvaBazaDanych;
    TMStrings sql_;
    TMParams params_;
    TTarvaBazaDanych* database_ = nullptr;
    bool readAhead_ = false;
};

enum class TDatabaseDialect { SqlServer, Sqlite };

// How long the back office may keep the program waiting; whole seconds, as ODBC takes them.
// A driver waits `Statement` for an answer (the first rows of a result, or the next ones),
// then, when it cancels the statement, as long again for the server to confirm.
struct TDatabaseLimits {
    std::chrono::seconds Login;
    std::chrono::seconds Statement;
    // SQL Server: one wait for a lock that another session holds (SET LOCK_TIMEOUT).
    std::chrono::seconds Lock;
};

// The limits of the service's work and of the manual export: login 30 s, a statement
// 300 s, a lock 60 s (see the README for why). Builds with tests (OSTREL_TEST_HOOKS) take
// OSTREL_TEST_DB_WAIT_S=N, when set, as every limit instead.
TDatabaseLimits ServiceDatabaseLimits();
// The limits of a short look (-status): login 10 s, a statement 5 s, a lock 5 s, each at
// most OSTREL_TEST_DB_WAIT_S in builds with tests.
TDatabaseLimits StatusDatabaseLimits();

// A wait on the back office that ended without an answer: a limit ran out (the connection
// is then given up: it reports itself inactive and the next connect starts afresh), or
// CancelDatabaseWaits cancelled it. The text names the connection and what was awaited.
class EDatabaseWait : public EMException {
public:
    enum class TReason { LimitReached, Cancelled };
    EDatabaseWait(TReason reason, const std::string& title, const std::string& diagnostics);
    TReason Reason() const noexcept { return reason_; }

private:
    TReason reason_;
};

// From any thread (the one that stops the program): cancels every statement this process
// waits for, the read-ahead threads' fetches included, where the driver can cancel from
// another thread (FreeTDS; not the Linux SQLite driver, whose cancel closes the result
// under the reading thread). A cancelled wait raises EDatabaseWait (Cancelled) once the
// driver returns; a server that does not confirm the cancel keeps the driver waiting up
// to the statement's limit. Never blocks the caller (the cancels run on a thread of their
// own).
void CancelDatabaseWaits();

// The earliest time by which every wait on the back office now in progress ends, when its
// driver keeps to its limits (twice the limit and a second from its start); nothing when
// none is in progress. Past it, something waits that no limit covers.
std::optional<std::chrono::steady_clock::time_point> DatabaseWaitDeadline();
// "<what is awaited> (<connection>)" of the oldest wait in progress; empty when none.
std::string DatabaseWaitText();

// Must be called before the first ODBC call of the process to take effect:
// makes the driver manager read user DSNs from the given odbc.ini file (tests, tools).
void SetOdbcIniForProcess(const std::string& path);

class TTarvaBazaDanych {
public:
    // The values mirror the back-office constructor: library number, the program's version
    // text, options (no option is defined; 0).
    TTarvaBazaDanych(int library, const std::string& versionText, int options);
    ~TTarvaBazaDanych();
    TTarvaBazaDanych(const TTarvaBazaDanych&) = delete;
    TTarvaBazaDanych& operator=(const TTarvaBazaDanych&) = delete;

    // Appends the user and system DSNs the driver manager knows, each name once.
    void WczytajPolaczenia(std::vector<std::string>& names, bool withDescriptions = false,
                           bool onlyThisLibrary = false);
    // Connects to the DSN as the user (with the password when one is given), never
    // prompting. Raises EMException with the driver's diagnostics. A connection already
    // open is closed first.
    void PolaczBezOkna(const std::string& dsn, const std::string& user, bool silent = true,
                       const std::string& password = {});
    // Connects with a complete ODBC connection string (for example "Driver=...;Database=...").
    // readShopId false: the shop identifier stays empty and nothing is read at connect.
    void PolaczCiagiem(const std::string& connectionString, bool readShopId = true);
    // The limits of the connections made from now on (ServiceDatabaseLimits by default).
    void SetLimits(const TDatabaseLimits& limits);
    const TDatabaseLimits& GetLimits() const;
    // Opens a second session to the database `other` is connected to, the same way and with
    // its limits, reading nothing at connect (it takes other's shop identifier). A
    // driver may stream only one result of a session at a time (SQLite's reads the whole
    // result of a statement started while another one streams): two results read side by
    // side need a session each.
    // With lockWaitMs, a SQLite session waits only that long for a lock before it raises
    // EDatabaseLocked (other drivers ignore it).
    void PolaczJak(const TTarvaBazaDanych& other, int lockWaitMs = -1);
    bool GetPolaczenieAktywne() const;
    // The server's current local date-time with milliseconds; raises when the connection
    // is broken. The embedded SQLite database runs in this process, so its server clock is
    // the process clock (platform/clock.h).
    TDateTime PobierzCzasSerwera();
    // Disconnects; an open transaction is rolled back. Never raises.
    void Odlacz() noexcept;

    void PowiazQuery(TKMQuery* query);
    void PowiazQuery(TKMQuery& query) { PowiazQuery(&query); }
    // Executes a statement that returns no rows, with the values of its placeholders.
    void ExecSQL(const std::string& statement, const TMParams& params = {});

    void StartTransakcji();
    void KoniecTransakcji();
    void WycofTransakcji();
    bool GetCzyWTransakcji() const { return inTransaction_; }

    // Whether `table` has `column`: runs "select <column> from <table> where <condition>"
    // (the condition should select no row; `params` are its placeholders' values); true
    // when it runs. Names must be identifiers.
    bool SprawdzCzyJestKolumnaONazwieWTabeliONazwie(const std::string& column,
                                                    const std::string& table,
                                                    const std::string& condition,
                                                    const TMParams& params = {});

    // "DSN=<name>; sterownik: <driver>; baza: <database>" of the open connection.
    const std::string& GetOpisPolaczenia() const { return description_; }
    // The shop identifier: ParWartosc of the Konfig row ParGrupa = "Sklep",
    // ParNazwa = "Identyfikator", read at connect; empty when there is none.
    const std::string& GetIdentyfikatorSklepu() const { return shopId_; }
    TDatabaseDialect GetDialekt() const { return dialect_; }
    // How long the connection waits for a lock another connection holds before it raises
    // EDatabaseLocked: the SQLite data source's Timeout (the driver's default when it has
    // none); 0 where the driver says nothing of it.
    int GetLockWaitMs() const { return lockWaitMs_; }
    const std::string& GetNazwaPolaczenia() const { return dsn_; }
    const std::string& GetUzytkownik() const { return user_; }

    // Internal to the library.
    struct Connection;
    Connection& GetConnection();

private:
    void Connect(const std::string& connectionString, const std::string& label, bool readShopId);
    void AfterConnect(bool readShopId);

    std::unique_ptr<Connection> connection_;  // always present; its handle only while connected
    bool inTransaction_ = false;
    TDatabaseDialect dialect_ = TDatabaseDialect::SqlServer;
    std::string dsn_;
    std::string user_;
    std::string connectionString_;  // as last connected with
    int lockWaitMs_ = 0;
    std::string description_;
    std::string shopId_;
    int library_;
    std::string versionText_;
};
