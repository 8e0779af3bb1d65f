/*
 * Keeps two database-backed readers used by the back office. A list of ids with a current position
 * is loaded from table Kasa, and GetId reads the id at that position. A reader of document items
 * has its query built by the caller's prepare_ callback and then opened. The getters read fields
 * by name through a cache that lives until the next load, and they pass those values to the
 * business_rules functions. WczytajZBazy must run before any getter is used, and every failure
 * here raises EMException with kListErrorCode.
 */
#include "backoffice/business.h"
#include "platform/exceptions.h"

namespace {

constexpr int kListErrorCode = 1102;

}  // namespace

// --- lists ---------------------------------------------------------------------------------

void TDmTarvaListaElementow::SetPozycja(int index) {
    // The valid range is 0..GetIlosc()-1. On an empty list every index fails, and the message then
    // reads "0..-1".
    if (index < 0 || index >= GetIlosc()) {
        throw EMException(
            kListErrorCode, "Nieprawidłowa pozycja listy",
            std::to_string(index) + " poza zakresem 0.." + std::to_string(GetIlosc() - 1));
    }
    position_ = index;
}

std::int64_t TDmTarvaListaElementow::GetId() const {
    // position_ is -1 after an empty list has been loaded, so GetId on that list raises here
    // rather than reading past ids_.
    if (position_ < 0 || position_ >= GetIlosc()) {
        throw EMException(kListErrorCode, "Nie wybrano pozycji listy",
                          "Wywołaj SetPozycja przed GetId");
    }
    return ids_[static_cast<std::size_t>(position_)];
}

TDmTarvaListaKas::TDmTarvaListaKas(void*, TDmTarvaWDWykazy* wykazy,
                                   TTarvaKontekstListyUrzadzen context, void*, void*, void*)
    : wykazy_(wykazy), context_(context) {}

void TDmTarvaListaKas::WczytajZBazy() {
    TKMQuery query;
    wykazy_->GetBazaDanych().PowiazQuery(query);
    // With kKontekstAktywneKasySklepu only rows with nonzero Aktywna are loaded. Both queries
    // order by Numer and then KasaId, which keeps the order the same when two rows share a Numer.
    query.GetSQL().SetText(context_ == kKontekstAktywneKasySklepu
                               ? "select KasaId from Kasa where Aktywna <> 0 order by Numer, KasaId"
                               : "select KasaId from Kasa order by Numer, KasaId");
    query.Open();
    std::vector<std::int64_t> loaded;
    TMField* id = query.FieldByName("KasaId");
    for (; !query.Eof(); query.Next()) {
        loaded.push_back(id->GetAsLargeInt());
    }
    // ids_ changes only after every row has been read. If Open or Next raises, the earlier list
    // and position stay as they were.
    ids_ = std::move(loaded);
    // After a load the position points at the first id, so GetId works without calling SetPozycja
    // first.
    position_ = ids_.empty() ? -1 : 0;
}

// --- document items ------------------------------------------------------------------------

TDmTarvaPozycjeDok::TDmTarvaPozycjeDok(void*, TDmTarvaWDWykazy* wykazy, void*) : wykazy_(wykazy) {
    wykazy_->GetBazaDanych().PowiazQuery(query_);
}

void TDmTarvaPozycjeDok::WczytajZBazy() {
    // The query is closed and the cached field pointers are dropped before anything else. A load
    // that fails on a missing prepare_ therefore leaves the query closed and the cache empty.
    query_.Close();
    fields_.clear();
    if (!prepare_) {
        throw EMException(kListErrorCode, "Brak zapytania o pozycje dokumentu",
                          "Nie ustawiono zdarzenia przygotowania zapytania");
    }
    prepare_(query_);
    query_.Open();
}

// Only the first lookup of a name asks the open query. Later calls reuse the stored pointer until
// WczytajZBazy clears the cache.
TMField* TDmTarvaPozycjeDok::Field(const char* name) {
    const auto found = fields_.find(name);
    if (found != fields_.end()) {
        return found->second;
    }
    TMField* field = query_.FieldByName(name);
    fields_.emplace(name, field);
    return field;
}

std::int64_t TDmTarvaPozycjeDok::GetTowId() {
    return Field("TowId")->GetAsLargeInt();
}

// The result is Ilosc multiplied by Przelicznik, for example 3 × 12 = 36.
double TDmTarvaPozycjeDok::GetIloscEfektywna() {
    return EffectiveQuantity(Field("Ilosc")->GetAsExtended(),
                             Field("Przelicznik")->GetAsExtended());
}

std::int16_t TDmTarvaPozycjeDok::GetStawka() {
    const int rate = Field("Stawka")->GetAsInteger();
    // The value read as int is checked before narrowing. For example, 2300 passes and 40000 raises
    // instead of wrapping around.
    if (rate < INT16_MIN || rate > INT16_MAX) {
        throw EMException(kListErrorCode, "Nieprawidłowa stawka VAT pozycji",
                          std::to_string(rate) + " poza zakresem liczby 16-bitowej");
    }
    return static_cast<std::int16_t>(rate);
}

TScaledNumber TDmTarvaPozycjeDok::GetCenaPoRabacie() {
    return NetPriceAfterDiscount(Field("CenaNetto")->GetAsScaled(), Field("Rabat")->GetAsScaled(),
                                 Field("Przelicznik")->GetAsScaled());
}

void TDmTarvaPozycjeDok::NettoIPodatek(TScaledNumber& net, TScaledNumber& tax, int priceKind, bool,
                                       double, bool, double, bool, int entryMethod) {
    // Only CenaNetto with OdNetto is handled, and the bool and double parameters are not read. The
    // net value comes from Ilosc, CenaNetto and Rabat, and the tax from that net value and
    // GetStawka.
    if (priceKind != CenaNetto || entryMethod != OdNetto) {
        throw EMException(kListErrorCode, "Nieobsługiwany sposób liczenia wartości pozycji",
                          "Obsługiwana jest tylko cena netto (0) i wprowadzanie od netto (0)");
    }
    net = NetValue(Field("Ilosc")->GetAsScaled(), Field("CenaNetto")->GetAsScaled(),
                   Field("Rabat")->GetAsScaled());
    tax = TaxOfNet(net, GetStawka());
}
