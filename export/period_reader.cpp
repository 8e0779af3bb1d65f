// The period reader: one period's lines, the receipt items, then the document items.

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "backoffice/business.h"
#include "database/database.h"
#include "export/eksporter.h"
#include "export/export_catalogue.h"
#include "export/period_reader.h"
#include "log/event_log.h"
#include "platform/exceptions.h"
#include "platform/scaled_number.h"
#include "platform/text_tools.h"

namespace {

double VatRateOf(std::int64_t rate) {
    return rate > 0 ? static_cast<double>(rate) / 100.0 : static_cast<double>(rate);
}

TFiscalId FiscalIdOf(std::string_view attributes) {
    const auto number = FiscalNumberOf(attributes);
    return number ? TFiscalId(*number) : TFiscalId();
}

void AppendNumber(std::string& text, std::int64_t value) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string DateLiteral(TDateTime value) {
    return TdtTools::ToDBField(value, TdtTools::FormDbLiteral);
}

// The values of a period statement's "Zmiana >= ? and Zmiana < ?".
TMParams PeriodValues(const TExportPeriod& period) {
    return {TMParam::DateTime(period.From), TMParam::DateTime(period.To)};
}

// The goods columns that receipt and document items name alike.
struct TGoodsFields {
    explicit TGoodsFields(TKMQuery& query)
        : kod(query.FieldByName("Kod")),
          kodGlowny(query.FieldByName("KodGlowny")),
          nazwaTowaru(query.FieldByName("NazwaTowaru")),
          nazwaAsort(query.FieldByName("NazwaAsort")),
          nazwaJedn(query.FieldByName("NazwaJedn")),
          typTowaru(query.FieldByName("TypTowaru")),
          sledzPartiiTow(query.FieldByName("SledzPartiiTow")) {}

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

std::string TPeriodReader::BuildReceiptQuery(const TExportPeriod& period) {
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
    sql += " and P.Zmiana >= " + DateLiteral(period.From) + "\r\n";
    sql += " and P.Zmiana < " + DateLiteral(period.To) + "\r\n";
    sql += " order by P.DataCzas asc, PP.Kolejnosc asc";
    return sql;
}

void TPeriodReader::PrepareDocumentQuery(const TExportPeriod& period, TKMQuery& query) {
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
    sql += " and D.Zmiana >= ?\r\n";
    sql += " and D.Zmiana < ?\r\n";
    sql += " order by D.Data asc, D.KolejnyWDniu asc";
    query.GetSQL() = sql;
    query.GetParams() = PeriodValues(period);
    query.SetCachedUpdates(false);
    query.SetForwardOnly(true);
}

bool TPeriodReader::TakeCashRegister(const TExportPeriod& period, const TMField& numerKasy,
                                     const TMField& id, TPozycjaEksportu& record) {
    if (!numerKasy.GetIsNull()) {
        record.CashRegisterID = numerKasy.GetAsLargeInt();
    }
    if (record.CashRegisterID > 99) {
        Log(SEVERE,
            "Numer kasy: " + std::to_string(record.CashRegisterID) +
                " za duży, dopuszczalna wartość to 99. Pomijam paragon o id " +
                std::to_string(id.GetAsLargeInt()) + ".",
            {TEventKind::ReceiptsSkipped, EventPeriod(period.From, period.To)});
        ++Tally().SkippedRegisterOver99;
        return false;
    }
    return true;
}

TPeriodReader::TPeriodReader(const TExportStage& stage) : TExportStage(stage) {}

TPeriodReader::~TPeriodReader() = default;

bool TPeriodReader::Read(const TExportPeriod& period, TRowSink& sink) {
    return ExtractReceipts(period, sink) && ExtractDocuments(period, sink);
}

namespace {

// The payment columns of a receipt in the order they are offered to the five slots.
const std::array<std::pair<const char*, TPaymentForm>, 8> kPaymentColumns{{
    {"Gotowka", TPaymentForm::Gotowka},
    {"Bony", TPaymentForm::Bon},
    {"Czek", TPaymentForm::Czek},
    {"Karta", TPaymentForm::Karta},
    {"InneFPlat", TPaymentForm::Inna},
    {"Waluty", TPaymentForm::Waluty},
    {"Przelew", TPaymentForm::Przelew},
    {"DodFPlat", TPaymentForm::Dodatkowa},
}};

// What the receipt statement repeats on each item line of a receipt, read once per receipt.
struct TReceiptHeader {
    std::int64_t ParId = 0;
    std::int64_t CashRegisterID = -1;
    TDateTime OperationDate = 0;
    TFiscalId FiscalId;
    std::int64_t TotalBrutto = -1;
    TPaymentSlots PaymentForms{};
    // A value of the register's row that could not be read, raised where the register is
    // read; and one of the receipt's own, raised where the line takes the receipt's values.
    std::exception_ptr RegisterFailure;
    std::exception_ptr Failure;
};

// The receipts of the period in the order of sale time, read beside the items through a
// session of their own, one group of receipts with the same sale time at a time: the items
// of such receipts come interleaved.
class TReceiptHeaders {
public:
    // Opens the session; it reads nothing yet.
    TReceiptHeaders(TTarvaBazaDanych& database, const TExportCatalogue& catalogue)
        : catalogue_(catalogue) {
        session_.PolaczJak(database, kLockWaitMs);
        session_.PowiazQuery(query_);
        query_.SetForwardOnly(true);
    }
    ~TReceiptHeaders() {
        query_.Close();
        session_.Odlacz();
    }
    TReceiptHeaders(const TReceiptHeaders&) = delete;
    TReceiptHeaders& operator=(const TReceiptHeaders&) = delete;

