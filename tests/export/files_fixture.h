/*
 * Sets up a back office with one shop, two registers and one receipt of two items on 5 March 2024,
 * and gives the exact info and data files that exporting that day must produce. FilesTest opens
 * this database and fixes the clock, so every export in these tests gets the stamp kStamp. It also
 * adds helpers to build paths in the export folder, to run a one-day export and to run a shell
 * command on a file.
 */
#pragma once
// A back office with one receipt of two items on 5 March 2024 and the export files it
// gives, for the tests of the files of a period.

#include <string>

#include "export/export_fixture.h"
#include "platform/text_file.h"
#include "support/servers/child_process.h"

// The receipt is built to reach edge cases, as ExpectedData shows. The first name holds a tab that
// comes out as a space. The second name and its unit name lose their last character, and the
// 25-digit item code keeps its first 20 digits. The empty item code falls back to the product's
// Kod. CechyPar 'P:123;' gives FiscalId 123.
inline const char kShop[] = R"(
insert into Parametr (ParNr, ParWartosc) values (551, 'Sklep'), (552, 'Pod Lipą'),
  (553, 'ul. Polna 1'), (554, '00-950'), (555, 'Warszawa'), (556, 'sklep@example.com'),
  (557, '555-123'), (563, '1234567890');
insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('Sklep', 'Identyfikator', 'S-01');
insert into Magazyn (MagId, Nazwa) values (1, 'Główny');
insert into Kasa (KasaId, Numer, Nazwa, MagId) values (1, 1, 'Kasa 1', 1), (2, 2, 'Kasa 2', 1);
insert into Asort (AsId, Nazwa) values (1, 'Nabiał');
insert into JM (JMId, Nazwa) values (1, 'szt'), (2, 'opakowanie1');
insert into Towar (TowId, Nazwa, Kod, AsId, JMId) values
  (1, 'Mleko' || char(9) || '2%', '5900000000011', 1, 1),
  (2, 'Ser żółty dojrzewający w plastrach, opakowanie rodzinne 50 gX', 'X', 1, 2);
insert into Paragon (ParId, KasaId, DataCzas, Zmiana, CechyPar, Brutto, Gotowka)
  values (1, 1, '2024-03-05 09:04:07', '2024-03-05', 'P:123;', 15.5, 15.5);
insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, WartoscBrutto, Kod) values
  (1, 1, 1, 2300, 1, 3.5, ''), (1, 2, 2, 800, 0.5, 12, '1234567890123456789012345');
)";

// This is the clock set in SetUp, 2024-03-06 14:07:09.042, written as date, then hhmmss and
// milliseconds.
inline const char kStamp[] = "2024-03-06-140709042";

// There is one tab-separated CRLF line per register, each repeating the shop's fields.
inline const std::string kExpectedInfo =
    "ShopName\tStreetNumber\tCity\tZipCode\tTax Identification Number\tEmail\tPhone\tShopID\t"
    "CashRegisterId\tCashRegisterName\tStorageName\r\n"
    "Sklep Pod Lipą\tul. Polna 1\tWarszawa\t00-950\t1234567890\tsklep@example.com\t555-123\tS-01\t"
    "1\tKasa 1\tGłówny\r\n"
    "Sklep Pod Lipą\tul. Polna 1\tWarszawa\t00-950\t1234567890\tsklep@example.com\t555-123\tS-01\t"
    "2\tKasa 2\tGłówny\r\n";

// Amounts are in hundredths: 15.5 gives 1550, and 12 for 0.5 gives a price of 2400. Stawka 2300
// gives 23. Only the decimal separator of the 0.5 quantity changes, so it is taken as a parameter.
inline std::string ExpectedData(const std::string& separator) {
    return "CashRegisterID\tOperationDate\tReceiptId\tFiscalId\tPaymentForm1\tPaymentForm2\t"
           "PaymentForm3\tPaymentForm4\tPaymentForm5\tTotalBrutto\tReceiptItemId\tEan\tName\t"
           "Group\tQuantity\tUnitName\tPriceBrutto\tVatRate\tTotalBruttoItem\tProductType\r\n"
           "1\t2024-03-05 09:04:07\t1\t123\tGotówka\t\t\t\t\t1550\t1\t5900000000011\tMleko 2%\t"
           "Nabiał\t1\tszt\t350\t23\t350\tTowar\r\n"
           "1\t2024-03-05 09:04:07\t1\t123\tGotówka\t\t\t\t\t1550\t2\t12345678901234567890\t"
           "Ser żółty dojrzewający w plastrach, opakowanie rodzinne 50 g\tNabiał\t0" +
           separator + "5\topakowanie\t2400\t8\t1200\tTowar\r\n";
}

class FilesTest : public ExportDbTest {
protected:
    void SetUp() override {
        Open(kShop);
        // Fixing the time here makes the files' stamp equal kStamp.
        SetNow(TdtTools::EncodeDate(2024, 3, 6) + TdtTools::EncodeTime(14, 7, 9, 42));
    }
    std::string Path(const std::string& name) const { return exportDir_ + "/" + name; }
    bool ExportFifthOfMarch() {
        auto& engine = Engine();
        engine.SetPeriod(Day(2024, 3, 5), Day(2024, 3, 5));
        // The period is the single day 5 March, and the result is Run's success flag.
        return engine.Run();
    }
    // What a shell command of the machine prints; $1 is the path given.
    static std::string Shell(const std::string& command, const std::string& path) {
        // sh takes "sh" as $0, so the host path becomes $1.
        return RunProgramForOutput({"/bin/sh", "-c", command, "sh", HostPath(path)});
    }
};
