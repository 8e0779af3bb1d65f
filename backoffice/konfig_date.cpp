#include "backoffice/konfig_date.h"

#include <algorithm>
#include <thread>

#include "platform/exceptions.h"

namespace {

// Between two attempts of a commit that failed without waiting (a lock conflict that the
// database refuses at once, or a deadlock victim).
constexpr std::chrono::milliseconds kCommitRetryPause{500};

// How long the connection's statements wait for a lock held by another session. SQL
// Server waits without a limit unless told; the SQLite driver's own busy time-out (the
// Timeout of its data source) bounds each statement, and a busy_timeout pragma does not
// replace it, so there the attempts are repeated instead.
void SetLockWait(TTarvaBazaDanych& database, std::chrono::milliseconds wait) noexcept {
    if (database.GetDialekt() != TDatabaseDialect::SqlServer) {
        return;
    }
    try {
        database.ExecSQL("SET LOCK_TIMEOUT " +
                         std::to_string(std::max<long long>(wait.count(), 1)));
    } catch (...) {
        // The attempt still runs, waiting as the session does.
    }
}

// The connection's own lock limit.
void RestoreLockWait(TTarvaBazaDanych& database) noexcept {
    if (database.GetDialekt() != TDatabaseDialect::SqlServer) {
        return;
    }
    try {
        database.ExecSQL("SET LOCK_TIMEOUT " +
                         std::to_string(database.GetLimits().Lock.count() * 1000));
    } catch (...) {
        // The commit's own outcome is what counts.
    }
}

void ReplaceKonfigDate(TDmTarvaWDWykazy& wykazy, TLogSink* log, TDateTime value,
                       const std::string& group, const std::string& name, int index) {
    TTarvaBazaDanych& database = wykazy.GetBazaDanych();
    const TMParams row = {TMParam::Text(group), TMParam::Text(KonfigRowName(name, index))};
    const bool ownTransaction = !database.GetCzyWTransakcji();
    if (ownTransaction) {
        database.StartTransakcji();
    }
    try {
        database.ExecSQL("Delete from Konfig where ParGrupa = ? and ParNazwa = ?", row);
        const std::string compact = TdtTools::ToString(value, TdtTools::FormCompact);
        // The digits go in as the number they were always written as.
        TMParams values = row;
        values.push_back(TMParam::Integer(std::stoll(compact)));
        database.ExecSQL("Insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values (?, ?, ?)",
                         values);
        WriteTo(log, FINEST, "Zapisano czas ostatniego eksportu: " + compact);
        if (ownTransaction) {
            database.KoniecTransakcji();
        }
    } catch (...) {
        if (ownTransaction && database.GetCzyWTransakcji()) {
            try {
                database.WycofTransakcji();
            } catch (...) {
                // The original error is the one to report.
            }
        }
        throw;
    }
}

}  // namespace

std::string KonfigRowName(const std::string& name, int index) {
    return index >= 0 ? name + "_" + std::to_string(index) : name;
}

TDateTime ReadKonfigDate(TDmTarvaWDWykazy& wykazy, const std::string& group,
                         const std::string& name, int index) {
    TDateTime result = 0;
    TKMQuery query(nullptr);
    wykazy.GetBazaDanych().PowiazQuery(query);
    query.SetForwardOnly(true);
    query.GetSQL().Clear();
    query.GetSQL().Add("Select ParWartosc from Konfig where ParGrupa = ? and ParNazwa = ?");
    query.GetParams() = {TMParam::Text(group), TMParam::Text(KonfigRowName(name, index))};
    query.Open();
    query.First();
    if (!query.Eof()) {
        result = TdtTools::FromString(query.FieldByName("ParWartosc")->GetAsString(),
                                      TdtTools::FormCompact);
    }
    query.Close();
    return result;
}

void WriteKonfigDate(TDmTarvaWDWykazy& wykazy, TLogSink* log, TDateTime value,
                     const std::string& group, const std::string& name, int index) {
    try {
        ReplaceKonfigDate(wykazy, log, value, group, name, index);
    } catch (...) {
        WriteTo(log, SEVERE, "Nie udało się zapisać nowej daty ostatniego eksportu");
        throw;
    }
}

void CommitKonfigDate(TDmTarvaWDWykazy& wykazy, TLogSink* log, TDateTime value,
                      const std::string& group, const std::string& name, int index,
                      std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    TTarvaBazaDanych& database = wykazy.GetBazaDanych();
    if (database.GetCzyWTransakcji()) {
        WriteKonfigDate(wykazy, log, value, group, name, index);
        return;
    }
    const Clock::time_point deadline = Clock::now() + wait;
    const auto timeLeft = [deadline] {
        return std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
            std::chrono::milliseconds(0));
    };
    for (int attempt = 1;; ++attempt) {
        try {
            SetLockWait(database, timeLeft());
            ReplaceKonfigDate(wykazy, log, value, group, name, index);
            RestoreLockWait(database);
            if (attempt > 1) {
                WriteTo(
                    log, INFO,
                    "Zapisano datę ostatniego eksportu za " + std::to_string(attempt) + ". razem");
            }
            return;
        } catch (...) {
            const std::chrono::milliseconds left = timeLeft();
            if (left.count() == 0 || !database.GetPolaczenieAktywne()) {
                RestoreLockWait(database);
                WriteTo(log, SEVERE,
                        ExceptionLine("Nie udało się zapisać nowej daty ostatniego eksportu",
                                      CurrentExceptionText()));
                throw;
            }
            if (attempt == 1) {
                WriteTo(log, WARNING,
                        ExceptionLine("Baza danych zajęta, ponawiam zapis daty ostatniego "
                                      "eksportu (najdłużej " +
                                          std::to_string((left.count() + 999) / 1000) + " s)",
                                      CurrentExceptionText()));
            }
            std::this_thread::sleep_for(std::min(left, kCommitRetryPause));
        }
    }
}