    // Runs the statement of the period's receipts up to its first row.
    void Open(const std::string& statement, const TMParams& params) {
        group_.clear();
        query_.GetSQL() = statement;
        query_.GetParams() = params;
        query_.Open();
        parId_ = query_.FieldByName("ParId");
        kasaId_ = query_.FieldByName("KasaId");
        dataCzas_ = query_.FieldByName("DataCzas");
        cechyPar_ = query_.FieldByName("CechyPar");
        brutto_ = query_.FieldByName("Brutto");
        forms_ = query_.FieldByName("FormyPlatnosci");
        query_.First();
    }
    void Close() noexcept { query_.Close(); }

    // The receipt of an item: in the current group, or in a later one (the groups passed on
    // the way had no more items). Raises when the receipts end first.
    const TReceiptHeader& Find(std::int64_t parId) {
        for (;;) {
            const auto found = std::lower_bound(
                group_.begin(), group_.end(), parId,
                [](const TReceiptHeader& h, std::int64_t id) { return h.ParId < id; });
            if (found != group_.end() && found->ParId == parId) {
                return *found;
            }
            if (!NextGroup()) {
                throw EMException(kExtractErrorCode, "Niezgodne dane paragonów",
                                  "Pozycja paragonu o parId " + std::to_string(parId) +
                                      " nie ma nagłówka wśród paragonów okresu (dane zmieniły się "
                                      "w trakcie odczytu)");
            }
        }
    }

    // How long this session waits for a lock before it is refused: long enough for a
    // writer's commit, short against a writer that waits for the items' session.
    static constexpr int kLockWaitMs = 100;

private:
    static constexpr int kExtractErrorCode = 1201;

    bool NextGroup() {
        group_.clear();
        if (query_.Eof()) {
            return false;
        }
        const bool nullTime = dataCzas_->GetIsNull();
        groupTime_.assign(dataCzas_->GetAsText());
        do {
            group_.push_back(Read());
            query_.Next();
        } while (!query_.Eof() && dataCzas_->GetIsNull() == nullTime &&
                 dataCzas_->GetAsText() == groupTime_);
        if (!std::is_sorted(group_.begin(), group_.end(), ByParId)) {
            std::stable_sort(group_.begin(), group_.end(), ByParId);
        }
        return true;
    }

    static bool ByParId(const TReceiptHeader& a, const TReceiptHeader& b) {
        return a.ParId < b.ParId;
    }

