/*
 * Checks that the back-office database generator gives the same shop for the same seed and a
 * different shop for another seed, and that a small generated shop holds every kind of data the
 * other tests rely on. SmallShop fixes all generator options except the seed, TBackOfficeDb builds
 * a database from them, and Dump turns a fixed list of tables into one text so whole databases
 * compare as strings. The expected counts follow from the options, e.g. 3 days of 40 receipts give
 * 120 Paragon rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/backoffice_db.h"
#include "tools/backoffice_generator.h"

namespace {

// Only the seed comes from the caller, so databases built from equal seeds can differ only if the
// generator is not deterministic. The day, receipt, document and register counts here are the
// numbers ShopHasEveryKindOfData derives its expected counts from.
TGeneratorOptions SmallShop(std::uint64_t seed) {
    TGeneratorOptions options;
    options.seed = seed;
    options.startDate = "2024-02-27";
    options.days = 3;
    options.receiptsPerDay = 40;
    options.itemsPerReceipt = 4;
    options.documentsPerDay = 20;
    options.registers = 4;
    options.warehouses = 2;
    options.goods = 80;
    return options;
}

// Each value is followed by "|" and each row by a newline, table after table in the listed order.
// The selects have no order by, so two dumps are equal only if the rows also come back in the same
// order.
std::string Dump(TBackOfficeDb& db) {
    std::string text;
    for (const char* table : {"Paragon", "PozPar", "Towar", "Dok", "PozDok", "DokKasa", "DokWaluta",
                              "TekstPoz", "Kasa", "Parametr", "Konfig"}) {
        for (const auto& row : db.Rows(std::string("select * from ") + table)) {
            for (const auto& value : row) {
                text += value + "|";
            }
            text += "\n";
        }
    }
    return text;
}

TEST(DatabaseGenerator, SameSeedSameShopOtherSeedOtherShop) {
    TBackOfficeDb a(SmallShop(7));
    TBackOfficeDb b(SmallShop(7));
    TBackOfficeDb c(SmallShop(8));
    EXPECT_EQ(Dump(a), Dump(b));
    // Changing the seed from 7 to 8 must change at least one value somewhere in the dumped tables.
    EXPECT_NE(Dump(a), Dump(c));
}

TEST(DatabaseGenerator, ShopHasEveryKindOfData) {
    TBackOfficeDb db(SmallShop(3));
    // 3 days × 40 receiptsPerDay = 120 receipts.
    EXPECT_EQ(db.Value("select count(*) from Paragon"), "120");
    // 3 days × 20 documentsPerDay = 60 documents.
    EXPECT_EQ(db.Value("select count(*) from Dok"), "60");
    EXPECT_EQ(db.Value("select count(distinct Zmiana) from Paragon"), "3");
    // Three days from 2024-02-27 run through the leap day: 27, 28 and 29 February.
    EXPECT_EQ(db.Value("select min(Zmiana) || ' ' || max(Zmiana) from Paragon"),
              "2024-02-27 2024-02-29");
    EXPECT_EQ(db.Value("select count(*) from Parametr where ParNr between 551 and 563"), "13");
    // The four registers asked for in the options are active; the next check expects one more,
    // inactive register.
    EXPECT_EQ(db.Value("select count(*) from Kasa where Aktywna <> 0"), "4");
    EXPECT_EQ(db.Value("select count(*) from Kasa where Aktywna = 0"), "1");
    EXPECT_EQ(db.Value("select count(*) from Magazyn"), "2");
    EXPECT_EQ(db.Value("select count(distinct TypTowaru) from Towar"), "7");
    EXPECT_EQ(db.Value("select count(distinct SledzPartii) from Towar where TypTowaru = 0"), "7");
    EXPECT_EQ(db.Value("select count(distinct TypPar) from Paragon"), "2");
    EXPECT_NE(db.Value("select count(*) from Paragon where Aktywny = 0"), "0");
    EXPECT_NE(db.Value("select count(*) from Towar where Nazwa glob '*[ąćęłńóśźżŁŚŻŹ]*'"), "0");
    // Each payment-form column must be non-zero on at least one receipt; the form's name is
    // streamed into the failure message.
    for (const char* form :
         {"Gotowka", "Karta", "Bony", "Czek", "InneFPlat", "Waluty", "Przelew", "DodFPlat"}) {
        EXPECT_NE(db.Value(std::string("select count(*) from Paragon where ") + form + " <> 0"),
                  "0")
            << form;
    }
    EXPECT_NE(db.Value("select count(*) from PozPar where Kod <> ''"), "0");
    EXPECT_NE(db.Value("select count(*) from PozPar where Kod = ''"), "0");
    EXPECT_NE(db.Value("select count(*) from Dok where TypDok = 21"), "0");
    EXPECT_NE(db.Value("select count(*) from Dok where TypDok <> 21"), "0");
    EXPECT_NE(db.Value("select count(*) from Dok where Aktywny = 0"), "0");
    EXPECT_NE(db.Value("select count(*) from Dok where Opcja1 <> 0"), "0");
    EXPECT_NE(db.Value("select count(*) from DokKasa"), "0");
    EXPECT_NE(db.Value("select count(*) from DokWaluta"), "0");
    EXPECT_NE(db.Value("select count(*) from TekstPoz where Znaczenie = 1"), "0");
    // Receipt totals are the sums of their items; payments cover the total.
    EXPECT_EQ(db.Value("select count(*) from Paragon P where abs(P.Brutto - (select "
                       "sum(WartoscBrutto) from PozPar where ParId = P.ParId)) > 0.005"),
              "0");
    // The 0.005 tolerance is half a hundredth, so only a difference that shows up after rounding
    // to grosze counts.
    EXPECT_EQ(db.Value("select count(*) from Paragon where abs(Brutto - (Gotowka + Bony + Czek + "
                       "Karta + InneFPlat + Waluty + Przelew + DodFPlat)) > 0.005"),
              "0");
    // The shop's identifier is where the connection reads it.
    EXPECT_EQ(db.Connect()->GetIdentyfikatorSklepu(), "OSTREL-001");
}

}  // namespace
