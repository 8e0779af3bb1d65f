// Extraction of one period's lines: the receipt items, then the document items.

#include <cmath>

#include "backoffice/business.h"
#include "database/database.h"
#include "export/eksporter.h"
#include "platform/exceptions.h"
#include "platform/scaled_number.h"
#include "platform/text_tools.h"

namespace {

// Divides a positive stored rate by 100, so 23 becomes 0.23; zero and negative values pass through
// unchanged, so -1 stays -1.0.
double VatRateOf(std::int64_t rate) {
    return rate > 0 ? static_cast<double>(rate) / 100.0 : static_cast<double>(rate);
}

// Yields a default-constructed TFiscalId when FiscalNumberOf finds no number in the attribute
// text, so every record gets some fiscal id.
TFiscalId FiscalIdOf(std::string_view attributes) {
    const auto number = FiscalNumberOf(attributes);
    return number ? TFiscalId(*number) : TFiscalId();
}

// Formats a date as a literal to be pasted into SQL text; both queries use it for the half-open
// Zmiana range from dateFrom up to, but not including, dateTo.
std::string DateLiteral(TDateTime value) {
    return TdtTools::ToDBField(value, TdtTools::FormDbLiteral);
}

// The goods columns that receipt and document items name alike.
struct TGoodsFields {
    // Looks each column up once by name. The pointers stay bound to the query, so CopyTo reads
    // whichever row the query currently stands on, and the query must outlive this object. Both
    // extraction queries alias their columns to exactly these names.
    explicit TGoodsFields(TKMQuery& query)
        : kod(query.FieldByName("Kod")),
          kodGlowny(query.FieldByName("KodGlowny")),
          nazwaTowaru(query.FieldByName("NazwaTowaru")),
          nazwaAsort(query.FieldByName("NazwaAsort")),
          nazwaJedn(query.FieldByName("NazwaJedn")),
          typTowaru(query.FieldByName("TypTowaru")),
          sledzPartiiTow(query.FieldByName("SledzPartiiTow")) {}

    // Copies the current row's goods columns into the record; ProductType keeps the address of
    // what ProductTypeName returns for the TypTowaru and SledzPartiiTow values.
    void CopyTo(TPozycjaEksportu& record) const {
        record.Kod = TSharedText(kod->GetAsText());
        record.KodGlowny = TSharedText(kodGlowny->GetAsText());
        record.NazwaTowaru = TSharedText(nazwaTowaru->GetAsText());
        record.NazwaAsort = TSharedText(nazwaAsort->GetAsText());
        record.NazwaJedn = TSharedText(nazwaJedn->GetAsText());
        record.ProductType = TSharedText(&TEksporter::ProductTypeName(
            typTowaru->GetAsLargeInt(), sledzPartiiTow->GetAsLargeInt()));
    }

    TMField* kod;
    TMField* kodGlowny;
    TMField* nazwaTowaru;
    TMField* nazwaAsort;
    TMField* nazwaJedn;
    TMField* typTowaru;
    TMField* sledzPartiiTow;
};

}  // namespace

