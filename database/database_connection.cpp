/*
 * Opens, checks and closes an ODBC connection and runs statements on it. Connect reads the
 * connection string with small parsers, connects through DriverConnect (reconnecting with StepAPI
 * when the database turns out to be SQLite), then AfterConnect reads the dialect, the text width,
 * the driver's block abilities and the shop identifier. Each statement comes from
 * Connection::NewStatement, which refuses a connection that is closed, broken or reading ahead,
 * and runs through Connection::Execute under a TWaitScope bounded by limits.Statement.
 * Transactions switch autocommit off and back on, and Odlacz closes every registered query and
 * cursor before rolling back and disconnecting.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>

#include "database/database.h"
#include "database/database_dialect.h"
#include "database/database_odbc.h"
#include "platform/clock.h"
#include "platform/exceptions.h"

namespace {

// The code of every EMException thrown in this file.
constexpr int kDatabaseErrorCode = 1002;

std::string InfoText(SQLHDBC handle, SQLUSMALLINT item) {
    // A failed call gives empty text; the zeroed buffer keeps the returned text terminated.
    SQLCHAR value[512] = {};
    SQLSMALLINT length = 0;
    if (!odbc::Succeeded(SQLGetInfo(handle, item, value, sizeof value, &length))) {
        return {};
    }
    return reinterpret_cast<char*>(value);
}

bool IsIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    // Lengths are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of the attribute in the connection string (its name as the driver reads it:
// case-insensitive, spaces count), braces removed; nothing when it is not there.
std::optional<std::string> AttributeValue(const std::string& connectionString,
                                          const std::string& attribute) {
    // Walks key=value pairs split by ';': in DSN=Sklep;PWD={a}}b}; the key PWD yields a}b and DSN
    // yields Sklep. Text with no further '=' ends the search with nothing.
    std::size_t pos = 0;
    while (pos < connectionString.size()) {
        const std::size_t equals = connectionString.find('=', pos);
        if (equals == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = connectionString.substr(pos, equals - pos);
        const bool wanted = SameTextIgnoringCase(key, attribute);
        pos = equals + 1;
        std::string value;
        if (pos < connectionString.size() && connectionString[pos] == '{') {
            // A braced value ends at a '}' that is not doubled.
            for (++pos; pos < connectionString.size(); ++pos) {
                if (connectionString[pos] == '}') {
                    // Inside braces '}}' stands for one '}' and does not end the value.
                    if (pos + 1 < connectionString.size() && connectionString[pos + 1] == '}') {
                        ++pos;
                    } else {
                        break;
                    }
                }
                value += connectionString[pos];
            }
            if (wanted) {
                return value;
            }
        }
        // After a braced value pos rests on its closing '}', so the next ';' is searched for from
        // there.
        const std::size_t end = connectionString.find(';', pos);
        if (wanted) {
            // With no ';' left, npos as the length takes the rest of the string.
            return connectionString.substr(pos, end == std::string::npos ? end : end - pos);
        }
        if (end == std::string::npos) {
            return std::nullopt;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

bool NamesAttribute(const std::string& connectionString, const std::string& attribute) {
    return AttributeValue(connectionString, attribute).has_value();
}

// The driver a connection string names, itself or through its data source as the
// driver manager lists it (a driver's name or its library); empty when neither says.
std::string DriverOf(const std::string& connectionString) {
    if (auto driver = AttributeValue(connectionString, "DRIVER")) {
        return *driver;
    }
    const auto dsn = AttributeValue(connectionString, "DSN");
    if (!dsn) {
        return {};
    }
    // Walks the driver manager's data sources, first and then next, until a name matches; a failed
    // call, including the end of the list, gives empty text.
    SQLHENV environment = odbc::Environment();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
        SQLCHAR driver[512] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT driverLength = 0;
        if (!odbc::Succeeded(SQLDataSources(environment, direction, name, sizeof name, &nameLength,
                                            driver, sizeof driver, &driverLength))) {
            return {};
        }
        if (SameTextIgnoringCase(reinterpret_cast<char*>(name), *dsn)) {
            return reinterpret_cast<char*>(driver);
        }
        direction = SQL_FETCH_NEXT;
    }
}

void SetNumericAttribute(SQLHDBC handle, SQLINTEGER attribute, std::chrono::seconds value) {
    // A zero or negative limit becomes 1 s, because in ODBC 0 means no limit at all.
    const auto seconds = static_cast<SQLULEN>(std::max<long long>(value.count(), 1));
    SQLSetConnectAttr(handle, attribute, reinterpret_cast<SQLPOINTER>(seconds), 0);
}

bool IsSqliteDriver(std::string driver) {
    std::transform(driver.begin(), driver.end(), driver.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Any driver name or library path containing sqlite, in any case, counts.
    return driver.find("sqlite") != std::string::npos;
}

std::string WithStepApi(std::string connectionString) {
    // DSN=x becomes DSN=x;StepAPI=1;, and the ';' is added only when the string is not empty and
    // lacks one at its end.
    if (!connectionString.empty() && connectionString.back() != ';') {
        connectionString += ';';
    }
    return connectionString + "StepAPI=1;";
}

// The connection handle of `connection` connected with the string, its limits set first;
// `completed`, when given, receives the connection string the driver completed.
odbc::ConnectionHandle DriverConnect(TTarvaBazaDanych::Connection& connection,
                                     const std::string& connectionString,
                                     std::string* completed = nullptr) {
    odbc::PrepareSharedSqliteLibrary();
    SQLHENV environment = odbc::Environment();
    SQLHDBC handle = SQL_NULL_HDBC;
    odbc::Check(SQLAllocHandle(SQL_HANDLE_DBC, environment, &handle), SQL_HANDLE_ENV, environment,
                "Nie udało się utworzyć połączenia");
    odbc::ConnectionHandle owned(handle);
    // A driver without the attributes keeps its own limits (the SQLite driver: its
    // Timeout for locks; it waits for nothing else).
    SetNumericAttribute(handle, SQL_ATTR_LOGIN_TIMEOUT, connection.limits.Login);
    // Both limits are set before SQLDriverConnect, since the login limit bounds the connect
    // itself.
    SetNumericAttribute(handle, SQL_ATTR_CONNECTION_TIMEOUT, connection.limits.Statement);
    // A copy, because SQLDriverConnect takes a writable buffer.
    std::string text = connectionString;
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    odbc::TWaitScope wait(connection, SQL_NULL_HSTMT, "logowanie", connection.limits.Login);
    const SQLRETURN rc = SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                          static_cast<SQLSMALLINT>(text.size()), out, sizeof out,
                                          &outLength, SQL_DRIVER_NOPROMPT);
    wait.Check(rc, SQL_HANDLE_DBC, handle, "Nie udało się połączyć z bazą danych");
    if (completed != nullptr) {
        *completed = reinterpret_cast<char*>(out);
    }
    return owned;
}

// The first line of a statement, shortened, for the lines about waits.
std::string StatementHead(const std::string& text) {
    // select *\nfrom t becomes select * …, and a single line of 120 characters keeps its first 100
    // followed by the ellipsis.
    constexpr std::size_t kMaxChars = 100;
    std::string head = text.substr(0, text.find_first_of("\r\n"));
    if (head.size() < text.size() || head.size() > kMaxChars) {
        head = head.substr(0, kMaxChars) + " …";
    }
    return head;
}

// What names a connection made with a connection string: its DSN, else its driver.
std::string LabelOf(const std::string& connectionString) {
    if (auto dsn = AttributeValue(connectionString, "DSN")) {
        return "połączenie: " + *dsn;
    }
    // With neither attribute present the label ends in a question mark.
    return "połączenie: " + AttributeValue(connectionString, "DRIVER").value_or("?");
}

// The SQLite driver's wait for a lock: the Timeout it completed the connection string with,
// else its default of 100 s.
int SqliteLockWaitMs(const std::string& completed) {
    // A Timeout of 5000 gives 5000 ms; 5s, 0 or anything above 1000000 gives the 100 s default,
    // since the whole value must be digits within range.
    constexpr int kDriverDefaultMs = 100000;
    const auto value = AttributeValue(completed, "Timeout");
    if (!value || value->empty()) {
        return kDriverDefaultMs;
    }
    char* end = nullptr;
    const long ms = std::strtol(value->c_str(), &end, 10);
    return end != nullptr && *end == '\0' && ms > 0 && ms <= 1000000 ? static_cast<int>(ms)
                                                                     : kDriverDefaultMs;
}

[[noreturn]] void ThrowNotConnected() {
    throw EMException(kDatabaseErrorCode, "Brak połączenia z bazą danych",
                      "Operacja wymaga otwartego połączenia z bazą danych");
}

}  // namespace

// Checks, in this order, that the connection is open, not broken and not reading ahead, then gives
// the statement a query limit of limits.Statement, at least 1 s.
odbc::StatementHandle TTarvaBazaDanych::Connection::NewStatement() {
    if (!connected) {
        ThrowNotConnected();
    }
    if (broken) {
        throw EMException(kDatabaseErrorCode, "Połączenie z bazą danych przerwane",
                          "Baza danych nie odpowiedziała w wyznaczonym czasie; połączenie "
                          "wymaga ponownego nawiązania");
    }
    if (readingAhead) {
        throw EMException(kDatabaseErrorCode, "Połączenie jest zajęte",
                          "Na tym połączeniu wiersze zapytania są czytane z wyprzedzeniem; "
                          "inne polecenie czeka na jego zamknięcie");
    }
    SQLHSTMT statement = SQL_NULL_HSTMT;
    odbc::Check(SQLAllocHandle(SQL_HANDLE_STMT, Handle(), &statement), SQL_HANDLE_DBC, Handle(),
                "Nie udało się utworzyć zapytania");
    const auto seconds = static_cast<SQLULEN>(std::max<long long>(limits.Statement.count(), 1));
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
    return odbc::StatementHandle(statement);
}

namespace {

// Empty unless a test sets it; Execute hands it the statement text before any parameters are
// bound.
std::function<void(const std::string&)> statementObserver;

}  // namespace

void odbc::SetStatementObserverForTesting(std::function<void(const std::string&)> observer) {
    statementObserver = std::move(observer);
}

void TTarvaBazaDanych::Connection::Execute(SQLHSTMT statement, const std::string& text,
                                           const odbc::TBoundParams* params,
                                           const std::string* shown) {
    if (statementObserver) {
        statementObserver(text);
    }
    // shown, when given, carries the parameter values written in and appears only in the wait
    // label and the error; the driver always receives `text` with its placeholders.
    const std::string& named = shown != nullptr ? *shown : text;
    if (params != nullptr) {
        params->Bind(statement);
    }
    odbc::TWaitScope wait(*this, statement, "wynik polecenia " + StatementHead(named),
                          limits.Statement);
    SQLRETURN rc;
    if (wide) {
        std::basic_string<SQLWCHAR> sql = odbc::ToWide(text);
        rc = SQLExecDirectW(statement, sql.data(), static_cast<SQLINTEGER>(sql.size()));
    } else {
        std::string sql = text;
        rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(sql.data()),
                           static_cast<SQLINTEGER>(sql.size()));
    }
    // SQL_NO_DATA is not an error here: ODBC returns it, for instance, for an update or delete
    // that touched no rows.
    if (rc != SQL_NO_DATA) {
        wait.Check(rc, SQL_HANDLE_STMT, statement, "Błąd wykonania polecenia SQL: " + named);
    }
}

TTarvaBazaDanych::TTarvaBazaDanych(int library, const std::string& versionText, int /*options*/)
    : connection_(std::make_unique<Connection>()), library_(library), versionText_(versionText) {}

