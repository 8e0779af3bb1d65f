/*
 * Loads the register and product tables into memory so that ids can be resolved without a query
 * per row. Load clears everything, then reads registers, group and unit names, and products; each
 * list is sorted by id, and the first row of a repeated id is kept. Product codes and names share
 * one text buffer, and group and unit names live in their own vectors, so the products' views
 * refer into storage that the next Load clears. A row whose values fail to read is kept with the
 * exception in Failure. Register does a binary search, and Product uses a direct table when the
 * ids are compact enough.
 */
#include "export/export_catalogue.h"

#include <algorithm>
#include <unordered_map>

#include "database/database.h"
#include "export/eksporter.h"

namespace {

// Names by id, the first row of an id counting; the index of each id's name in `names`.
std::unordered_map<std::int64_t, std::size_t> LoadNames(TTarvaBazaDanych& database,
                                                        const std::string& statement,
                                                        const char* idColumn,
                                                        std::vector<std::string>& names) {
    TKMQuery query;
    database.PowiazQuery(query);
    query.SetForwardOnly(true);
    query.GetSQL() = statement;
    query.Open();
    const TMField* id = query.FieldByName(idColumn);
    const TMField* name = query.FieldByName("Nazwa");
    std::unordered_map<std::int64_t, std::size_t> index;
    for (query.First(); !query.Eof(); query.Next()) {
        if (id->GetIsNull()) {
            continue;
        }
        // Indexes are kept instead of pointers because names can reallocate as it grows; a
        // repeated id keeps its first name and adds nothing.
        if (index.emplace(id->GetAsLargeInt(), names.size()).second) {
            names.emplace_back(name->GetAsText());
        }
    }
    return index;
}

// A stable sort followed by unique keeps the first-loaded row of each id: ids 5(a), 3, 5(b) end as
// 3, 5(a).
template <typename T>
void SortById(std::vector<T>& rows, std::int64_t T::*id) {
    std::stable_sort(rows.begin(), rows.end(),
                     [id](const T& a, const T& b) { return a.*id < b.*id; });
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [id](const T& a, const T& b) { return a.*id == b.*id; }),
               rows.end());
}

// Binary search over rows sorted by SortById; returns nullptr when the id is absent.
template <typename T>
const T* FindById(const std::vector<T>& rows, std::int64_t T::*id, std::int64_t value) {
    const auto found = std::lower_bound(rows.begin(), rows.end(), value,
                                        [id](const T& row, std::int64_t v) { return row.*id < v; });
    return found != rows.end() && (*found).*id == value ? &*found : nullptr;
}

}  // namespace