    TReceiptHeader Read() const {
        TReceiptHeader header;
        header.ParId = parId_->GetAsLargeInt();
        try {
            // A register id that is no number matches no register.
            std::int64_t kasaId = 0;
            bool known = false;
            if (!kasaId_->GetIsNull()) {
                try {
                    kasaId = kasaId_->GetAsLargeInt();
                    known = true;
                } catch (const std::exception&) {
                }
            }
            const TExportCatalogue::TRegister* reg = known ? catalogue_.Register(kasaId) : nullptr;
            if (reg != nullptr) {
                if (reg->Failure) {
                    std::rethrow_exception(reg->Failure);
                }
                if (reg->HasNumber) {
                    header.CashRegisterID = reg->Numer;
                }
            }
        } catch (...) {
            header.RegisterFailure = std::current_exception();
        }
        try {
            header.OperationDate = dataCzas_->GetAsDateTime();
            header.FiscalId = FiscalIdOf(cechyPar_->GetAsText());
            header.TotalBrutto = Hundredths(brutto_->GetAsScaled());
            const std::int64_t used = forms_->GetAsLargeInt();
            for (std::size_t i = 0; i < kPaymentColumns.size(); ++i) {
                if ((used & (std::int64_t{1} << i)) != 0) {
                    TEksporter::AddPaymentForm(1, kPaymentColumns[i].second, header.PaymentForms);
                }
            }
        } catch (...) {
            header.Failure = std::current_exception();
        }
        return header;
    }

    const TExportCatalogue& catalogue_;
    TTarvaBazaDanych session_{29, "", 0};
    TKMQuery query_;
    TMField* parId_ = nullptr;
    TMField* kasaId_ = nullptr;
    TMField* dataCzas_ = nullptr;
    TMField* cechyPar_ = nullptr;
    TMField* brutto_ = nullptr;
    TMField* forms_ = nullptr;
    std::vector<TReceiptHeader> group_;
    std::string groupTime_;
};

// Opens the period's items (read ahead on the engine's session) and, when there are any,
// the period's receipts beside them on a session of their own. A session takes its read lock
// with its first row, and a writer that is committing holds back every new reader until the
// readers before it are done. Where the sessions of one process do not share their locks (a
// SQLite driver that carries its own SQLite, as on Windows), the receipts' session would wait
// for the writer, the writer for the items' session and that for the receipts, until one
// wait ran out and failed the pass or the writer. So the receipts' session waits only
// briefly; refused, it and the items are closed, which lets the writer commit, and both are
// opened again, for as long as the data source waits for a lock.
std::unique_ptr<TReceiptHeaders> OpenReceiptReads(TTarvaBazaDanych& database, TKMQuery& items,
                                                  const TExportCatalogue& catalogue,
                                                  const std::string& receiptStatement,
                                                  const TMParams& params) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(database.GetLockWaitMs());
    std::chrono::milliseconds pause(10);
    std::unique_ptr<TReceiptHeaders> receipts;
    for (;;) {
        items.Open();
        if (items.Eof()) {
            return nullptr;
        }
        if (!receipts) {
            receipts = std::make_unique<TReceiptHeaders>(database, catalogue);
        }
        try {
            receipts->Open(receiptStatement, params);
            return receipts;
        } catch (const EDatabaseLocked&) {
            receipts->Close();
            items.Close();
            if (Clock::now() + pause >= deadline) {
                throw;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(200));
        }
    }
}

// The columns of a receipt item, and the line they give with their receipt and product.
struct TReceiptItemFields {
    TReceiptItemFields(TKMQuery& query, bool itemCodes)
        : parId(query.FieldByName("ParId")),
          towId(query.FieldByName("TowId")),
          stawka(query.FieldByName("Stawka")),
          ilosc(query.FieldByName("Ilosc")),
          wartoscBrutto(query.FieldByName("WartoscBrutto")),
          kolejnosc(query.FieldByName("Kolejnosc")),
          kod(itemCodes ? query.FieldByName("Kod") : nullptr) {}

    // The line's values from the item, its receipt and its product (with the register
    // taken already); raises what could not be read of them.
    void Fill(const TReceiptHeader& header, const TExportCatalogue::TProduct* product,
              double quantity, TPozycjaEksportu& record) const {
        if (header.Failure) {
            std::rethrow_exception(header.Failure);
        }
        const TScaledNumber itemValue = wartoscBrutto->GetAsScaled();
        record.OperationDate = header.OperationDate;
        record.ReceiptId = header.ParId;
        record.FiscalId = header.FiscalId;
        record.TotalBrutto = header.TotalBrutto;
        record.ReceiptItemId = kolejnosc->GetAsLargeInt();
        record.TowId = product->TowId;
        record.Quantity = quantity;
        record.TotalBruttoItem = Hundredths(itemValue);
        record.PriceBrutto =
            RoundedQuotient({itemValue, 100}, {ilosc->GetAsScaled()}, 0).UnitsAt(0);
        record.VatRate = VatRateOf(stawka->GetAsLargeInt());
        if (product->Failure) {
            std::rethrow_exception(product->Failure);
        }
        record.Kod = TSharedText(kod != nullptr ? kod->GetAsText() : product->Kod);
        record.KodGlowny = TSharedText(product->Kod);
        record.NazwaTowaru = TSharedText(product->Nazwa);
        record.NazwaAsort = TSharedText(product->NazwaAsort);
        record.NazwaJedn = TSharedText(product->NazwaJedn);
        record.ProductType = TSharedText(product->ProductType);
        record.PaymentForms = header.PaymentForms;
    }