// Queries still registered outlive this object; clearing database_ leaves them unbound rather than
// pointing at it.
TTarvaBazaDanych::~TTarvaBazaDanych() {
    Odlacz();
    for (TKMQuery* query : connection_->queries) {
        query->database_ = nullptr;
    }
}

TTarvaBazaDanych::Connection& TTarvaBazaDanych::GetConnection() {
    return *connection_;
}

void TTarvaBazaDanych::WczytajPolaczenia(std::vector<std::string>& names, bool, bool) {
    SQLHENV environment = odbc::Environment();
    // Names already in the list stay and are not added again; new data sources follow in the
    // driver manager's order. The two flags are not used.
    std::set<std::string> seen(names.begin(), names.end());
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
        SQLCHAR description[512] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSources(environment, direction, name, sizeof name, &nameLength,
                                            description, sizeof description, &descriptionLength);
        if (rc == SQL_NO_DATA) {
            break;
        }
        odbc::Check(rc, SQL_HANDLE_ENV, environment, "Nie udało się odczytać listy połączeń");
        const std::string text = reinterpret_cast<char*>(name);
        if (seen.insert(text).second) {
            names.push_back(text);
        }
        direction = SQL_FETCH_NEXT;
    }
}

void TTarvaBazaDanych::PolaczBezOkna(const std::string& dsn, const std::string& user, bool,
                                     const std::string& password) {
    // Each value passes through ConnectionValue; an empty user or password leaves UID or PWD out,
    // and the label names the user but never the password.
    std::string text = "DSN=" + odbc::ConnectionValue(dsn) + ";";
    if (!user.empty()) {
        text += "UID=" + odbc::ConnectionValue(user) + ";";
    }
    if (!password.empty()) {
        text += "PWD=" + odbc::ConnectionValue(password) + ";";
    }
    Connect(text, "połączenie: " + dsn + ", użytkownik: " + user, true);
    // Set after Connect, which clears dsn_ and user_ and rebuilds description_.
    dsn_ = dsn;
    user_ = user;
    description_ = "DSN=" + dsn + "; " + description_;
}

