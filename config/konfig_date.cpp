/*
 * Reads and writes one date per Konfig row, found by group and row name, with the value held as
 * compact date-time text. A write deletes the matching rows and then inserts one, inside a
 * transaction it opens only when none is open.
 */
#include "config/konfig_date.h"

#include "platform/text_tools.h"

// Example: ("Data", 2) gives "Data_2", and ("Data", -1) gives "Data".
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
    // Group and row name go in as literals from TxTools::ToDBField. Only the first row of a
    // forward-only query is read, so any duplicate rows after it are ignored.
    query.GetSQL().Add(
        "Select ParWartosc from Konfig where ParGrupa = " + TxTools::ToDBField(group, -1) +
        " and ParNazwa = " + TxTools::ToDBField(KonfigRowName(name, index), -1));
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
    TTarvaBazaDanych& database = wykazy.GetBazaDanych();
    const std::string groupLiteral = TxTools::ToDBField(group, -1);
    const std::string nameLiteral = TxTools::ToDBField(KonfigRowName(name, index), -1);
    const std::string remove =
        "Delete from Konfig where ParGrupa = " + groupLiteral + " and ParNazwa = " + nameLiteral;
    // An already open transaction belongs to the caller, who commits or rolls it back; this write
    // only runs its two statements inside it.
    const bool ownTransaction = !database.GetCzyWTransakcji();
    if (ownTransaction) {
        database.StartTransakcji();
    }
    try {
        database.ExecSQL(remove);
        const std::string compact = TdtTools::ToString(value, TdtTools::FormCompact);
        database.ExecSQL("Insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values (" +
                         groupLiteral + ", " + nameLiteral + ", " + compact + ")");
        WriteTo(log, FINEST, "Zapisano czas ostatniego eksportu: " + compact);
        if (ownTransaction) {
            database.KoniecTransakcji();
        }
    } catch (...) {
        // Rolls back only its own transaction and only while it is still open. A failing rollback
        // is swallowed so that the rethrown error is the first one.
        if (ownTransaction && database.GetCzyWTransakcji()) {
            try {
                database.WycofTransakcji();
            } catch (...) {
                // The original error is the one to report.
            }
        }
        WriteTo(log, SEVERE, "Nie udało się zapisać nowej daty ostatniego eksportu");
        throw;
    }
}