    TMField* parId;
    TMField* towId;
    TMField* stawka;
    TMField* ilosc;
    TMField* wartoscBrutto;
    TMField* kolejnosc;
    TMField* kod;
};

// The columns of a document item, and the line they give.
struct TDocumentItemFields {
    explicit TDocumentItemFields(TKMQuery& items)
        : dokId(items.FieldByName("DokId")),
          numerKasy(items.FieldByName("NumerKasy")),
          data(items.FieldByName("Data")),
          param1(items.FieldByName("Param1")),
          param3(items.FieldByName("Param3")),
          netto(items.FieldByName("Netto")),
          podatek(items.FieldByName("Podatek")),
          nrPozycji(items.FieldByName("NrPozycji")),
          walutaWPln(items.FieldByName("WalutaWPln")),
          kwota4(items.FieldByName("Kwota4")),
          kwota5(items.FieldByName("Kwota5")),
          kwota6(items.FieldByName("Kwota6")),
          kwota10(items.FieldByName("Kwota10")),
          kwota11(items.FieldByName("Kwota11")),
          zaplacono(items.FieldByName("Zaplacono")),
          goods(items) {}

    // The line's values but the register and the payments, from the item where `documents`
    // stands.
    void Fill(TDmTarvaPozycjeDok& documents, TDmTarvaWDWykazy& wykazy,
              TPozycjaEksportu& record) const {
        record.OperationDate =
            TdtTools::Date(data->GetAsDateTime()) + wykazy.SekundyDoCzasu(param3->GetAsInteger());
        record.ReceiptId = dokId->GetAsLargeInt();
        record.FiscalId = TFiscalId(param1->GetAsLargeInt());
        record.TotalBrutto = Hundredths(netto->GetAsScaled() + podatek->GetAsScaled());
        record.ReceiptItemId = nrPozycji->GetAsLargeInt();
        record.TowId = documents.GetTowId();
        record.Quantity = documents.GetIloscEfektywna();
        TScaledNumber net;
        TScaledNumber tax;
        documents.NettoIPodatek(net, tax, TDmTarvaPozycjeDok::CenaNetto, false, 0, false, 0, false,
                                TDmTarvaPozycjeDok::OdNetto);
        record.TotalBruttoItem = Hundredths(net + tax);
        record.PriceBrutto =
            Hundredths(NettoDoBrutto(documents.GetStawka(), documents.GetCenaPoRabacie()));
        record.VatRate = VatRateOf(documents.GetStawka());
        goods.CopyTo(record);
    }

    // The document's payments in the five slots, cash (the remainder) first.
    void AddPayments(TPozycjaEksportu& record) const {
        const double card = kwota5->GetAsExtended();
        const double cheque = kwota4->GetAsExtended();
        const double voucher = kwota6->GetAsExtended();
        const double transfer = kwota11->GetAsExtended();
        const double additional = kwota10->GetAsExtended();
        const double currency = walutaWPln->GetAsExtended();
        // The remainder in whole hundredths: less than half a grosz is no cash payment.
        const std::int64_t cash = Hundredths(zaplacono->GetAsScaled() -
                                             (kwota4->GetAsScaled() + kwota5->GetAsScaled() +
                                              kwota6->GetAsScaled() + kwota11->GetAsScaled() +
                                              kwota10->GetAsScaled() + walutaWPln->GetAsScaled()));
        TEksporter::AddPaymentForm(static_cast<double>(cash), TPaymentForm::Gotowka,
                                   record.PaymentForms);
        TEksporter::AddPaymentForm(voucher, TPaymentForm::Bon, record.PaymentForms);
        TEksporter::AddPaymentForm(cheque, TPaymentForm::Czek, record.PaymentForms);
        TEksporter::AddPaymentForm(card, TPaymentForm::Karta, record.PaymentForms);
        TEksporter::AddPaymentForm(currency, TPaymentForm::Waluty, record.PaymentForms);
        TEksporter::AddPaymentForm(transfer, TPaymentForm::Przelew, record.PaymentForms);
        TEksporter::AddPaymentForm(additional, TPaymentForm::Dodatkowa, record.PaymentForms);
    }