void TTarvaBazaDanych::PolaczCiagiem(const std::string& connectionString, bool readShopId) {
    Connect(connectionString, LabelOf(connectionString), readShopId);
}

void TTarvaBazaDanych::SetLimits(const TDatabaseLimits& limits) {
    connection_->limits = limits;
}

const TDatabaseLimits& TTarvaBazaDanych::GetLimits() const {
    return connection_->limits;
}

void TTarvaBazaDanych::Connect(const std::string& connectionString, const std::string& label,
                               bool readShopId) {
    // Any earlier connection, with its queries and cursors, is closed first.
    Odlacz();
    connection_->label = label;
    // Without StepAPI the SQLite driver reads a whole result into memory before the first
    // row; a DSN written the plain way is asked to step through it instead. The driver's
    // name tells before connecting; a SQLite driver under another name is connected again.
    const bool stepApiNamed = NamesAttribute(connectionString, "StepAPI");
    // StepAPI already named is left as given; a driver name containing sqlite gets it before
    // connecting; otherwise the DBMS name decides after connecting, and a SQLite database then
    // costs one disconnect and a second connect.
    const bool stepApiAdded = !stepApiNamed && IsSqliteDriver(DriverOf(connectionString));
    std::string handleString = stepApiAdded ? WithStepApi(connectionString) : connectionString;
    std::string completed;
    odbc::ConnectionHandle handle = DriverConnect(*connection_, handleString, &completed);
    if (!stepApiNamed && !stepApiAdded &&
        DialectForDbmsName(InfoText(handle.get(), SQL_DBMS_NAME)) == TDatabaseDialect::Sqlite) {
        SQLDisconnect(handle.get());
        handle.reset();
        handleString = WithStepApi(connectionString);
        handle = DriverConnect(*connection_, handleString, &completed);
    }
    connection_->handle = std::move(handle);
    connection_->connected = true;
    connection_->broken = false;
    dsn_.clear();
    user_.clear();
    // Keeps the string actually used, StepAPI included, so PolaczJak opens a second session the
    // same way.
    connectionString_ = handleString;
    try {
        // A failure here leaves this object disconnected rather than half connected.
        AfterConnect(readShopId);
    } catch (...) {
        Odlacz();
        throw;
    }
    // Read after AfterConnect, which sets dialect_; databases other than SQLite get 0.
    lockWaitMs_ = dialect_ == TDatabaseDialect::Sqlite ? SqliteLockWaitMs(completed) : 0;
}

