/*
 * Implements the catalogue module. The constructor refuses to work without a database; the
 * Parametr table and the active goods of Towar load into maps keyed by number and by TowId, and
 * lookups are served from those maps. The configuration loads on the first Parametr call, while
 * the goods buffer stays empty until WczytajWszystkieTowaryDoBufora runs.
 */
#include "backoffice/business.h"
#include "platform/exceptions.h"

namespace {

constexpr int kBusinessErrorCode = 1101;

}  // namespace

TDmTarvaWDWykazy::TDmTarvaWDWykazy(void*, TTarvaBiblioteki* library, TTarvaBazaDanych* database,
                                   void*)
    : library_(library), database_(database) {
    // Every query goes through database_, so a module without one is refused at once with error
    // code 1101.
    if (database_ == nullptr) {
        throw EMException(kBusinessErrorCode, "Brak połączenia z bazą danych",
                          "Moduł wykazów wymaga połączenia z bazą danych");
    }
}

void TDmTarvaWDWykazy::WczytajKonfiguracje() {
    TKMQuery query;
    database_->PowiazQuery(query);
    query.GetSQL().SetText("select ParNr, ParWartosc from Parametr");
    query.Open();
    // Rows go into a fresh map that replaces parameters_ only after the loop, so an exception
    // while reading keeps the earlier settings; a repeated ParNr keeps its last row.
    std::map<int, TMCfgParam> loaded;
    TMField* number = query.FieldByName("ParNr");
    TMField* value = query.FieldByName("ParWartosc");
    for (; !query.Eof(); query.Next()) {
        const int n = number->GetAsInteger();
        loaded[n] = TMCfgParam(n, value->GetAsString());
    }
    parameters_ = std::move(loaded);
    configurationLoaded_ = true;
}

void TDmTarvaWDWykazy::WczytajWszystkieTowaryDoBufora(bool, int) {
    TKMQuery query;
    database_->PowiazQuery(query);
    query.GetSQL().SetText(
        "select TowId, Nazwa, Kod, TypTowaru, SledzPartii, Stawka from Towar where Aktywny <> 0");
    query.Open();
    TMField* id = query.FieldByName("TowId");
    TMField* name = query.FieldByName("Nazwa");
    TMField* code = query.FieldByName("Kod");
    TMField* type = query.FieldByName("TypTowaru");
    TMField* tracking = query.FieldByName("SledzPartii");
    TMField* rate = query.FieldByName("Stawka");
    std::map<std::int64_t, TTowarBufora> loaded;
    for (; !query.Eof(); query.Next()) {
        TTowarBufora product;
        product.TowId = id->GetAsLargeInt();
        product.Nazwa = name->GetAsString();
        product.Kod = code->GetAsString();
        product.TypTowaru = type->GetAsInteger();
        product.SledzPartii = tracking->GetAsInteger();
        // The rate is narrowed to 16 bits to match TTowarBufora::Stawka.
        product.Stawka = static_cast<std::int16_t>(rate->GetAsInteger());
        loaded[product.TowId] = std::move(product);
    }
    goods_ = std::move(loaded);
}

const TTowarBufora* TDmTarvaWDWykazy::Towar(std::int64_t towId) const {
    const auto found = goods_.find(towId);
    return found == goods_.end() ? nullptr : &found->second;
}

const TMCfgParam& TDmTarvaWDWykazy::Parametr(TTarvaParametrKonfiguracji number, bool) {
    // The second argument is not read; the table loads only once, and later calls use that copy
    // until WczytajKonfiguracje runs again.
    if (!configurationLoaded_) {
        WczytajKonfiguracje();
    }
    const auto found = parameters_.find(number);
    // An unknown number returns the shared empty_ parameter, whose value is empty text.
    return found == parameters_.end() ? empty_ : found->second;
}

TDateTime TDmTarvaWDWykazy::SekundyDoCzasu(int seconds) const {
    // The seconds become a fraction of a day added to midnight's time: 43200 seconds adds 0.5,
    // noon.
    return TdtTools::EncodeTime(0, 0, 0) + static_cast<double>(seconds) / 86400.0;
}