    TMField* dokId;
    TMField* numerKasy;
    TMField* data;
    TMField* param1;
    TMField* param3;
    TMField* netto;
    TMField* podatek;
    TMField* nrPozycji;
    TMField* walutaWPln;
    TMField* kwota4;
    TMField* kwota5;
    TMField* kwota6;
    TMField* kwota10;
    TMField* kwota11;
    TMField* zaplacono;
    TGoodsFields goods;
};

constexpr std::string_view kItemLinePrefix = "Dodano pozycję paragonu o parId: ";

// The FINEST line of a receipt item, formed in `itemLine` (which starts with the prefix).
const std::string& ReceiptItemLine(std::string& itemLine, const TPozycjaEksportu& record) {
    itemLine.resize(kItemLinePrefix.size());
    AppendNumber(itemLine, record.ReceiptId);
    itemLine += ", kolejnosc: ";
    AppendNumber(itemLine, record.ReceiptItemId);
    itemLine += " TowId: ";
    AppendNumber(itemLine, record.TowId);
    return itemLine;
}

}  // namespace

std::string TPeriodReader::ReceiptPeriodCondition() {
    return " where P.TypPar in (0, 1)\r\n and P.Aktywny <> 0\r\n and P.Zmiana >= ?\r\n and "
           "P.Zmiana < ?\r\n";
}

std::string TPeriodReader::BuildReceiptHeaderQuery() {
    // Of the payment amounts only whether each is not 0 counts: one bit a column, in the
    // order of the slots (a null amount is none).
    std::string forms;
    for (std::size_t i = 0; i < kPaymentColumns.size(); ++i) {
        forms += std::string(i == 0 ? "" : " + ") + "case when P." + kPaymentColumns[i].first +
                 " <> 0 then " + std::to_string(1 << i) + " else 0 end";
    }
    return "Select P.ParId, P.KasaId, P.DataCzas, P.CechyPar, P.Brutto\r\n, " + forms +
           " as FormyPlatnosci\r\n from Paragon P\r\n" + ReceiptPeriodCondition() +
           " order by P.DataCzas asc, P.ParId asc";
}

std::string TPeriodReader::BuildReceiptItemQuery(bool itemCodes) {
    // The receipt statement's order; among receipts with the same sale time, items with the
    // same position go by receipt id.
    return std::string(
               "Select PP.ParId, PP.Kolejnosc, PP.TowId, PP.Stawka, PP.Ilosc, "
               "PP.WartoscBrutto") +
           (itemCodes ? ", PP.Kod" : "") + "\r\n from Paragon P, PozPar PP\r\n" +
           ReceiptPeriodCondition() + " and PP.ParId = P.ParId\r\n" +
           " order by P.DataCzas asc, PP.Kolejnosc asc, PP.ParId asc";
}

bool TPeriodReader::GoesOn(int count) {
    if (count % 100 == 0) {
        Log(INFO, "Wyciągnięto " + std::to_string(count) + " pozycji.");
        if (StopRequested()) {
            return false;
        }
    }
    return true;
}

bool TPeriodReader::ExtractReceipts(const TExportPeriod& period, TRowSink& sink) {
    Log(FINE, "Rozpoczynam wyciąganie danych o paragonach");
    try {
        if (!catalogue) {
            auto loaded = std::make_unique<TExportCatalogue>();
            loaded->Load(Database());
            catalogue = std::move(loaded);
        }
        const TExportCatalogue& shop = *catalogue;
        sink.PeriodBegins(Database().PobierzCzasSerwera());
        TKMQuery query;
        Database().PowiazQuery(query);
        query.SetForwardOnly(true);
        // The driver's work for the next rows goes on while these are written.
        query.SetReadAhead(true);
        query.GetSQL() = BuildReceiptItemQuery(shop.ItemCodes());
        query.GetParams() = PeriodValues(period);
        std::unique_ptr<TReceiptHeaders> headers =
            OpenReceiptReads(Database(), query, shop, BuildReceiptHeaderQuery(), query.GetParams());
        const TReceiptItemFields item(query, shop.ItemCodes());
        // The FINEST line of each item, formed in one buffer.
        std::string itemLine(kItemLinePrefix);

        int count = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            // The statement's join with Towar leaves out items of unknown products.
            const TExportCatalogue::TProduct* product = shop.Product(item.towId->GetAsLargeInt());
            if (product == nullptr) {
                continue;
            }
            const TReceiptHeader& header = headers->Find(item.parId->GetAsLargeInt());
            TPozycjaEksportu record;
            if (header.RegisterFailure) {
                std::rethrow_exception(header.RegisterFailure);
            }
            record.CashRegisterID = header.CashRegisterID;
            if (record.CashRegisterID > 99) {
                Log(SEVERE,
                    "Numer kasy: " + std::to_string(record.CashRegisterID) +
                        " za duży, dopuszczalna wartość to 99. Pomijam paragon o id " +
                        std::to_string(header.ParId) + ".",
                    {TEventKind::ReceiptsSkipped, EventPeriod(period.From, period.To)});
                ++Tally().SkippedRegisterOver99;
                continue;
            }
            const double quantity = item.ilosc->GetAsExtended();
            if (std::fabs(quantity) < 0.0001) {
                Log(WARNING,
                    "Paragon o parId: " + std::to_string(header.ParId) +
                        " zawiera pozcję z zerową ilością. Pozycja zostanie pominięta.",
                    {TEventKind::ReceiptsSkipped, EventPeriod(period.From, period.To)});
                ++Tally().SkippedZeroQuantity;
                continue;
            }
            item.Fill(header, product, quantity, record);
            sink.Take(record);
            ++count;
            if (Logs(FINEST)) {
                Log(FINEST, ReceiptItemLine(itemLine, record));
            }
            if (!GoesOn(count)) {
                return false;
            }
        }
    } catch (const TSinkFailed&) {
        return false;
    } catch (const EDatabaseWait&) {
        // The pass ends with the one line that names what the back office did not answer.
        throw;
    } catch (const std::exception& error) {
        LogException(&error, "Błąd podczas wyciągania danych z tabeli Paragon");
        return false;
    } catch (...) {
        LogException(nullptr, "Błąd podczas wyciągania danych z tabeli Paragon");
        return false;
    }
    return true;
}