void TTarvaBazaDanych::PolaczJak(const TTarvaBazaDanych& other, int lockWaitMs) {
    if (!other.connection_->connected) {
        throw EMException(kDatabaseErrorCode, "Brak połączenia z bazą danych",
                          "Nie można otworzyć drugiej sesji bez połączenia");
    }
    std::string connectionString = other.connectionString_;
    // Only a SQLite second session, given a non-negative wait and no Timeout of its own, gets one,
    // and a wait of 0 becomes 1 ms.
    if (lockWaitMs >= 0 && other.dialect_ == TDatabaseDialect::Sqlite &&
        !NamesAttribute(connectionString, "Timeout")) {
        connectionString += "Timeout=" + std::to_string(std::max(lockWaitMs, 1)) + ";";
    }
    // Limits are copied before Connect because DriverConnect uses them; the shop identifier is
    // copied and not read again.
    SetLimits(other.GetLimits());
    Connect(connectionString, other.connection_->label, false);
    // Copied after Connect, which clears or overwrites each of these fields.
    dsn_ = other.dsn_;
    user_ = other.user_;
    description_ = other.description_;
    shopId_ = other.shopId_;
}

void TTarvaBazaDanych::AfterConnect(bool readShopId) {
    SQLHDBC handle = connection_->Handle();
    dialect_ = DialectForDbmsName(InfoText(handle, SQL_DBMS_NAME));
    connection_->dialect = dialect_;
    // The Linux SQLite driver has no wide calls: its narrow text is SQLite's own UTF-8,
    // while a wide call would be converted by the driver manager through the locale.
    connection_->wide = dialect_ != TDatabaseDialect::Sqlite;
    SQLUINTEGER getData = 0;
    // Only a driver that allows SQLGetData both on a row of a block cursor and on bound columns
    // counts; a failed query counts as neither.
    connection_->readsInsideBlocks =
        odbc::Succeeded(
            SQLGetInfo(handle, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)) &&
        (getData & SQL_GD_BLOCK) != 0 && (getData & SQL_GD_BOUND) != 0;
    description_ = "sterownik: " + InfoText(handle, SQL_DRIVER_NAME) + " (" +
                   InfoText(handle, SQL_DBMS_NAME) +
                   "); baza: " + InfoText(handle, SQL_DATABASE_NAME);
    // Cleared first, so a database that lacks the identifier, or one not asked for it, leaves it
    // empty.
    shopId_.clear();
    if (dialect_ == TDatabaseDialect::SqlServer) {
        // Without it SQL Server waits for a lock as long as the statement's own limit
        // allows; a limit of its own names the cause.
        try {
            // limits.Lock is in seconds and SET LOCK_TIMEOUT takes milliseconds: a 30 s limit
            // sends SET LOCK_TIMEOUT 30000.
            ExecSQL("SET LOCK_TIMEOUT " + std::to_string(connection_->limits.Lock.count() * 1000));
        } catch (const EDatabaseWait&) {
            throw;
        } catch (const std::exception&) {
            // A server that refuses it waits as its session does.
        }
    }
    if (!readShopId) {
        return;
    }
    try {
        TKMQuery query;
        PowiazQuery(query);
        // The placeholders take the group and the parameter name; with no row, shopId_ stays
        // empty.
        query.GetSQL().SetText("select ParWartosc from Konfig where ParGrupa = ? and ParNazwa = ?");
        query.GetParams() = {TMParam::Text("Sklep"), TMParam::Text("Identyfikator")};
        query.Open();
        if (!query.Eof()) {
            shopId_ = query.FieldByName("ParWartosc")->GetAsString();
        }
    } catch (const EDatabaseWait&) {
        throw;
    } catch (const EDatabaseLocked&) {
        // A busy database is no database without the identifier.
        throw;
    } catch (const std::exception&) {
        // A database without the row (or the table) has no shop identifier.
    }
}

