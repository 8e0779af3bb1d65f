#pragma once
// The back-office business library: catalogue and configuration, cash-register list and
// document items, over an open TTarvaBazaDanych.
//
// Back-office rules of document items (each one function in backoffice/business_rules.cpp),
// computed exactly on the decimal values read (platform/scaled_number.h):
// - effective quantity = Ilosc × Przelicznik (the quantity in the product's own unit);
// - price after discount = CenaNetto × (100 − Rabat) / 100 / Przelicznik, rounded to 0.01
//   (the net price of one unit of the product);
// - net value = Ilosc × CenaNetto × (100 − Rabat) / 100, rounded to 0.01;
// - tax = net value × Stawka / 10000, rounded to 0.01; a rate of 0 or below (exempt) has no tax;
// - gross = net + tax; a gross unit price is the net price × (10000 + Stawka) / 10000,
//   rounded to 0.01 (NettoDoBrutto).
// Each rounds once, to the nearest hundredth, exact halves away from zero.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "platform/scaled_number.h"

// --- rules -------------------------------------------------------------------------------

double EffectiveQuantity(double quantity, double conversion);
TScaledNumber NetPriceAfterDiscount(TScaledNumber netPrice, TScaledNumber discountPercent,
                                    TScaledNumber conversion);
TScaledNumber NetValue(TScaledNumber quantity, TScaledNumber netPrice,
                       TScaledNumber discountPercent);
TScaledNumber TaxOfNet(TScaledNumber net, std::int16_t rate);
// The gross price of a net price at a VAT rate in hundredths of a percent.
TScaledNumber NettoDoBrutto(std::int16_t rate, TScaledNumber net);

// --- root and catalogue --------------------------------------------------------------------

using TTarvaParametrKonfiguracji = int;

// The root object of the business library.
class TTarvaBiblioteki {
public:
    explicit TTarvaBiblioteki(int library) : library_(library) {}
    int GetBiblioteka() const { return library_; }

private:
    int library_;
};

// One back-office configuration setting.
class TMCfgParam {
public:
    TMCfgParam() = default;
    TMCfgParam(int number, std::string value) : number_(number), value_(std::move(value)) {}
    int GetNumer() const { return number_; }
    const std::string& GetAsString() const { return value_; }

private:
    int number_ = 0;
    std::string value_;
};

// A product of the goods buffer.
struct TTowarBufora {
    std::int64_t TowId = 0;
    std::string Nazwa;
    std::string Kod;
    int TypTowaru = 0;
    int SledzPartii = 0;
    std::int16_t Stawka = 0;
};

// The catalogue module: configuration, goods, and the connection the others use.
class TDmTarvaWDWykazy {
public:
    // owner and goodsBuffer are accepted as the back-office passes them (no owner, no buffer).
    TDmTarvaWDWykazy(void* owner, TTarvaBiblioteki* library, TTarvaBazaDanych* database,
                     void* goodsBuffer = nullptr);

    TTarvaBazaDanych& GetBazaDanych() const { return *database_; }
    TTarvaBiblioteki* GetBiblioteki() const { return library_; }

    // Loads the configuration parameters (table Parametr) again.
    void WczytajKonfiguracje();
    // Loads all active goods into the buffer.
    void WczytajWszystkieTowaryDoBufora(bool onlyChanged = false, int group = 0);
    const std::map<std::int64_t, TTowarBufora>& GetBuforTowarow() const { return goods_; }
    // A product from the buffer; nullptr when it is not there.
    const TTowarBufora* Towar(std::int64_t towId) const;

    // The setting of that number; an unknown number reads as empty text. `loaded` asks for
    // the value as loaded by WczytajKonfiguracje (it is loaded on first use when needed).
    const TMCfgParam& Parametr(TTarvaParametrKonfiguracji number, bool loaded = true);

    // The time of day of a number of seconds since midnight.
    TDateTime SekundyDoCzasu(int seconds) const;

private:
    TTarvaBiblioteki* library_;
    TTarvaBazaDanych* database_;
    bool configurationLoaded_ = false;
    std::map<int, TMCfgParam> parameters_;
    std::map<std::int64_t, TTowarBufora> goods_;
    TMCfgParam empty_;
};

// --- lists ---------------------------------------------------------------------------------

using TTarvaKontekstListyUrzadzen = int;
// The shop's active cash registers.
constexpr TTarvaKontekstListyUrzadzen kKontekstAktywneKasySklepu = 4;

// A list of ids loaded from the database.
class TDmTarvaListaElementow {
public:
    virtual ~TDmTarvaListaElementow() = default;
    virtual void WczytajZBazy() = 0;
    int GetIlosc() const { return static_cast<int>(ids_.size()); }
    // Selects entry i (0-based); raises when out of range.
    void SetPozycja(int index);
    int GetPozycja() const { return position_; }
    // The id of the selected entry (a bigint id of SQL Server too).
    std::int64_t GetId() const;

protected:
    std::vector<std::int64_t> ids_;
    int position_ = -1;
};

// Cash registers (ids of Kasa, KasaId). Context 4: the active registers of the shop, by
// register number; any other context: all registers.
class TDmTarvaListaKas : public TDmTarvaListaElementow {
public:
    TDmTarvaListaKas(void* owner, TDmTarvaWDWykazy* wykazy, TTarvaKontekstListyUrzadzen context,
                     void* schedule = nullptr, void* document = nullptr, void* set = nullptr);
    void WczytajZBazy() override;

private:
    TDmTarvaWDWykazy* wykazy_;
    TTarvaKontekstListyUrzadzen context_;
};

// --- document items ------------------------------------------------------------------------

// Document items. Its item query is prepared by the OnPrzygotujZapytanie handler (the
// caller's SQL); without one, WczytajZBazy raises. The query's rows must carry the item
// columns of PozDok (TowId, Ilosc, Przelicznik, CenaNetto, Rabat, Stawka), e.g. "PD.*".
class TDmTarvaPozycjeDok {
public:
    enum TTarvaWKtorejCenie { CenaNetto = 0, CenaBrutto = 1 };
    enum TTarvaMetodaWprowadzania { OdNetto = 0, OdBrutto = 1 };
    using TPrzygotujZapytanie = std::function<void(TKMQuery& query)>;

    TDmTarvaPozycjeDok(void* owner, TDmTarvaWDWykazy* wykazy, void* document = nullptr);

    void SetOnPrzygotujZapytanie(TPrzygotujZapytanie handler) { prepare_ = std::move(handler); }
    // Prepares the item query through the handler and opens it (on its first row).
    void WczytajZBazy();
    TKMQuery& GetQuery() { return query_; }

    std::int64_t GetTowId();
    double GetIloscEfektywna();
    std::int16_t GetStawka();
    TScaledNumber GetCenaPoRabacie();
    // Net value and tax of the current item for its effective quantity. The remaining
    // arguments mirror the back-office call; only price kind 0 / entry method 0 (net) exist.
    void NettoIPodatek(TScaledNumber& net, TScaledNumber& tax, int priceKind = CenaNetto,
                       bool = false, double = 0.0, bool = false, double = 0.0, bool = false,
                       int entryMethod = OdNetto);

private:
    TMField* Field(const char* name);

    TDmTarvaWDWykazy* wykazy_;
    TKMQuery query_;
    TPrzygotujZapytanie prepare_;
    std::map<std::string, TMField*> fields_;
};