// Builds the receipt item query for the period. Only items with a matching Towar row are joined,
// and ordering by DataCzas then Kolejnosc keeps each receipt's items together and in their
// sequence.
std::string TEksporter::BuildReceiptQuery() {
    std::string sql =
        "Select P.ParId, P.DataCzas, P.CechyPar, P.Gotowka, P.Brutto, P.Bony, P.Czek, P.Karta, "
        "P.InneFPlat, "
        "P.Waluty, P.Przelew, P.DodFPlat, PP.TowId, PP.Stawka, PP.Ilosc, PP.WartoscBrutto, "
        "PP.Kolejnosc \r\n";
    // The item code comes from PozPar.Kod when the database has that column, otherwise from the
    // product's own code; both branches name it Kod so TGoodsFields finds it either way.
    sql += Database().SprawdzCzyJestKolumnaONazwieWTabeliONazwie("Kod", "PozPar",
                                                                 "ParId = -1 and Kolejnosc = -1")
               ? ", PP.Kod \r\n"
               : ", T.Kod as Kod \r\n";
    // A top 1 subquery gives one value or NULL per item and never adds rows; a NULL NumerKasy
    // leaves the record's register as TPozycjaEksportu sets it.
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

// Fills in the query that TDmTarvaPozycjeDok opens in ExtractDocuments, where this method is
// installed as the prepare callback. It selects every column of the item and its document, limited
// to active documents of one type whose Zmiana falls in the same half-open range as the receipts,
// ordered by Data and KolejnyWDniu.
void TEksporter::PrepareDocumentQuery(TKMQuery& query) {
    query.GetSQL().Clear();
    std::string sql = "Select PD.*, D.* ";
    sql +=
        ", (select top 1 K.Numer from Kasa K, DokKasa DK where K.KasaId = DK.KasaId and "
        "DK.DokId = D.DokId) as NumerKasy \r\n";
    // Sum of the document's DokWaluta amounts; when the document has no such rows the SQL sum is
    // NULL.
    sql += ", (select sum(DW.DokKwota) from DokWaluta DW where DW.DokId = D.DokId) as WalutaWPln ";
    // The item code is the TekstPoz text attached to the same document and item position, aliased
    // Kod for TGoodsFields.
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
    // Forward-only and without cached updates: the loop in ExtractDocuments reads each row once,
    // front to back.
    query.SetCachedUpdates(false);
    query.SetForwardOnly(true);
}

// Copies the register number into the record when it is not NULL, and rejects numbers above 99
// with a SEVERE log naming the row's id. A false result makes the caller skip the row: number 120
// is logged and dropped, while 7 passes.
bool TEksporter::TakeCashRegister(const TMField& numerKasy, const TMField& id,
                                  TPozycjaEksportu& record) {
    if (!numerKasy.GetIsNull()) {
        record.CashRegisterID = numerKasy.GetAsLargeInt();
    }
    if (record.CashRegisterID > 99) {
        Log(SEVERE, "Numer kasy: " + std::to_string(record.CashRegisterID) +
                        " za duży, dopuszczalna wartość to 99. Pomijam paragon o id " +
                        std::to_string(id.GetAsLargeInt()) + ".");
        return false;
    }
    return true;
}

// Documents are extracted only when receipts succeed; a stop request or a failure in the first
// step leaves the second undone and makes the result false.
bool TEksporter::ExtractData() {
    return ExtractReceipts() && ExtractDocuments();
}

// Reads every receipt item of the period in one forward pass and hands each accepted row to
// WriteRecord. Any exception ends the pass with false; TWriteFailed returns false without logging
// here.
bool TEksporter::ExtractReceipts() {
    Log(FINE, "Rozpoczynam wyciąganie danych o paragonach");
    try {
        TKMQuery query;
        Database().PowiazQuery(query);
        query.SetForwardOnly(true);
        query.GetSQL() = BuildReceiptQuery();
        query.Open();
        // Field pointers are fetched once after Open and read afresh for each row as the query
        // advances.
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
        const TGoodsFields goods(query);

        int count = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            TPozycjaEksportu record;
            if (!TakeCashRegister(*numerKasy, *parId, record)) {
                continue;
            }
            const double quantity = ilosc->GetAsExtended();
            // Items whose quantity is within 0.0001 of zero are skipped, which also keeps the
            // price division below away from a zero quantity.
            if (std::fabs(quantity) < 0.0001) {
                Log(WARNING, "Paragon o parId: " + std::to_string(parId->GetAsLargeInt()) +
                                 " zawiera pozcję z zerową ilością. Pozycja zostanie pominięta.");
                continue;
            }
            const TScaledNumber itemValue = wartoscBrutto->GetAsScaled();
            record.OperationDate = dataCzas->GetAsDateTime();
            record.ReceiptId = parId->GetAsLargeInt();
            record.FiscalId = FiscalIdOf(cechyPar->GetAsText());
            // TotalBrutto is the whole receipt's gross, repeated on each of its item lines.
            record.TotalBrutto = Hundredths(brutto->GetAsScaled());
            record.ReceiptItemId = kolejnosc->GetAsLargeInt();
            record.TowId = towId->GetAsLargeInt();
            record.Quantity = quantity;
            record.TotalBruttoItem = Hundredths(itemValue);
            // The unit price is the item's gross value over the quantity, rounded by
            // RoundedQuotient and taken at scale 0.
            record.PriceBrutto =
                RoundedQuotient({itemValue, 100}, {ilosc->GetAsScaled()}, 0).UnitsAt(0);
            record.VatRate = VatRateOf(stawka->GetAsLargeInt());
            goods.CopyTo(record);
            // The amounts are the receipt's own payment totals, so every item of one receipt
            // carries the same set of payment forms.
            AddPaymentForm(gotowka->GetAsExtended(), TPaymentForm::Gotowka, record.PaymentForms);
            AddPaymentForm(bony->GetAsExtended(), TPaymentForm::Bon, record.PaymentForms);
            AddPaymentForm(czek->GetAsExtended(), TPaymentForm::Czek, record.PaymentForms);
            AddPaymentForm(karta->GetAsExtended(), TPaymentForm::Karta, record.PaymentForms);
            AddPaymentForm(inneFPlat->GetAsExtended(), TPaymentForm::Inna, record.PaymentForms);
            AddPaymentForm(waluty->GetAsExtended(), TPaymentForm::Waluty, record.PaymentForms);
            AddPaymentForm(przelew->GetAsExtended(), TPaymentForm::Przelew, record.PaymentForms);
            AddPaymentForm(dodFPlat->GetAsExtended(), TPaymentForm::Dodatkowa, record.PaymentForms);
            WriteRecord(record);
            ++count;
            // The level check keeps the message from being built when FINEST is off.
            if (Logs(FINEST)) {
                Log(FINEST, "Dodano pozycję paragonu o parId: " + std::to_string(record.ReceiptId) +
                                ", kolejnosc: " + std::to_string(record.ReceiptItemId) +
                                " TowId: " + std::to_string(record.TowId));
            }
            // Progress is logged, and a stop request checked, only every 100 written items, so a
            // stop takes effect within 100 items and returns false.
            if (count % 100 == 0) {
                Log(INFO, "Wyciągnięto " + std::to_string(count) + " pozycji.");
                if (StopRequested()) {
                    return false;
                }
            }
        }
    } catch (const TWriteFailed&) {
        return false;
    } catch (const std::exception& error) {
        LogException(&error, "Błąd podczas wyciągania danych z tabeli Paragon");
        return false;
    } catch (...) {
        LogException(nullptr, "Błąd podczas wyciągania danych z tabeli Paragon");
        return false;
    }
    return true;
}

