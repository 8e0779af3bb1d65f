// Extraction of one period's lines: the receipt items, then the document items.

#include <charconv>
#include <cmath>
#include <limits>

#include "export/eksporter.h"
#include "platform/business.h"
#include "platform/database.h"
#include "platform/float_tools.h"
#include "platform/text_tools.h"

namespace {

// An amount in hundredths: rounded to a whole number, then cut to 32 bits.
std::int32_t Hundredths(double value) {
    const double rounded = TfTools::Round(value * 100, 0);
    if (!(rounded > std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

double VatRateOf(int rate) {
    return rate > 0 ? rate / 100.0 : rate;
}

TFiscalId FiscalIdOf(const std::string& attributes) {
    const std::string digits = TEksporter::ExtractFiscalNumber(attributes);
    std::int64_t value = 0;
    if (digits.empty() ||
        std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
        return {};
    }
    return TFiscalId(value);
}

std::string DateLiteral(TDateTime value) {
    return TdtTools::ToDBField(value, TdtTools::FormDbLiteral);
}

}  // namespace

std::string TEksporter::BuildReceiptQuery() {
    std::string sql =
        "Select P.ParId, P.DataCzas, P.CechyPar, P.Gotowka, P.Brutto, P.Bony, P.Czek, P.Karta, "
        "P.InneFPlat, "
        "P.Waluty, P.Przelew, P.DodFPlat, PP.TowId, PP.Stawka, PP.Ilosc, PP.WartoscBrutto, "
        "PP.Kolejnosc \r\n";
    sql += Database().SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod", "PozPar",
                                                                 "ParId = -1 and Kolejnosc = -1")
               ? ", PP.Kod \r\n"
               : ", T.Kod as Kod \r\n";
    sql += ", (select top 1 Numer from Kasa where KasaId = P.KasaId) as NumerKasy \r\n";
    sql +=
        ", T.Kod as KodGlowny, T.TypTowaru, T.SledzPartii as SledzPartiiTow, T.Nazwa as "
        "NazwaTowaru\r\n";
    sql += ", (select top 1 Nazwa from Asort where AsId = T.AsId) as NazwaAsort\r\n";
    sql += ", (select top 1 Nazwa from JM where JMId = T.JMId) as NazwaJedn\r\n";
    sql += " from Paragon P, PozPar PP, Towar T \r\n";
    sql += std::string(" where P.TypPar in (") + "0" + ", " + "1" + ")\r\n";
    sql += " and P.ParId = PP.ParId and PP.TowId = T.TowId\r\n";
    sql += " and P.Aktywny <> 0\r\n";
    sql += " and P.Zmiana >= " + DateLiteral(dateFrom) + "\r\n";
    sql += " and P.Zmiana < " + DateLiteral(dateTo) + "\r\n";
    sql += " order by P.DataCzas asc, PP.Kolejnosc asc";
    return sql;
}

void TEksporter::PrepareDocumentQuery(TKMQuery& query) {
    query.GetSQL().Clear();
    std::string sql = "Select PD.*, D.* ";
    sql +=
        ", (select top 1 K.Numer from Kasa K, DokKasa DK where K.KasaId = DK.KasaId and "
        "DK.DokId = D.DokId) as NumerKasy \r\n";
    sql += ", (select sum(DW.DokKwota) from DokWaluta DW where DW.DokId = D.DokId) as WalutaWPln ";
    sql += std::string(
               ", (select top 1 TP.Tekst from TekstPoz TP where TP.DokId = PD.DokId and "
               "TP.Kolejnosc = PD.Kolejnosc and TP.Znaczenie = ") +
           "1" + ") as Kod \r\n";
    sql +=
        ", T.Kod as KodGlowny, T.TypTowaru, T.SledzPartii as SledzPartiiTow, T.Nazwa as "
        "NazwaTowaru\r\n";
    sql += ", (select top 1 Nazwa from Asort where AsId = T.AsId) as NazwaAsort\r\n";
    sql += ", (select top 1 Nazwa from JM where JMId = T.JMId) as NazwaJedn\r\n";
    sql += " from PozDok PD, Dok D, Towar T where ";
    sql += std::string(
               " PD.DokId = D.DokId and T.TowId = PD.TowId and D.Aktywny <> 0 and D.TypDok = ") +
           "21";
    sql += " and D.Opcja1 = 0";
    sql += " and D.Zmiana >= " + DateLiteral(dateFrom) + "\r\n";
    sql += " and D.Zmiana < " + DateLiteral(dateTo) + "\r\n";
    sql += " order by D.Data asc, D.KolejnyWDniu asc";
    query.GetSQL() = sql;
    query.SetCachedUpdates(false);
    query.SetForwardOnly(true);
}

bool TEksporter::TakeCashRegister(const TMField& numerKasy, const TMField& id,
                                  TPozycjaEksportu& record) {
    if (!numerKasy.GetIsNull()) {
        record.CashRegisterID = numerKasy.GetAsInteger();
    }
    if (record.CashRegisterID > 99) {
        Log(SEVERE, "Numer kasy: " + std::to_string(record.CashRegisterID) +
                        " za duży, dopuszczalna wartość to 99. Pomijam paragon o id " +
                        std::to_string(id.GetAsInteger()) + ".");
        return false;
    }
    return true;
}

bool TEksporter::ExtractData() {
    return ExtractReceipts() && ExtractDocuments();
}

bool TEksporter::ExtractReceipts() {
    Log(FINE, "Rozpoczynam wyciąganie danych o paragonach");
    products.clear();
    try {
        TKMQuery query;
        Database().PowiazQuery(query);
        query.SetForwardOnly(true);
        query.GetSQL() = BuildReceiptQuery();
        query.Open();
        TMField* numerKasy = query.FieldByName("NumerKasy");
        TMField* dataCzas = query.FieldByName("DataCzas");
        TMField* parId = query.FieldByName("ParId");
        TMField* towId = query.FieldByName("TowId");
        TMField* stawka = query.FieldByName("Stawka");
        TMField* ilosc = query.FieldByName("Ilosc");
        TMField* wartoscBrutto = query.FieldByName("WartoscBrutto");
        TMField* gotowka = query.FieldByName("Gotowka");
        TMField* bony = query.FieldByName("Bony");
        TMField* czek = query.FieldByName("Czek");
        TMField* karta = query.FieldByName("Karta");
        TMField* inneFPlat = query.FieldByName("InneFPlat");
        TMField* waluty = query.FieldByName("Waluty");
        TMField* przelew = query.FieldByName("Przelew");
        TMField* dodFPlat = query.FieldByName("DodFPlat");
        TMField* brutto = query.FieldByName("Brutto");
        TMField* kolejnosc = query.FieldByName("Kolejnosc");
        TMField* cechyPar = query.FieldByName("CechyPar");
        TMField* kod = query.FieldByName("Kod");
        TMField* kodGlowny = query.FieldByName("KodGlowny");
        TMField* nazwaTowaru = query.FieldByName("NazwaTowaru");
        TMField* nazwaAsort = query.FieldByName("NazwaAsort");
        TMField* nazwaJedn = query.FieldByName("NazwaJedn");
        TMField* typTowaru = query.FieldByName("TypTowaru");
        TMField* sledzPartiiTow = query.FieldByName("SledzPartiiTow");

        int count = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            TPozycjaEksportu record;
            if (!TakeCashRegister(*numerKasy, *parId, record)) {
                continue;
            }
            const double quantity = ilosc->GetAsExtended();
            if (std::fabs(quantity) < 0.0001) {
                Log(WARNING, "Paragon o parId: " + std::to_string(parId->GetAsInteger()) +
                                 " zawiera pozcję z zerową ilością. Pozycja zostanie pominięta.");
                continue;
            }
            const double itemValue = wartoscBrutto->GetAsExtended();
            record.OperationDate = dataCzas->GetAsDateTime();
            record.ReceiptId = parId->GetAsInteger();
            record.FiscalId = FiscalIdOf(cechyPar->GetAsString());
            record.TotalBrutto = Hundredths(brutto->GetAsExtended());
            record.ReceiptItemId = kolejnosc->GetAsInteger();
            record.TowId = towId->GetAsInteger();
            record.Quantity = quantity;
            record.TotalBruttoItem = Hundredths(itemValue);
            record.PriceBrutto = Hundredths(itemValue / quantity);
            record.VatRate = VatRateOf(stawka->GetAsInteger());
            record.Kod = texts.Intern(kod->GetAsString());
            const auto [product, firstSeen] = products.try_emplace(record.TowId);
            if (firstSeen) {
                product->second = {texts.Intern(kodGlowny->GetAsString()),
                                   texts.Intern(nazwaTowaru->GetAsString()),
                                   texts.Intern(nazwaAsort->GetAsString()),
                                   texts.Intern(nazwaJedn->GetAsString()),
                                   TSharedText(&ProductTypeName(typTowaru->GetAsInteger(),
                                                                sledzPartiiTow->GetAsInteger()))};
            }
            record.KodGlowny = product->second.KodGlowny;
            record.NazwaTowaru = product->second.NazwaTowaru;
            record.NazwaAsort = product->second.NazwaAsort;
            record.NazwaJedn = product->second.NazwaJedn;
            record.ProductType = product->second.ProductType;
            AddPaymentForm(gotowka->GetAsExtended(), TPaymentForm::Gotowka, record.PaymentForms);
            AddPaymentForm(bony->GetAsExtended(), TPaymentForm::Bon, record.PaymentForms);
            AddPaymentForm(czek->GetAsExtended(), TPaymentForm::Czek, record.PaymentForms);
            AddPaymentForm(karta->GetAsExtended(), TPaymentForm::Karta, record.PaymentForms);
            AddPaymentForm(inneFPlat->GetAsExtended(), TPaymentForm::Inna, record.PaymentForms);
            AddPaymentForm(waluty->GetAsExtended(), TPaymentForm::Waluty, record.PaymentForms);
            AddPaymentForm(przelew->GetAsExtended(), TPaymentForm::Przelew, record.PaymentForms);
            AddPaymentForm(dodFPlat->GetAsExtended(), TPaymentForm::Dodatkowa, record.PaymentForms);
            records.push_back(record);
            ++count;
            Log(FINEST, "Dodano pozycję paragonu o parId: " + std::to_string(record.ReceiptId) +
                            ", kolejnosc: " + std::to_string(record.ReceiptItemId) +
                            " TowId: " + std::to_string(record.TowId));
            if (count % 100 == 0) {
                Log(INFO, "Wyciągnięto " + std::to_string(count) + " pozycji.");
                if (StopRequested()) {
                    return false;
                }
            }
        }
    } catch (const std::exception& error) {
        LogException(&error, "Błąd podczas wyciągania danych z tabeli Paragon");
        return false;
    } catch (...) {
        LogException(nullptr, "Błąd podczas wyciągania danych z tabeli Paragon");
        return false;
    }
    return true;
}

bool TEksporter::ExtractDocuments() {
    products.clear();
    try {
        TDmTarvaPozycjeDok documents(nullptr, wykazy, nullptr);
        documents.SetOnPrzygotujZapytanie([this](TKMQuery& query) { PrepareDocumentQuery(query); });
        documents.WczytajZBazy();
        TKMQuery& items = documents.GetQuery();
        TMField* dokId = items.FieldByName("DokId");
        TMField* numerKasy = items.FieldByName("NumerKasy");
        TMField* data = items.FieldByName("Data");
        TMField* param1 = items.FieldByName("Param1");
        TMField* param3 = items.FieldByName("Param3");
        TMField* netto = items.FieldByName("Netto");
        TMField* podatek = items.FieldByName("Podatek");
        TMField* nrPozycji = items.FieldByName("NrPozycji");
        TMField* walutaWPln = items.FieldByName("WalutaWPln");
        TMField* kwota4 = items.FieldByName("Kwota4");
        TMField* kwota5 = items.FieldByName("Kwota5");
        TMField* kwota6 = items.FieldByName("Kwota6");
        TMField* kwota10 = items.FieldByName("Kwota10");
        TMField* kwota11 = items.FieldByName("Kwota11");
        TMField* zaplacono = items.FieldByName("Zaplacono");
        TMField* kod = items.FieldByName("Kod");
        TMField* kodGlowny = items.FieldByName("KodGlowny");
        TMField* nazwaTowaru = items.FieldByName("NazwaTowaru");
        TMField* nazwaAsort = items.FieldByName("NazwaAsort");
        TMField* nazwaJedn = items.FieldByName("NazwaJedn");
        TMField* typTowaru = items.FieldByName("TypTowaru");
        TMField* sledzPartiiTow = items.FieldByName("SledzPartiiTow");

        int count = 0;
        for (items.First(); !items.Eof(); items.Next()) {
            TPozycjaEksportu record;
            if (!TakeCashRegister(*numerKasy, *dokId, record)) {
                continue;
            }
            record.OperationDate = TdtTools::Date(data->GetAsDateTime()) +
                                   wykazy->SekundyDoCzasu(param3->GetAsInteger());
            record.ReceiptId = dokId->GetAsInteger();
            record.FiscalId = TFiscalId(param1->GetAsInteger());
            record.TotalBrutto = Hundredths(netto->GetAsExtended() + podatek->GetAsExtended());
            record.ReceiptItemId = nrPozycji->GetAsInteger();
            record.TowId = documents.GetTowId();
            record.Quantity = documents.GetIloscEfektywna();
            double net = 0;
            double tax = 0;
            documents.NettoIPodatek(net, tax, TDmTarvaPozycjeDok::CenaNetto, false, 0, false, 0,
                                    false, TDmTarvaPozycjeDok::OdNetto);
            record.TotalBruttoItem = Hundredths(net + tax);
            record.PriceBrutto =
                Hundredths(NettoDoBrutto(documents.GetStawka(), documents.GetCenaPoRabacie()));
            record.VatRate = VatRateOf(documents.GetStawka());
            record.Kod = texts.Intern(kod->GetAsString());
            const auto [product, firstSeen] = products.try_emplace(record.TowId);
            if (firstSeen) {
                product->second = {texts.Intern(kodGlowny->GetAsString()),
                                   texts.Intern(nazwaTowaru->GetAsString()),
                                   texts.Intern(nazwaAsort->GetAsString()),
                                   texts.Intern(nazwaJedn->GetAsString()),
                                   TSharedText(&ProductTypeName(typTowaru->GetAsInteger(),
                                                                sledzPartiiTow->GetAsInteger()))};
            }
            record.KodGlowny = product->second.KodGlowny;
            record.NazwaTowaru = product->second.NazwaTowaru;
            record.NazwaAsort = product->second.NazwaAsort;
            record.NazwaJedn = product->second.NazwaJedn;
            record.ProductType = product->second.ProductType;

            const double card = kwota5->GetAsExtended();
            const double cheque = kwota4->GetAsExtended();
            const double voucher = kwota6->GetAsExtended();
            const double transfer = kwota11->GetAsExtended();
            const double additional = kwota10->GetAsExtended();
            const double currency = walutaWPln->GetAsExtended();
            const double cash = zaplacono->GetAsExtended() -
                                (cheque + card + voucher + transfer + additional + currency);
            AddPaymentForm(cash, TPaymentForm::Gotowka, record.PaymentForms);
            AddPaymentForm(voucher, TPaymentForm::Bon, record.PaymentForms);
            AddPaymentForm(cheque, TPaymentForm::Czek, record.PaymentForms);
            AddPaymentForm(card, TPaymentForm::Karta, record.PaymentForms);
            AddPaymentForm(currency, TPaymentForm::Waluty, record.PaymentForms);
            AddPaymentForm(transfer, TPaymentForm::Przelew, record.PaymentForms);
            AddPaymentForm(additional, TPaymentForm::Dodatkowa, record.PaymentForms);
            records.push_back(record);
            ++count;
            Log(FINEST, "Dodano pozycję paragonu o dokId: " + std::to_string(record.ReceiptId) +
                            ", kolejnosc: " + std::to_string(record.ReceiptItemId) +
                            " TowId: " + std::to_string(record.TowId));
            if (count % 100 == 0) {
                Log(INFO, "Wyciągnięto " + std::to_string(count) + " pozycji.");
                if (StopRequested()) {
                    return false;
                }
            }
        }
        Log(FINE, "Zakończono wyciąganie danych");
    } catch (const std::exception& error) {
        LogException(&error, "Błąd podczas wyciągania danych z tabeli Dok");
        return false;
    } catch (...) {
        LogException(nullptr, "Błąd podczas wyciągania danych  z tabeli Dok");
        return false;
    }
    return true;
}