void TExportCatalogue::Load(TTarvaBazaDanych& database) {
    // loaded_ stays false until the end, so an exception partway through leaves the catalogue
    // marked as not loaded.
    loaded_ = false;
    registers_.clear();
    products_.clear();
    texts_.clear();
    groupNames_.clear();
    unitNames_.clear();

    // The same probe as in BuildReceiptQuery: whether PozPar has a Kod column.
    itemCodes_ = database.SprawdzCzyJestKolumnaONazwieWTabeliONazwie(
        "Kod", "PozPar", "ParId = -1 and Kolejnosc = -1");
    {
        TKMQuery query;
        database.PowiazQuery(query);
        query.SetForwardOnly(true);
        query.GetSQL() = "select KasaId, Numer from Kasa";
        query.Open();
        const TMField* id = query.FieldByName("KasaId");
        const TMField* number = query.FieldByName("Numer");
        for (query.First(); !query.Eof(); query.Next()) {
            if (id->GetIsNull()) {
                continue;
            }
            TRegister reg;
            reg.KasaId = id->GetAsLargeInt();
            // A failing Numer read is stored in Failure, and the register is still kept.
            try {
                reg.HasNumber = !number->GetIsNull();
                reg.Numer = reg.HasNumber ? number->GetAsLargeInt() : 0;
            } catch (...) {
                reg.Failure = std::current_exception();
            }
            registers_.push_back(std::move(reg));
        }
        SortById(registers_, &TRegister::KasaId);
    }

    const auto groups = LoadNames(database, "select AsId, Nazwa from Asort", "AsId", groupNames_);
    const auto units = LoadNames(database, "select JMId, Nazwa from JM", "JMId", unitNames_);
    const auto nameOf = [](const std::unordered_map<std::int64_t, std::size_t>& index,
                           const std::vector<std::string>& names, const TMField& id) {
        if (id.GetIsNull()) {
            return std::string_view();
        }
        const auto found = index.find(id.GetAsLargeInt());
        return found == index.end() ? std::string_view() : std::string_view(names[found->second]);
    };

    // Codes and names go into one text; the products refer to it once it is complete.
    struct TRow {
        std::int64_t TowId = 0;
        TProduct product;
        // Offsets into texts_, which reallocates as it grows; the views are made only after it is
        // complete and shrunk.
        std::size_t kod = 0, kodSize = 0, nazwa = 0, nazwaSize = 0;
    };
    std::vector<TRow> rows;
    TKMQuery query;
    database.PowiazQuery(query);
    query.SetForwardOnly(true);
    query.GetSQL() = "select TowId, Kod, Nazwa, TypTowaru, SledzPartii, AsId, JMId from Towar";
    query.Open();
    const TMField* id = query.FieldByName("TowId");
    const TMField* kod = query.FieldByName("Kod");
    const TMField* nazwa = query.FieldByName("Nazwa");
    const TMField* typTowaru = query.FieldByName("TypTowaru");
    const TMField* sledzPartii = query.FieldByName("SledzPartii");
    const TMField* asId = query.FieldByName("AsId");
    const TMField* jmId = query.FieldByName("JMId");
    for (query.First(); !query.Eof(); query.Next()) {
        if (id->GetIsNull()) {
            continue;
        }
        TRow row;
        row.TowId = id->GetAsLargeInt();
        row.product.TowId = row.TowId;
        // Any exception while reading this row's values is saved in Failure, and the row is kept
        // with whatever was read so far.
        try {
            const std::string_view code = kod->GetAsText();
            row.kod = texts_.size();
            row.kodSize = code.size();
            texts_ += code;
            const std::string_view name = nazwa->GetAsText();
            row.nazwa = texts_.size();
            row.nazwaSize = name.size();
            texts_ += name;
            // Views into groupNames_ and unitNames_, which are complete by now; an unknown or NULL
            // id gives an empty view.
            row.product.NazwaAsort = nameOf(groups, groupNames_, *asId);
            row.product.NazwaJedn = nameOf(units, unitNames_, *jmId);
            row.product.ProductType = &TEksporter::ProductTypeName(typTowaru->GetAsLargeInt(),
                                                                   sledzPartii->GetAsLargeInt());
        } catch (...) {
            row.product.Failure = std::current_exception();
        }
        rows.push_back(std::move(row));
    }
    query.Close();
    SortById(rows, &TRow::TowId);
    texts_.shrink_to_fit();
    products_.reserve(rows.size());
    for (TRow& row : rows) {
        row.product.Kod = std::string_view(texts_).substr(row.kod, row.kodSize);
        row.product.Nazwa = std::string_view(texts_).substr(row.nazwa, row.nazwaSize);
        products_.push_back(std::move(row.product));
    }
    dense_.clear();
    if (!products_.empty()) {
        const std::int64_t first = products_.front().TowId;
        const std::int64_t last = products_.back().TowId;
        // Computed unsigned, so the span between far-apart ids cannot overflow.
        const std::uint64_t width =
            static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
        // The direct table is used only when ids are dense enough: 1000 products with ids 1 to
        // 5000 give a width of 4999, below 8096, and a 5000-entry table.
        if (width < 4 * products_.size() + 4096) {
            denseFirst_ = first;
            dense_.assign(width + 1, 0);
            for (std::size_t i = 0; i < products_.size(); ++i) {
                // Entries hold the index plus one, so 0 marks an id with no product.
                dense_[static_cast<std::size_t>(products_[i].TowId - first)] =
                    static_cast<std::uint32_t>(i + 1);
            }
        }
    }
    loaded_ = true;
}

const TExportCatalogue::TRegister* TExportCatalogue::Register(std::int64_t kasaId) const {
    return FindById(registers_, &TRegister::KasaId, kasaId);
}

const TExportCatalogue::TProduct* TExportCatalogue::Product(std::int64_t towId) const {
    if (dense_.empty()) {
        return FindById(products_, &TProduct::TowId, towId);
    }
    // Unsigned difference: an id below denseFirst_ wraps to a huge value and fails the size check,
    // like an id above the range.
    const std::uint64_t at =
        static_cast<std::uint64_t>(towId) - static_cast<std::uint64_t>(denseFirst_);
    if (at >= dense_.size() || dense_[static_cast<std::size_t>(at)] == 0) {
        return nullptr;
    }
    return &products_[dense_[static_cast<std::size_t>(at)] - 1];
}