// Reads the period's document items through TDmTarvaPozycjeDok, whose query PrepareDocumentQuery
// builds, and writes one record per accepted item in query order. Errors end it the same way as in
// ExtractReceipts.
bool TEksporter::ExtractDocuments() {
    try {
        TDmTarvaPozycjeDok documents(nullptr, wykazy, nullptr);
        documents.SetOnPrzygotujZapytanie([this](TKMQuery& query) { PrepareDocumentQuery(query); });
        // WczytajZBazy runs the callback's query. GetQuery then exposes it, and the documents
        // getters below are called once per row as the loop advances it.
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
        const TGoodsFields goods(items);

        int count = 0;
        for (items.First(); !items.Eof(); items.Next()) {
            TPozycjaEksportu record;
            if (!TakeCashRegister(*numerKasy, *dokId, record)) {
                continue;
            }
            // The date part of Data plus the time that SekundyDoCzasu makes from Param3.
            record.OperationDate = TdtTools::Date(data->GetAsDateTime()) +
                                   wykazy->SekundyDoCzasu(param3->GetAsInteger());
            record.ReceiptId = dokId->GetAsLargeInt();
            // Here the fiscal id is taken directly from Param1 instead of being parsed from
            // attribute text.
            record.FiscalId = TFiscalId(param1->GetAsLargeInt());
            // The document total is Netto plus Podatek. The item total comes from NettoIPodatek,
            // and the unit price from the discounted price passed through NettoDoBrutto at the
            // item's rate.
            record.TotalBrutto = Hundredths(netto->GetAsScaled() + podatek->GetAsScaled());
            record.ReceiptItemId = nrPozycji->GetAsLargeInt();
            record.TowId = documents.GetTowId();
            record.Quantity = documents.GetIloscEfektywna();
            TScaledNumber net;
            TScaledNumber tax;
            documents.NettoIPodatek(net, tax, TDmTarvaPozycjeDok::CenaNetto, false, 0, false, 0,
                                    false, TDmTarvaPozycjeDok::OdNetto);
            record.TotalBruttoItem = Hundredths(net + tax);
            record.PriceBrutto =
                Hundredths(NettoDoBrutto(documents.GetStawka(), documents.GetCenaPoRabacie()));
            record.VatRate = VatRateOf(documents.GetStawka());
            goods.CopyTo(record);

            // Kwota5, Kwota4, Kwota6, Kwota11 and Kwota10 are read as the card, cheque, voucher,
            // transfer and additional payments.
            const double card = kwota5->GetAsExtended();
            const double cheque = kwota4->GetAsExtended();
            const double voucher = kwota6->GetAsExtended();
            const double transfer = kwota11->GetAsExtended();
            const double additional = kwota10->GetAsExtended();
            const double currency = walutaWPln->GetAsExtended();
            // The remainder in whole hundredths: less than half a grosz is no cash payment.
            const std::int64_t cash = Hundredths(
                zaplacono->GetAsScaled() -
                (kwota4->GetAsScaled() + kwota5->GetAsScaled() + kwota6->GetAsScaled() +
                 kwota11->GetAsScaled() + kwota10->GetAsScaled() + walutaWPln->GetAsScaled()));
            // Cash is whatever remains after the other forms: Zaplacono 100.00 with Kwota5 60.00,
            // Kwota6 15.00 and the rest zero leaves 25.00, that is 2500 hundredths. The forms
            // follow the receipt order, without an Inna entry.
            AddPaymentForm(static_cast<double>(cash), TPaymentForm::Gotowka, record.PaymentForms);
            AddPaymentForm(voucher, TPaymentForm::Bon, record.PaymentForms);
            AddPaymentForm(cheque, TPaymentForm::Czek, record.PaymentForms);
            AddPaymentForm(card, TPaymentForm::Karta, record.PaymentForms);
            AddPaymentForm(currency, TPaymentForm::Waluty, record.PaymentForms);
            AddPaymentForm(transfer, TPaymentForm::Przelew, record.PaymentForms);
            AddPaymentForm(additional, TPaymentForm::Dodatkowa, record.PaymentForms);
            WriteRecord(record);
            ++count;
            if (Logs(FINEST)) {
                Log(FINEST, "Dodano pozycję paragonu o dokId: " + std::to_string(record.ReceiptId) +
                                ", kolejnosc: " + std::to_string(record.ReceiptItemId) +
                                " TowId: " + std::to_string(record.TowId));
            }
            // Same progress and stop rule as for receipts.
            if (count % 100 == 0) {
                Log(INFO, "Wyciągnięto " + std::to_string(count) + " pozycji.");
                if (StopRequested()) {
                    return false;
                }
            }
        }
        // Reached only when the document loop ran to its end without a stop.
        Log(FINE, "Zakończono wyciąganie danych");
    } catch (const TWriteFailed&) {
        return false;
    } catch (const std::exception& error) {
        LogException(&error, "Błąd podczas wyciągania danych z tabeli Dok");
        return false;
    } catch (...) {
        LogException(nullptr, "Błąd podczas wyciągania danych  z tabeli Dok");
        return false;
    }
    return true;
}
