/*
 * Tests back-office data modules over a test database: item arithmetic in TDmTarvaPozycjeDok, the
 * register list in TDmTarvaListaKas, and configuration, goods and time conversion in
 * TDmTarvaWDWykazy. Each test fills tables through TBackOfficeDb with plain SQL, then loads them
 * through modules built on the fixture's connection.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backoffice/business.h"
#include "platform/exceptions.h"
#include "support/backoffice_db.h"

namespace {

class Business : public testing::Test {
protected:
    // Members are built in declaration order: baza needs db, and wykazy needs biblioteki and baza,
    // so reordering the fields would hand over objects not yet built.
    Business() : baza(db.Connect()), biblioteki(29), wykazy(nullptr, &biblioteki, baza.get()) {}

    TBackOfficeDb db;
    std::unique_ptr<TTarvaBazaDanych> baza;
    TTarvaBiblioteki biblioteki;
    TDmTarvaWDWykazy wykazy;
};

struct ItemCase {
    double ilosc, przelicznik, cenaNetto, rabat;
    int stawka;
    double effective, priceAfterDiscount, net, tax, grossPrice;
};

TEST_F(Business, DocumentItemValues) {
    // Trace of the 1.5 row: 3.33 less 5% is 3.1635, so the price is 3.16. The net is 1.5 × 3.33 ×
    // 0.95 = 4.74525, giving 4.75 rather than 1.5 × 3.16. At 500, which is 5% as 2300 is 23% in
    // the first row, the tax is 0.2375, giving 0.24, and the gross price is 3.16 × 1.05 = 3.318,
    // giving 3.32. In the pack row, 12 × 0.9 / 6 = 1.80 per unit.
    const ItemCase cases[] = {
        // Ilosc Przel. Cena  Rabat Stawka | eff.  price  net    tax    gross price
        {2, 1, 10.00, 0, 2300, 2, 10.00, 20.00, 4.60, 12.30},
        {3, 1, 0.99, 0, 800, 3, 0.99, 2.97, 0.24, 1.07},
        {1, 6, 12.00, 10, 2300, 6, 1.80, 10.80, 2.48, 2.21},  // a pack of six
        {1.5, 1, 3.33, 5, 500, 1.5, 3.16, 4.75, 0.24, 3.32},
        {-2, 1, 5.00, 0, 2300, -2, 5.00, -10.00, -2.30, 6.15},  // a correction
        {4, 1, 2.50, 0, -1, 4, 2.50, 10.00, 0.00, 2.50},        // exempt
        {1, 1, 0.50, 0, 100, 1, 0.50, 0.50, 0.01, 0.51},        // halves go up
        {1, 1, 0.05, 0, 2300, 1, 0.05, 0.05, 0.01, 0.06},
        // Exact halves, which binary doubles put below the half (616.095, 3.015).
        {5, 1, 136.91, 10, 0, 5, 123.22, 616.10, 0.00, 123.22},
        {3, 2, 2.01, 50, 2300, 6, 0.50, 3.02, 0.69, 0.62},
        {1, 1, 0.50, 0, 2300, 1, 0.50, 0.50, 0.12, 0.62},
        {1, 1, 1.125, 0, 800, 1, 1.13, 1.13, 0.09, 1.22},
    };
    int k = 0;
    for (const ItemCase& c : cases) {
        ++k;
        // Kolejnosc and NrPozycji follow k and TowId is 100 + k, so rows come back in case order
        // and each can be matched to its case.
        db.Exec(
            "insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, Przelicznik, "
            "CenaNetto, Rabat, Stawka) values (7, " +
            std::to_string(k) + ", " + std::to_string(k) + ", " + std::to_string(100 + k) + ", " +
            std::to_string(c.ilosc) + ", " + std::to_string(c.przelicznik) + ", " +
            std::to_string(c.cenaNetto) + ", " + std::to_string(c.rabat) + ", " +
            std::to_string(c.stawka) + ")");
    }
    db.Exec("insert into Dok (DokId, Netto) values (7, 123.45)");

    TDmTarvaPozycjeDok pozycje(nullptr, &wykazy, nullptr);
    // Without an OnPrzygotujZapytanie handler there is no SQL to run, so the load raises.
    EXPECT_THROW(pozycje.WczytajZBazy(), EMException);  // nothing to read without a query
    int prepared = 0;
    pozycje.SetOnPrzygotujZapytanie([&](TKMQuery& query) {
        ++prepared;
        query.GetSQL().Clear();
        // The join adds the document's columns to every item row; that is where Netto comes from.
        query.GetSQL() =
            "Select PD.*, D.* from PozDok PD, Dok D where PD.DokId = D.DokId "
            "order by PD.Kolejnosc";
        query.SetCachedUpdates(false);
        query.SetForwardOnly(true);
    });
    pozycje.WczytajZBazy();
    EXPECT_EQ(prepared, 1);
    TKMQuery& query = pozycje.GetQuery();
    TMField* netto = query.FieldByName("Netto");
    k = 0;
    for (query.First(); !query.Eof(); query.Next()) {
        const ItemCase& c = cases[k++];
        SCOPED_TRACE(testing::Message() << "item " << k);
        EXPECT_EQ(pozycje.GetTowId(), 100 + k);
        EXPECT_DOUBLE_EQ(pozycje.GetIloscEfektywna(), c.effective);
        EXPECT_EQ(pozycje.GetStawka(), c.stawka);
        EXPECT_EQ(pozycje.GetCenaPoRabacie(), TScaledNumber::FromDouble(c.priceAfterDiscount));
        // Starting at -1 makes a call that leaves either output unset fail the check.
        TScaledNumber net = -1;
        TScaledNumber tax = -1;
        pozycje.NettoIPodatek(net, tax, 0, false, 0.0, false, 0.0, false, 0);
        EXPECT_EQ(net, TScaledNumber::FromDouble(c.net));
        EXPECT_EQ(tax, TScaledNumber::FromDouble(c.tax));
        EXPECT_EQ(NettoDoBrutto(pozycje.GetStawka(), pozycje.GetCenaPoRabacie()),
                  TScaledNumber::FromDouble(c.grossPrice));
        EXPECT_DOUBLE_EQ(netto->GetAsExtended(), 123.45);  // the document's total
    }
    EXPECT_EQ(k, static_cast<int>(std::size(cases)));
    TScaledNumber net;
    TScaledNumber tax;
    EXPECT_THROW(pozycje.NettoIPodatek(net, tax, 1), EMException);
}

TEST_F(Business, CashRegisterListOfTheShop) {
    db.Exec(
        "insert into Kasa (KasaId, Numer, Nazwa, Aktywna) values "
        "(30, 3, 'Kasa 3', 1), (10, 1, 'Kasa 1', 1), (20, 2, 'Stara', 0), (40, 4, 'Kasa 4', 1)");
    TDmTarvaListaKas kasy(nullptr, &wykazy, 4, nullptr, nullptr, nullptr);
    kasy.WczytajZBazy();
    ASSERT_EQ(kasy.GetIlosc(), 3);
    std::vector<int> ids;
    for (int i = 0; i < kasy.GetIlosc(); ++i) {
        kasy.SetPozycja(i);
        ids.push_back(kasy.GetId());
    }
    // Only active registers, ascending in both Numer and KasaId.
    EXPECT_THAT(ids, testing::ElementsAre(10, 30, 40));
    // Positions run from 0 to GetIlosc() - 1, so 3 is one past the end.
    EXPECT_THROW(kasy.SetPozycja(3), EMException);

    // Built with 0 instead of 4, the list loads every register, the inactive one too.
    TDmTarvaListaKas wszystkie(nullptr, &wykazy, 0);
    wszystkie.WczytajZBazy();
    EXPECT_EQ(wszystkie.GetIlosc(), 4);

    db.Exec("delete from Kasa");
    kasy.WczytajZBazy();
    EXPECT_EQ(kasy.GetIlosc(), 0);
    // An empty list has no current register to read.
    EXPECT_THROW(kasy.GetId(), EMException);
}

TEST_F(Business, ConfigurationGoodsAndTimeOfDay) {
    db.Exec(
        "insert into Parametr (ParNr, ParWartosc) values (551, 'Sklep Żółw'), "
        "(552, 'Łódź Bałuty'), (563, '7251234567')");
    wykazy.WczytajKonfiguracje();
    // Text with Polish letters comes back byte for byte.
    EXPECT_EQ(wykazy.Parametr(551, true).GetAsString(), "Sklep Żółw");
    EXPECT_EQ(wykazy.Parametr(552, true).GetAsString(), "Łódź Bałuty");
    EXPECT_EQ(wykazy.Parametr(563, true).GetAsString(), "7251234567");
    // An absent parameter reads as an empty string, not an error.
    EXPECT_EQ(wykazy.Parametr(556, true).GetAsString(), "");
    db.Exec("update Parametr set ParWartosc = 'Nowa nazwa' where ParNr = 551");
    // Parametr reads the copy loaded by WczytajKonfiguracje, so a database change shows only after
    // the next load.
    EXPECT_EQ(wykazy.Parametr(551, true).GetAsString(), "Sklep Żółw");  // until reloaded
    wykazy.WczytajKonfiguracje();
    EXPECT_EQ(wykazy.Parametr(551, true).GetAsString(), "Nowa nazwa");

    db.Exec(
        "insert into Towar (TowId, Nazwa, Kod, TypTowaru, Stawka, Aktywny) values "
        "(1, 'Źródlana woda', '5901234123457', 0, 2300, 1), (2, 'Wycofany', '', 0, 800, 0)");
    wykazy.WczytajWszystkieTowaryDoBufora(false, 0);
    ASSERT_NE(wykazy.Towar(1), nullptr);
    EXPECT_EQ(wykazy.Towar(1)->Nazwa, "Źródlana woda");
    EXPECT_EQ(wykazy.Towar(1)->Stawka, 2300);
    // The inactive product is not put in the buffer, so it is not found.
    EXPECT_EQ(wykazy.Towar(2), nullptr);

    // Seconds since midnight: 3600 is 1:00:00, and 86399, the last second of the day, is 23:59:59.
    EXPECT_DOUBLE_EQ(wykazy.SekundyDoCzasu(3600), TdtTools::EncodeTime(1, 0, 0));
    EXPECT_DOUBLE_EQ(wykazy.SekundyDoCzasu(86399), TdtTools::EncodeTime(23, 59, 59));
    EXPECT_EQ(&wykazy.GetBazaDanych(), baza.get());
}

}  // namespace
