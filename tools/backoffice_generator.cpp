/*
 * Builds a new SQLite back-office database filled with generated shop data: parameters, warehouses
 * and registers, a goods catalogue, then per-day receipts and documents with their items. All
 * values come from one seeded splitmix64 generator. Each insert step draws from it in a fixed
 * order, so the same options give the same file. Adding, removing or reordering any draw changes
 * every row generated after it. The Insert helper prepares each statement once and reuses it for
 * every row. GenerateBackOffice validates the options, creates the file, runs the schema and the
 * steps inside one transaction, and returns the counts of receipts, documents and their items.
 */
#include "tools/backoffice_generator.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "backoffice/business.h"
#include "database/database_schema.h"
#include "platform/date_time.h"
#include "platform/float_tools.h"

namespace {

// --- deterministic randomness (same sequence on every platform) ---------------------------

class Random {
public:
    // The seed is mixed once here. After that the sequence depends only on it, and fixed-width
    // unsigned arithmetic wraps the same way on every platform.
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL) {}
    // Each call adds the step to the state and returns a mixed copy. The state itself only ever
    // grows by the step, wrapping modulo 2^64.
    std::uint64_t Next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int Below(int n) { return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<unsigned>(n)); }
    // Both ends are inclusive: Between(1, 3) draws Below(3), giving 1, 2 or 3. When high is below
    // low, Below gets n of 0 or less and the result is low.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // Chance(10) is true when a draw from 0..99 falls below 10, so for 10 of the 100 outcomes.
    // Every call consumes one draw, even Chance(0) and Chance(100).
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& items) {
        // Draws one index below N. With N of 1, Below returns 0 without consuming a draw.
        return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
    }

private:
    std::uint64_t state_;
};

// --- sqlite helpers --------------------------------------------------------------------------

struct DbCloser {
    // The connection is owned through unique_ptr, so it is closed on every exit, including the
    // exceptions thrown while generating.
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

// Runs one or more semicolon-separated statements. sqlite allocates the error text, so it is
// copied into the exception before being freed.
void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + text);
    }
}