bool TTarvaBazaDanych::GetPolaczenieAktywne() const {
    if (!connection_->connected || connection_->broken) {
        return false;
    }
    SQLUINTEGER dead = SQL_CD_FALSE;
    // Only a driver that answers that the connection is dead makes it inactive; a driver that
    // cannot tell counts as active.
    const SQLRETURN rc =
        SQLGetConnectAttr(connection_->Handle(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return !odbc::Succeeded(rc) || dead != SQL_CD_TRUE;
}

TDateTime TTarvaBazaDanych::PobierzCzasSerwera() {
    TKMQuery query;
    PowiazQuery(query);
    if (dialect_ == TDatabaseDialect::Sqlite) {
        // The embedded database has no server of its own: probe the connection, then the
        // time is this machine's (through the replaceable clock).
        query.GetSQL().SetText("select 1 as Polaczenie");
        query.Open();
        return CurrentLocalTime();
    }
    query.GetSQL().SetText("select getdate() as CzasSerwera");
    query.Open();
    if (query.Eof()) {
        throw EMException(kDatabaseErrorCode, "Nie udało się odczytać czasu serwera",
                          "Zapytanie o czas serwera nie zwróciło wiersza");
    }
    return query.FieldByName("CzasSerwera")->GetAsDateTime();
}

void TTarvaBazaDanych::Odlacz() noexcept {
    Connection& connection = *connection_;
    // Iterates over copies of the sets, since closing a query or releasing a cursor may take it
    // out of the set being walked.
    for (TKMQuery* query : std::set(connection.queries)) {
        query->Close();
    }
    for (TMCustomDataSet::Cursor* cursor : std::set(connection.cursors)) {
        cursor->Release();
    }
    if (connection.connected) {
        // A server that stopped answering would keep the rollback waiting; the server rolls
        // back the transaction of a connection that goes.
        if (inTransaction_ && !connection.broken) {
            // The result is not checked; the disconnect follows either way.
            SQLEndTran(SQL_HANDLE_DBC, connection.Handle(), SQL_ROLLBACK);
        }
        SQLDisconnect(connection.Handle());
    }
    // Reset whether or not a connection was open; broken stays as it is until the next Connect
    // clears it.
    inTransaction_ = false;
    connection.connected = false;
    connection.handle.reset();
}

void TTarvaBazaDanych::PowiazQuery(TKMQuery* query) {
    if (query == nullptr) {
        return;
    }
    // A query bound to another database is closed and taken off that database's set; binding it
    // again to this one only re-inserts it, which the set ignores.
    if (query->database_ != nullptr && query->database_ != this) {
        query->Close();
        query->database_->connection_->queries.erase(query);
    }
    query->database_ = this;
    connection_->queries.insert(query);
}

void TTarvaBazaDanych::ExecSQL(const std::string& statement, const TMParams& params) {
    // Without parameters the statement goes through ApplyDialect straight to Execute.
    if (params.empty()) {
        odbc::StatementHandle handle = connection_->NewStatement();
        connection_->Execute(handle.get(), ApplyDialect(dialect_, statement));
        return;
    }
    // The values outlive the statement they are bound to.
    const odbc::TBoundParams bound(params, dialect_, connection_->wide);
    // The text with values written in serves only wait labels and errors.
    const std::string shown = ApplyDialect(dialect_, StatementWithValues(statement, params));
    odbc::StatementHandle handle = connection_->NewStatement();
    connection_->Execute(handle.get(), ApplyDialect(dialect_, statement), &bound, &shown);
}

void TTarvaBazaDanych::StartTransakcji() {
    if (!connection_->connected) {
        ThrowNotConnected();
    }
    if (inTransaction_) {
        throw EMException(kDatabaseErrorCode, "Transakcja jest już rozpoczęta",
                          "Nie można rozpocząć drugiej transakcji na tym samym połączeniu");
    }
    SQLHDBC handle = connection_->Handle();
    // Switching autocommit off is what opens the transaction in ODBC; inTransaction_ is set only
    // after the switch succeeds.
    odbc::Check(SQLSetConnectAttr(handle, SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                SQL_HANDLE_DBC, handle, "Nie udało się rozpocząć transakcji");
    inTransaction_ = true;
}

void TTarvaBazaDanych::KoniecTransakcji() {
    if (!inTransaction_ || !connection_->connected) {
        throw EMException(kDatabaseErrorCode, "Brak otwartej transakcji",
                          "Nie można zatwierdzić transakcji, która nie została rozpoczęta");
    }
    SQLHDBC handle = connection_->Handle();
    {
        odbc::TWaitScope wait(*connection_, SQL_NULL_HSTMT, "zatwierdzenie transakcji",
                              connection_->limits.Statement);
        wait.Check(SQLEndTran(SQL_HANDLE_DBC, handle, SQL_COMMIT), SQL_HANDLE_DBC, handle,
                   "Nie udało się zatwierdzić transakcji");
    }
    // Cleared only after the commit succeeded, so after a failed commit the transaction stays
    // recorded for WycofTransakcji or Odlacz to roll back.
    inTransaction_ = false;
    odbc::Check(SQLSetConnectAttr(handle, SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                SQL_HANDLE_DBC, handle, "Nie udało się przywrócić trybu autocommit");
}

void TTarvaBazaDanych::WycofTransakcji() {
    if (!inTransaction_ || !connection_->connected) {
        throw EMException(kDatabaseErrorCode, "Brak otwartej transakcji",
                          "Nie można wycofać transakcji, która nie została rozpoczęta");
    }
    SQLHDBC handle = connection_->Handle();
    // Cleared before the rollback, so a failed rollback records no transaction either. Diagnostics
    // are read before SQLSetConnectAttr, whose call would replace the handle's diagnostic records,
    // and autocommit is restored before the error is thrown.
    inTransaction_ = false;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, handle, SQL_ROLLBACK);
    const std::string diagnostics =
        odbc::Succeeded(rc) ? "" : odbc::Diagnostics(SQL_HANDLE_DBC, handle);
    SQLSetConnectAttr(handle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    if (!odbc::Succeeded(rc)) {
        throw EMException(kDatabaseErrorCode, "Nie udało się wycofać transakcji", diagnostics);
    }
}

bool TTarvaBazaDanych::SprawdzCzyJestKolumnaONazwieWTabeliONazwie(const std::string& column,
                                                                  const std::string& table,
                                                                  const std::string& condition,
                                                                  const TMParams& params) {
    // Both names are checked because they are written into the statement; with no condition,
    // column Cena and table Towary give select Cena from Towary where 1 = 0, which returns no rows
    // yet still needs both to exist.
    if (!IsIdentifier(column) || !IsIdentifier(table)) {
        throw EMException(kDatabaseErrorCode, "Nieprawidłowa nazwa kolumny lub tabeli",
                          column + " / " + table);
    }
    const std::string statement = "select " + column + " from " + table + " where " +
                                  (condition.empty() ? "1 = 0" : condition);
    const odbc::TBoundParams bound(params, dialect_, connection_->wide);
    const std::string shown = StatementWithValues(statement, params);
    odbc::StatementHandle handle = connection_->NewStatement();
    // A database error on a live connection reads as a missing column or table and gives false; on
    // a connection found dead it is rethrown, and wait failures always pass on.
    try {
        connection_->Execute(handle.get(), statement, &bound, &shown);
        return true;
    } catch (const EDatabaseWait&) {
        throw;
    } catch (const EMException&) {
        if (!GetPolaczenieAktywne()) {
            throw;
        }
        return false;
    }
}