bool TPeriodReader::ExtractDocuments(const TExportPeriod& period, TRowSink& sink) {
    try {
        TDmTarvaPozycjeDok documents(nullptr, wykazy, nullptr);
        documents.SetOnPrzygotujZapytanie(
            [this, &period](TKMQuery& query) { PrepareDocumentQuery(period, query); });
        documents.WczytajZBazy();
        TKMQuery& items = documents.GetQuery();
        const TDocumentItemFields item(items);

        int count = 0;
        for (items.First(); !items.Eof(); items.Next()) {
            TPozycjaEksportu record;
            if (!TakeCashRegister(period, *item.numerKasy, *item.dokId, record)) {
                continue;
            }
            item.Fill(documents, *wykazy, record);
            item.AddPayments(record);
            sink.Take(record);
            ++count;
            if (Logs(FINEST)) {
                Log(FINEST, "Dodano pozycję paragonu o dokId: " + std::to_string(record.ReceiptId) +
                                ", kolejnosc: " + std::to_string(record.ReceiptItemId) +
                                " TowId: " + std::to_string(record.TowId));
            }
            if (!GoesOn(count)) {
                return false;
            }
        }
        Log(FINE, "Zakończono wyciąganie danych");
    } catch (const TSinkFailed&) {
        return false;
    } catch (const EDatabaseWait&) {
        // The pass ends with the one line that names what the back office did not answer.
        throw;
    } catch (const std::exception& error) {
        LogException(&error, "Błąd podczas wyciągania danych z tabeli Dok");
        return false;
    } catch (...) {
        LogException(nullptr, "Błąd podczas wyciągania danych  z tabeli Dok");
        return false;
    }
    return true;
}