// A prepared insert: Bind the values in order, then Run.
class Insert {
public:
    // The statement is prepared once; each row then only rebinds and steps it. This is why every
    // insert step builds its Insert objects before its loops.
    Insert(sqlite3* db, const std::string& sql) : db_(db) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
        }
        statement_.reset(raw);
    }
    // Parameters are numbered from 1, so index_ is pre-incremented and the first bind of a row
    // goes to position 1. Values must be bound in the column order of the SQL.
    Insert& Int(long long value) {
        sqlite3_bind_int64(statement_.get(), ++index_, value);
        return *this;
    }
    Insert& Real(double value) {
        sqlite3_bind_double(statement_.get(), ++index_, value);
        return *this;
    }
    Insert& Text(const std::string& value) {
        // SQLITE_TRANSIENT makes sqlite copy the bytes, so a temporary string passed here may be
        // destroyed before Run.
        sqlite3_bind_text(statement_.get(), ++index_, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Insert& Null() {
        sqlite3_bind_null(statement_.get(), ++index_);
        return *this;
    }
    // Steps the row, then resets the statement and the counter so the next row binds from position
    // 1 again. sqlite3_reset keeps earlier bindings, so a row that binds fewer values reuses the
    // previous row's remaining ones.
    void Run() {
        if (sqlite3_step(statement_.get()) != SQLITE_DONE) {
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
        }
        sqlite3_reset(statement_.get());
        index_ = 0;
    }

private:
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
    int index_ = 0;
};

double Round2(double value) {
    return TfTools::Round(value, 2);
}

// Splits a second of the day into hours, minutes and seconds after the date: 30600 gives "<day>
// 08:30:00". Values of 86400 or more give an hour of 24 or above.
std::string TimeText(const std::string& day, int secondOfDay) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", day.c_str(), secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

// Nine random digits follow the fixed three-digit prefix, making twelve, and then the check digit
// is appended.
std::string Ean13(Random& random) {
    std::string digits = "590";  // Polish prefix
    while (digits.size() < 12) {
        digits += static_cast<char>('0' + random.Below(10));
    }
    // Weights alternate 1 and 3 from the first digit. The check digit brings the weighted sum up
    // to a multiple of ten: a sum of 87 gives 3, and a sum of 90 gives 0 through the outer % 10.
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    digits += static_cast<char>('0' + (10 - sum % 10) % 10);
    return digits;
}

// --- content ---------------------------------------------------------------------------------

const std::array<const char*, 12> kGroups = {
    "Nabiał", "Pieczywo", "Owoce i warzywa",    "Mięso i wędliny",
    "Napoje", "Słodycze", "Chemia gospodarcza", "Prasa",
    "Paliwa", "Usługi",   "Opakowania",         "Żywność mrożona"};
// Unit ids in JM are these positions plus one. Id 2 is kg, which marks weighed goods, and id 6 is
// given only to product type 2.
const std::array<const char*, 6> kUnits = {"szt.", "kg", "l", "opak.", "m", "usł."};
const std::array<const char*, 24> kNouns = {
    "Chleb",     "Masło",    "Ser żółty",      "Jabłka",  "Gruszki", "Łosoś",
    "Kiełbasa",  "Śmietana", "Źródlanka",      "Żurek",   "Herbata", "Kawa",
    "Czekolada", "Ciastka",  "Płyn do naczyń", "Proszek", "Mąka",    "Cukier",
    "Sól",       "Ogórki",   "Pomidory",       "Węgorz",  "Jogurt",  "Rogal"};
const std::array<const char*, 16> kAdjectives = {
    "żytni",       "świeży",         "łagodny",  "gęsty",   "wiejski", "tradycyjny",
    "ćwiartka",    "pełnoziarnisty", "źródlany", "mrożony", "słodki",  "kwaśny",
    "ekologiczny", "pikantny",       "lekki",    "domowy"};
// Rates as stored in Stawka. 2300 appears twice, so Pick chooses it two times in five.
const std::array<int, 5> kRates = {2300, 2300, 800, 500, 0};

// Kept in memory for receipts and documents, so their items can copy the price, rate and code
// without reading the database back.
struct Product {
    int id;
    double price;  // gross, per unit
    int rate;
    // True when the unit is kg; such items get fractional quantities on receipts.
    bool weighed;
    std::string code;
};

// Writes the fixed shop parameters and identifier, the warehouses and the registers. It draws
// nothing from random, so the goods sequence does not depend on these counts.
void InsertShop(sqlite3* db, const TGeneratorOptions& o, Random& random) {
    Insert parameter(db, "insert into Parametr (ParNr, ParWartosc) values (?, ?)");
    const std::array<std::pair<int, const char*>, 13> shop = {{
        {551, "Sklep Ostrel"},
        {552, "Gdańsk Śródmieście"},
        {553, "ul. Długa 12/14"},
        {554, "80-827"},
        {555, "Gdańsk"},
        {556, "sklep@ostrel.example.pl"},
        {557, "+48 58 301 22 33"},
        {558, "pomorskie"},
        {559, "Polska"},
        {560, "192837465"},
        {561, "PL61109010140000071219812874"},
        {562, "+48 58 301 22 34"},
        {563, "5840012345"},
    }};
    for (const auto& [number, value] : shop) {
        parameter.Int(number).Text(value).Run();
    }
    Insert konfig(db, "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values (?, ?, ?)");
    konfig.Text("Sklep").Text("Identyfikator").Text(o.shopId).Run();

    Insert warehouse(db, "insert into Magazyn (MagId, Nazwa, Symbol) values (?, ?, ?)");
    for (int i = 1; i <= o.warehouses; ++i) {
        warehouse.Int(i)
            .Text(i == 1 ? std::string("Magazyn główny") : "Magazyn podręczny " + std::to_string(i))
            .Text("MAG" + std::to_string(i))
            .Run();
    }
    Insert reg(db,
               "insert into Kasa (KasaId, Numer, Nazwa, MagId, Aktywna) values (?, ?, ?, ?, ?)");
    // One register more than requested is written as inactive: with 3 registers, KasaId 101 to 103
    // are active and 104 is retired. Receipts and documents draw only from 1..registers, so the
    // retired register never gets rows.
    for (int i = 1; i <= o.registers + 1; ++i) {
        const bool active = i <= o.registers;
        // Registers are spread over warehouses round-robin: with 2 warehouses, registers 1 and 3
        // go to warehouse 1 and register 2 to warehouse 2.
        reg.Int(100 + i)
            .Int(i)
            .Text((active ? "Kasa nr " : "Kasa wycofana nr ") + std::to_string(i))
            .Int(1 + (i - 1) % std::max(1, o.warehouses))
            .Int(active ? 1 : 0)
            .Run();
    }
    (void)random;
}

// Writes the product groups and units, then the goods, and returns the goods for the later steps.
// At least one good is written even if o.goods is below 1.
std::vector<Product> InsertGoods(sqlite3* db, const TGeneratorOptions& o, Random& random) {
    Insert group(db, "insert into Asort (AsId, Nazwa) values (?, ?)");
    for (std::size_t i = 0; i < kGroups.size(); ++i) {
        group.Int(static_cast<long long>(i + 1)).Text(kGroups[i]).Run();
    }
    Insert unit(db, "insert into JM (JMId, Nazwa) values (?, ?)");
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        unit.Int(static_cast<long long>(i + 1)).Text(kUnits[i]).Run();
    }
    Insert product(db,
                   "insert into Towar (TowId, Nazwa, Kod, TypTowaru, SledzPartii, AsId, JMId, "
                   "Stawka, CenaDet) values (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<Product> goods;
    for (int i = 1; i <= std::max(1, o.goods); ++i) {
        // The first goods cover every product type and tracking kind; the rest are mostly
        // plain goods.
        int type = 0;
        int tracking = 0;
        // Goods 1 to 7 take types 0..6 and goods 8 to 13 take tracking kinds 1..6, so this
        // coverage is complete only with at least 13 goods.
        if (i <= 7) {
            type = i - 1;
        } else if (i <= 13) {
            tracking = i - 7;
        } else if (random.Chance(10)) {
            type = random.Between(1, 6);
        } else if (random.Chance(10)) {
            tracking = random.Between(1, 6);
        }
        // Type 2 always gets unit 6 and rate 2300; other types draw a unit from 1..4.
        const int unitId = type == 2 ? 6 : random.Between(1, 4);
        const std::string name = std::string(random.Pick(kNouns)) + " " + random.Pick(kAdjectives) +
                                 " " + std::to_string(i);
        // About one good in ten has no code. Such goods are skipped for text lines on documents
        // and give items without codes on receipts.
        const std::string code = random.Chance(90) ? Ean13(random) : "";
        const int rate = type == 2 ? 2300 : random.Pick(kRates);
        // Prices are drawn in hundredths, from 0.49 to 199.99.
        const double price = Round2(random.Between(49, 19999) / 100.0);
        product.Int(i)
            .Text(name)
            .Text(code)
            .Int(type)
            .Int(tracking)
            .Int(1 + random.Below(static_cast<int>(kGroups.size())))
            .Int(unitId)
            .Int(rate)
            .Real(price)
            .Run();
        goods.push_back({i, price, rate, unitId == 2, code});
    }
    return goods;
}

// ParId runs across all days, while fiscal numbers are counted per register. fiscal is sized
// registers + 1 so it can be indexed directly by register number 1..registers.
void InsertReceipts(sqlite3* db, const TGeneratorOptions& o, Random& random,
                    const std::vector<Product>& goods, TDateTime start, TGeneratorCounts& counts) {
    Insert receipt(db,
                   "insert into Paragon (ParId, KasaId, TypPar, Aktywny, DataCzas, Zmiana, "
                   "CechyPar, Brutto, Gotowka, Bony, Czek, Karta, InneFPlat, Waluty, Przelew, "
                   "DodFPlat) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Insert item(db,
                "insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, WartoscBrutto, Kod) "
                "values (?, ?, ?, ?, ?, ?, ?)");
    long long parId = 0;
    std::vector<long long> fiscal(static_cast<std::size_t>(o.registers) + 1, 0);
    for (int d = 0; d < o.days; ++d) {
        const std::string day = TdtTools::ToString(start + d, TdtTools::FormDate);
        // Receipts of a day come in time order, spread from 07:00 to 21:59.
        const int span = 15 * 3600;
        for (int r = 0; r < o.receiptsPerDay; ++r) {
            ++parId;
            const int reg = random.Between(1, o.registers);
            // The day's span is cut into equal slots, one per receipt, and each receipt lands at a
            // random second inside its own slot. With 100 receipts each slot is 540 s, so receipt
            // 10 falls between 08:30:00 and 08:39:00; a day's receipts thus come in nondecreasing
            // time order.
            const int second =
                7 * 3600 +
                static_cast<int>(static_cast<long long>(r) * span / std::max(1, o.receiptsPerDay)) +
                random.Below(span / std::max(1, o.receiptsPerDay) + 1);
            // The item count ranges from 1 to 2·itemsPerReceipt − 1, averaging itemsPerReceipt:
            // with 3 it draws from 1..5.
            const int items = random.Between(1, std::max(1, 2 * o.itemsPerReceipt - 1));
            double total = 0;
            for (int k = 1; k <= items; ++k) {
                const Product& p =
                    goods[static_cast<std::size_t>(random.Below(static_cast<int>(goods.size())))];
                double quantity = p.weighed ? random.Between(50, 3000) / 1000.0
                                            : static_cast<double>(random.Between(1, 3));
                // About one item in a hundred is a return with a negative quantity, so its value,
                // and possibly the receipt total, is negative.
                if (random.Chance(1)) {
                    quantity = -quantity;  // a return
                }
                const double value = Round2(quantity * p.price);
                total += value;
                // Most items carry the code they were scanned under; some none.
                std::string code;
                if (random.Chance(70)) {
                    // When a code is kept, it is the good's own code nine times in ten and a fresh
                    // Ean13 otherwise. If the good has no code, the empty code is kept.
                    code = random.Chance(90) || p.code.empty() ? p.code : Ean13(random);
                }
                item.Int(parId)
                    .Int(k)
                    .Int(p.id)
                    .Int(p.rate)
                    .Real(quantity)
                    .Real(value)
                    .Text(code)
                    .Run();
                ++counts.receiptItems;
            }
            total = Round2(total);
            // Payment forms: cash, card, both, or now and then the others.
            std::array<double, 8>
                paid{};  // Gotowka Bony Czek Karta InneFPlat Waluty Przelew DodFPlat
            // Drawn for every receipt, even those whose payment is fixed below, so the sequence
            // does not shift with the day or position.
            const int how = random.Below(100);
            if (d == 0 && r < 8) {
                // The first receipts use each form once, so every database has them all.
                paid[static_cast<std::size_t>(r)] = total;
            } else if (d == 0 && r == 8) {
                // One receipt paid with all eight forms.
                double rest = total;
                // Seven forms get an eighth of the total each and the last takes what is left, so
                // the parts add up to the total: 10.01 gives seven parts of 1.25 and 1.26 last.
                for (std::size_t f = 0; f < 7; ++f) {
                    paid[f] = Round2(total / 8);
                    rest -= paid[f];
                }
                paid[7] = Round2(rest);
            } else if (how < 50) {
                paid[0] = total;
            } else if (how < 80) {
                paid[3] = total;
            } else if (how < 90) {
                paid[0] = Round2(total / 2);
                paid[3] = Round2(total - paid[0]);
            } else {
                paid[static_cast<std::size_t>(random.Between(1, 7))] = total;
            }
            // Every day has a cancelled receipt and one of type 1, besides the random ones.
            const int type = r == 10 || random.Chance(10) ? 1 : 0;
            // Receipt 9 of each day is always cancelled and receipt 10 is always of type 1, when a
            // day has that many. For those rows the random draw is skipped. About three in a
            // hundred other receipts are cancelled at random.
            const bool active = r != 9 && !random.Chance(3);
            std::string features;
            // Most receipts carry the register and its next fiscal number. The rest carry only the
            // register and leave that register's counter unchanged.
            if (random.Chance(95)) {
                features = "K:" + std::to_string(reg) + ";P:" + std::to_string(++fiscal[reg]) + ";";
            } else {
                features = "K:" + std::to_string(reg) + ";";
            }
            receipt.Int(parId)
                .Int(100 + reg)
                .Int(type)
                .Int(active ? 1 : 0)
                .Text(TimeText(day, second))
                .Text(day)
                .Text(features)
                .Real(total);
            // The eight payment amounts are bound after the total, in the Gotowka..DodFPlat column
            // order that paid follows.
            for (double amount : paid) {
                receipt.Real(amount);
            }
            receipt.Run();
            ++counts.receipts;
        }
    }
}

// Writes documents with their items, optional texts, register links and currency rows. DokId and
// the value bound to Param1 both count up over all days.
void InsertDocuments(sqlite3* db, const TGeneratorOptions& o, Random& random,
                     const std::vector<Product>& goods, TDateTime start, TGeneratorCounts& counts) {
    Insert document(db,
                    "insert into Dok (DokId, TypDok, Aktywny, Opcja1, Data, Zmiana, KolejnyWDniu, "
                    "NrDok, MagId, Param1, Param3, Netto, Podatek, Zaplacono, Kwota4, Kwota5, "
                    "Kwota6, Kwota10, Kwota11) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?, ?, ?, ?)");
    Insert item(db,
                "insert into PozDok (DokId, Kolejnosc, NrPozycji, TowId, Ilosc, Przelicznik, "
                "CenaNetto, Rabat, Stawka) values (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Insert docRegister(db, "insert into DokKasa (DokId, KasaId) values (?, ?)");
    Insert currency(db,
                    "insert into DokWaluta (DokId, Waluta, Kwota, DokKwota) values (?, ?, ?, ?)");
    Insert text(db,
                "insert into TekstPoz (DokId, Kolejnosc, Znaczenie, Tekst) values (?, ?, ?, ?)");
    // Type 21 is the common one. These other types are drawn for document 2 of each day and for
    // about three in ten of the others.
    const std::array<int, 4> otherTypes = {1, 10, 22, 30};
    const std::array<double, 3> discounts = {0, 5, 10};
    long long dokId = 0;
    long long fiscal = 0;
    for (int d = 0; d < o.days; ++d) {
        const std::string day = TdtTools::ToString(start + d, TdtTools::FormDate);
        for (int n = 1; n <= o.documentsPerDay; ++n) {
            ++dokId;
            // Every day has a document of another type, a cancelled one and one marked not to
            // export, besides the random ones.
            const int type = n == 2 || !random.Chance(70) ? random.Pick(otherTypes) : 21;
            // Documents 3 and 4 of each day are always cancelled and marked respectively, when a
            // day has that many.
            const bool active = n != 3 && !random.Chance(5);
            const bool marked = n == 4 || random.Chance(5);
            const int items = random.Between(1, 4);
            double net = 0;
            double tax = 0;
            for (int k = 1; k <= items; ++k) {
                const Product& p =
                    goods[static_cast<std::size_t>(random.Below(static_cast<int>(goods.size())))];
                // About one item in five uses a conversion of 6, so its net price is worth six
                // units.
                const double conversion = random.Chance(20) ? 6 : 1;
                const double quantity = random.Between(1, 10);
                // The gross unit price is turned into a net one, with the rate in hundredths of a
                // percent: 12.30 at rate 2300 gives 12.30 · 10000 / 12300 = 10.00.
                const double netPrice =
                    Round2(p.price * conversion * 10000.0 / (10000.0 + std::max(0, p.rate)));
                const double discount = random.Pick(discounts);
                const TScaledNumber itemNet = NetValue(TScaledNumber::FromDouble(quantity),
                                                       TScaledNumber::FromDouble(netPrice),
                                                       TScaledNumber::FromDouble(discount));
                net += itemNet.ToDouble();
                tax += TaxOfNet(itemNet, static_cast<std::int16_t>(p.rate)).ToDouble();
                item.Int(dokId)
                    .Int(k)
                    .Int(k)
                    .Int(p.id)
                    .Real(quantity)
                    .Real(conversion)
                    .Real(netPrice)
                    .Real(discount)
                    .Int(p.rate)
                    .Run();
                if (random.Chance(60) && !p.code.empty()) {
                    text.Int(dokId).Int(k).Int(1).Text(p.code).Run();
                }
                if (random.Chance(20)) {
                    text.Int(dokId).Int(k).Int(2).Text("Uwaga: dostawa w środę").Run();
                }
                ++counts.documentItems;
            }
            // Net and tax are summed unrounded over the items and rounded once. Gross is derived
            // from them, so it equals net plus tax to the cent.
            net = Round2(net);
            tax = Round2(tax);
            const double gross = Round2(net + tax);
            // Paid: Kwota4 cheque, Kwota5 card, Kwota6 voucher, Kwota10 other, Kwota11 transfer,
            // foreign currency through DokWaluta; the rest is cash.
            std::array<double, 5> amounts{};
            double inCurrency = 0;
            // One draw of 0..99 splits the payment: below 40 card, up to 55 transfer, up to 65
            // half by card, up to 70 a third in EUR, up to 75 all by cheque, voucher or other. The
            // rest leave every amount zero, which stands for cash.
            const int how = random.Below(100);
            if (how < 40) {
                amounts[1] = gross;
            } else if (how < 55) {
                amounts[4] = gross;
            } else if (how < 65) {
                amounts[1] = Round2(gross / 2);
            } else if (how < 70) {
                inCurrency = Round2(gross / 3);
            } else if (how < 75) {
                // Indexes 0, 2 and 3 are the cheque, voucher and other columns.
                amounts[static_cast<std::size_t>(random.Pick(std::array<int, 3>{0, 2, 3}))] = gross;
            }
            const int reg = random.Between(1, o.registers);
            // The binding order follows the column list. Zmiana gets the day again, MagId is
            // always 1, and Param3 gets a second of the day counted from 08:00 plus n minutes. The
            // amounts fill Kwota4..Kwota11.
            document.Int(dokId)
                .Int(type)
                .Int(active ? 1 : 0)
                .Int(marked ? 1 : 0)
                .Text(day)
                .Text(day)
                .Int(n)
                .Text("FV/" + std::to_string(dokId) + "/" + day.substr(0, 4))
                .Int(1)
                .Int(++fiscal)
                .Int(8 * 3600 + n * 60 + random.Below(60))
                .Real(net)
                .Real(tax)
                .Real(gross)
                .Real(amounts[0])
                .Real(amounts[1])
                .Real(amounts[2])
                .Real(amounts[3])
                .Real(amounts[4])
                .Run();
            // About one document in ten gets no register row.
            if (random.Chance(90)) {
                docRegister.Int(dokId).Int(100 + reg).Run();
            }
            // The EUR row stores inCurrency divided by 4.3 in Kwota and the unchanged share in
            // DokKwota.
            if (inCurrency != 0) {
                currency.Int(dokId)
                    .Text("EUR")
                    .Real(Round2(inCurrency / 4.3))
                    .Real(inCurrency)
                    .Run();
            }
            ++counts.documents;
        }
    }
}

}  // namespace

// Rejects sizes the generator cannot fill. With the upper bound on registers, the retired
// register's KasaId is at most 199.
TGeneratorCounts GenerateBackOffice(const TGeneratorOptions& o) {
    if (o.days < 0 || o.receiptsPerDay < 0 || o.itemsPerReceipt < 1 || o.documentsPerDay < 0 ||
        o.registers < 1 || o.registers > 98 || o.warehouses < 1 || o.goods < 1) {
        throw std::runtime_error("invalid size options");
    }
    const TDateTime start = TdtTools::FromString(o.startDate, TdtTools::FormDate);
    if (std::filesystem::exists(o.output)) {
        if (!o.replace) {
            throw std::runtime_error(o.output + " already exists");
        }
        // Any leftover rollback journal of the old file is removed along with it.
        std::filesystem::remove(o.output);
        std::filesystem::remove(o.output + "-journal");
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(o.output.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // sqlite can return a handle even when opening fails, so the handle is owned before rc is
    // checked and is closed either way.
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot create " + o.output);
    }
    // The file is new: nothing to protect until it is complete.
    Exec(db.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    // All inserts, including the schema, run in one transaction committed at the end. An exception
    // before COMMIT leaves the created file on disk, and DbCloser closes the handle.
    Exec(db.get(), "BEGIN");
    Exec(db.get(), BackOfficeSchemaSql());
    // The generator is seeded after the schema, and each step below draws from it in this order.
    // Swapping the steps changes the generated data for a given seed.
    Random random(o.seed);
    TGeneratorCounts counts;
    InsertShop(db.get(), o, random);
    const std::vector<Product> goods = InsertGoods(db.get(), o, random);
    InsertReceipts(db.get(), o, random, goods, start, counts);
    InsertDocuments(db.get(), o, random, goods, start, counts);
    Exec(db.get(), "COMMIT");
    // Runs after COMMIT to collect statistics over the finished tables for the query planner.
    Exec(db.get(), "ANALYZE");
    return counts;
}
