-- Back-office database of the embedded default (SQLite through the SQLite3 ODBC driver).
-- Every column that the export statements do not name has a default, so a row can be
-- inserted naming only the columns that matter.
--
-- Dates are text: 'YYYY-MM-DD' or 'YYYY-MM-DD hh:mm:ss[.fff]'. Statements compare them with
-- ODBC date escapes, which the dialect step turns into text literals ('YYYY-MM-DD' for a
-- midnight), so `>=` / `<` select whole days in either form.
-- Money and quantities are REAL; VAT rates (Stawka) are INTEGER hundredths of a percent
-- (2300 = 23 %); a negative rate marks a tax-exempt item.

CREATE TABLE IF NOT EXISTS Konfig (
    ParGrupa   TEXT NOT NULL DEFAULT '',
    ParNazwa   TEXT NOT NULL DEFAULT '',
    ParWartosc TEXT          DEFAULT ''
);
CREATE INDEX IF NOT EXISTS KonfigGrupaNazwa ON Konfig (ParGrupa, ParNazwa);

-- Back-office configuration parameters by number (551..563: the shop's name, address,
-- e-mail, phone and tax number).
CREATE TABLE IF NOT EXISTS Parametr (
    ParNr      INTEGER PRIMARY KEY,
    ParWartosc TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS Magazyn (
    MagId   INTEGER PRIMARY KEY,
    Nazwa   TEXT    NOT NULL DEFAULT '',
    Symbol  TEXT    NOT NULL DEFAULT '',
    Aktywny INTEGER NOT NULL DEFAULT 1
);

-- Cash registers; the shop's active registers are those with Aktywna <> 0.
CREATE TABLE IF NOT EXISTS Kasa (
    KasaId  INTEGER PRIMARY KEY,
    Numer   INTEGER NOT NULL DEFAULT 0,
    Nazwa   TEXT    NOT NULL DEFAULT '',
    MagId   INTEGER          DEFAULT 0,
    Aktywna INTEGER NOT NULL DEFAULT 1
);

-- Assortment groups.
CREATE TABLE IF NOT EXISTS Asort (
    AsId  INTEGER PRIMARY KEY,
    Nazwa TEXT NOT NULL DEFAULT ''
);

-- Units of measure.
CREATE TABLE IF NOT EXISTS JM (
    JMId  INTEGER PRIMARY KEY,
    Nazwa TEXT NOT NULL DEFAULT ''
);

-- Goods. TypTowaru: 0 goods, 1 packaging, 2 service, 3 prepaid, 4 one-way packaging,
-- 5 one-way packaging fee, 6 deposit; SledzPartii refines goods (1 press, 2 fuel, ...).
CREATE TABLE IF NOT EXISTS Towar (
    TowId       INTEGER PRIMARY KEY,
    Nazwa       TEXT    NOT NULL DEFAULT '',
    Kod         TEXT    NOT NULL DEFAULT '',
    TypTowaru   INTEGER NOT NULL DEFAULT 0,
    SledzPartii INTEGER NOT NULL DEFAULT 0,
    AsId        INTEGER          DEFAULT 0,
    JMId        INTEGER          DEFAULT 0,
    Stawka      INTEGER NOT NULL DEFAULT 2300,
    CenaDet     REAL    NOT NULL DEFAULT 0,
    Aktywny     INTEGER NOT NULL DEFAULT 1
);

-- Receipts. TypPar 0 sale, 1 its other fiscal kind; Aktywny 0 = cancelled.
-- Zmiana is the day (shift) the receipt is booked on; DataCzas the moment of sale.
CREATE TABLE IF NOT EXISTS Paragon (
    ParId     INTEGER PRIMARY KEY,
    KasaId    INTEGER           DEFAULT 0,
    TypPar    INTEGER  NOT NULL DEFAULT 0,
    Aktywny   INTEGER  NOT NULL DEFAULT 1,
    DataCzas  DATETIME          DEFAULT '1899-12-30',
    Zmiana    DATETIME          DEFAULT '1899-12-30',
    CechyPar  TEXT              DEFAULT '',
    Brutto    REAL              DEFAULT 0,
    Gotowka   REAL              DEFAULT 0,
    Bony      REAL              DEFAULT 0,
    Czek      REAL              DEFAULT 0,
    Karta     REAL              DEFAULT 0,
    InneFPlat REAL              DEFAULT 0,
    Waluty    REAL              DEFAULT 0,
    Przelew   REAL              DEFAULT 0,
    DodFPlat  REAL              DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ParagonZmiana ON Paragon (Zmiana);
CREATE INDEX IF NOT EXISTS ParagonTypDataCzas ON Paragon (TypPar, DataCzas);

-- Receipt items; Kod is the code scanned for the item (empty: the product's own).
CREATE TABLE IF NOT EXISTS PozPar (
    ParId         INTEGER NOT NULL,
    Kolejnosc     INTEGER NOT NULL DEFAULT 0,
    TowId         INTEGER NOT NULL DEFAULT 0,
    Stawka        INTEGER          DEFAULT 0,
    Ilosc         REAL             DEFAULT 0,
    WartoscBrutto REAL             DEFAULT 0,
    Kod           TEXT             DEFAULT '',
    PRIMARY KEY (ParId, Kolejnosc)
);

-- Documents. TypDok 21 is a sales document; Aktywny 0 = cancelled; Opcja1 <> 0 marks one
-- that is not exported. Data is the document day, Param3 its time of day in seconds,
-- Param1 its fiscal number; Netto/Podatek the totals; Zaplacono the amount paid, of it
-- Kwota4 cheque, Kwota5 card, Kwota6 voucher, Kwota10 additional form, Kwota11 transfer.
CREATE TABLE IF NOT EXISTS Dok (
    DokId        INTEGER PRIMARY KEY,
    TypDok       INTEGER  NOT NULL DEFAULT 21,
    Aktywny      INTEGER  NOT NULL DEFAULT 1,
    Opcja1       INTEGER  NOT NULL DEFAULT 0,
    Data         DATETIME          DEFAULT '1899-12-30',
    Zmiana       DATETIME          DEFAULT '1899-12-30',
    KolejnyWDniu INTEGER  NOT NULL DEFAULT 0,
    NrDok        TEXT     NOT NULL DEFAULT '',
    MagId        INTEGER           DEFAULT 0,
    Param1       INTEGER           DEFAULT 0,
    Param3       INTEGER           DEFAULT 0,
    Netto        REAL              DEFAULT 0,
    Podatek      REAL              DEFAULT 0,
    Zaplacono    REAL              DEFAULT 0,
    Kwota4       REAL              DEFAULT 0,
    Kwota5       REAL              DEFAULT 0,
    Kwota6       REAL              DEFAULT 0,
    Kwota10      REAL              DEFAULT 0,
    Kwota11      REAL              DEFAULT 0
);
CREATE INDEX IF NOT EXISTS DokZmiana ON Dok (Zmiana);
CREATE INDEX IF NOT EXISTS DokTypData ON Dok (TypDok, Data);

-- Document items. Ilosc is in the unit entered, Przelicznik converts it to the product's
-- unit; CenaNetto is the net price of the entered unit before the discount Rabat (percent).
-- No column here may share a name with a column of Dok that the export reads.
CREATE TABLE IF NOT EXISTS PozDok (
    DokId       INTEGER NOT NULL,
    Kolejnosc   INTEGER NOT NULL DEFAULT 0,
    NrPozycji   INTEGER NOT NULL DEFAULT 0,
    TowId       INTEGER NOT NULL DEFAULT 0,
    Ilosc       REAL    NOT NULL DEFAULT 0,
    Przelicznik REAL    NOT NULL DEFAULT 1,
    CenaNetto   REAL    NOT NULL DEFAULT 0,
    Rabat       REAL    NOT NULL DEFAULT 0,
    Stawka      INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (DokId, Kolejnosc)
);

-- The register a document was issued on.
CREATE TABLE IF NOT EXISTS DokKasa (
    DokId  INTEGER NOT NULL,
    KasaId INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS DokKasaDok ON DokKasa (DokId);

-- Foreign-currency payments of a document; DokKwota is their value in PLN.
CREATE TABLE IF NOT EXISTS DokWaluta (
    DokId    INTEGER NOT NULL,
    Waluta   TEXT    NOT NULL DEFAULT 'EUR',
    Kwota    REAL    NOT NULL DEFAULT 0,
    DokKwota REAL    NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS DokWalutaDok ON DokWaluta (DokId);

-- Text lines of document items; Znaczenie 1 is the code the item was sold under.
CREATE TABLE IF NOT EXISTS TekstPoz (
    DokId     INTEGER NOT NULL,
    Kolejnosc INTEGER NOT NULL DEFAULT 0,
    Znaczenie INTEGER NOT NULL DEFAULT 0,
    Tekst     TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS TekstPozDok ON TekstPoz (DokId, Kolejnosc, Znaczenie);
