#include "setup/form/setup_form_model.h"

#include <algorithm>

#include "config/compact_date.h"
#include "config/config_check.h"
#include "config/file_checks.h"
#include "config/password_cipher.h"
#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "platform/utf8.h"
#include "setup/form/connection_list.h"
#include "setup/form/instance_name.h"
#include "transfer/connection_test.h"

namespace {

std::string Flag(bool on) {
    return on ? "1" : "0";
}

// The whole number of the text, or `fallback` when it is not one.
int NumberOr(const std::string& text, int fallback) {
    int value = 0;
    return ParseWholeNumber(text, value) ? value : fallback;
}

// Index of the list item that the stored value (1-based) selects; -1 when out of range.
int ItemIndexOf(int value, int count) {
    const int index = std::max(value - 1, 0);
    return index < count ? index : -1;
}

// The next code point of UTF-8 text; a stray byte stands for itself.
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
    const TUtf8Char next = DecodeUtf8(text, at);
    at += next.Length == 0 ? 1 : next.Length;
    return next.CodePoint;
}

// The small letter of a Latin (Polish letters included) or Cyrillic capital.
char32_t SmallLetter(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    const bool evenCapital = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenCapital && c % 2 == 0) || (oddCapital && c % 2 == 1)) {
        return c + 1;
    }
    return c == 0x178 ? 0xFF : c;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (SmallLetter(NextCodePoint(a, i)) != SmallLetter(NextCodePoint(b, j))) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

std::string Decrypted(TSrvConfig& config, const char* key) {
    return DecryptPassword(config.GetStr(key), kPasswordKeyText1, kPasswordKeyText2);
}

std::string Encrypted(const std::string& password) {
    return EncryptPassword(password, kPasswordKeyText1, kPasswordKeyText2);
}

}  // namespace

TSetupFormModel::TSetupFormModel(TSetupFormView& view) : view_(view) {}
TSetupFormModel::~TSetupFormModel() = default;

int TSetupFormModel::ConnectionItemOf(const std::vector<std::string>& items,
                                      const std::string& name) {
    if (name.empty() || items.empty()) {
        return -1;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (SameTextIgnoringCase(TxTools::Trim(items[i]), name)) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void TSetupFormModel::SetInstanceName(const std::string& commandLine) {
    instanceName_ = InstanceNameFromCommandLine(commandLine);
}

void TSetupFormModel::WriteLog(int level, const std::string& text) {
    WriteTo(log_.get(), level, text);
}

// An operator's action is in the log file when it is done.
void TSetupFormModel::FlushLog() {
    if (log_) {
        log_->Flush();
    }
}

void TSetupFormModel::FormShow() {
    log_ = std::make_unique<TSrvLog>();
    log_->SetConfigMode(true);
    OpenServiceLog(*log_, instanceName_);
    WriteLog(INFO, std::string(59, '-'));
    WriteLog(INFO, "Uruchomiono konfigurację usługi w wersji:" + MExeVer.FileVersion());

    values_.CbBazaItems = BackOfficeConnectionNames();
    values_.CbBaza = -1;

    config_.SetServiceDefaults();
    config_.SetFileName(ConfigFileName(instanceName_));
    config_.Read(log_.get());

    LoadControls();
    TellUnusableFiles();
    const TDateTime today = TdtTools::Date(TdtTools::Now());
    values_.DtOd = today - 2;
    values_.DtDo = today - 1;
    LoadFirstDay();
    UpdateTransferControls();
}

void TSetupFormModel::LoadControls() {
    TSetupFormValues& v = values_;
    v.CbBaza = ConnectionItemOf(v.CbBazaItems, config_.NazwaPolaczenia);
    v.EdUzytkownik = config_.Uzytkownik;
    v.EdHasloUzytkownika = Decrypted(config_, "HasloUzytkownika");
    v.CbPoziomLogowania = std::clamp(config_.LogLevel, 0, 4);

    v.MEdStart = config_.GetStr("IleMinutOczekiwaniaPrzedStartem");
    v.CbOgraniczPlikiLog = IsFlagOn(config_, "OgraniczPlikiLogow");
    v.MEdIlePlikowLogu = config_.GetStr("IlePlikowLogu");
    v.MEdRozmiarPlikowLogu = config_.GetStr("RozmiarPlikowLogu");
    v.MEdPrzerwy = config_.GetStr("CoIleSekundWymianaDanych");
    v.EdHostFTP = config_.GetStr("FtpHost");
    v.EdUserFTP = config_.GetStr("FtpUser");
    v.EdHasloFTP = Decrypted(config_, "FtpHaslo");
    v.EdFolderFTP = config_.GetStr("FtpFolder");
    const int timeout = config_.GetInt("FtpTimeout");
    v.EdTimeout = std::to_string(timeout < 0 ? 0 : timeout);
    v.EdPortFTP = config_.GetStr("FtpPort");
    v.CbTrybPasywny = IsFlagOn(config_, "FtpTrybPasywny");
    v.CbSzyfrowanieTls = IsFlagOn(config_, "FtpSzyfrowanieTls");
    v.EdEksport = config_.GetStr("KatalogEksp");
    const int transferKind = config_.GetInt("CzySFtp");
    if (transferKind == 1 || transferKind == 2) {
        v.CzySFtp = transferKind;
    }
    v.EdHasloPriv = Decrypted(config_, "sFtpHaslo");
    v.CbZip = IsFlagOn(config_, "Archiwizacja");
    v.Ed7Zip = config_.GetStr("Katalog7Zip");
    v.CbUsunPlik = IsFlagOn(config_, "UsunPlikiPoEksporcie");
    const int frequency = config_.GetInt("CzestoscWysylki");
    if (frequency >= 0 && frequency <= 2) {
        v.CzestoscWysylki = frequency;
    }
    v.CbTydzien = ItemIndexOf(config_.GetInt("DzienTygodnia"), 7);
    v.CbMiesiac = ItemIndexOf(config_.GetInt("DzienMiesiaca"), 31);
}

// A refused configuration file, or passwords that cannot be read, are said at once.
void TSetupFormModel::TellUnusableFiles() {
    unreadPasswords_.clear();
    if (!config_.Refusal().empty()) {
        view_.Message(config_.NotReadReason(true) +
                          ".\n\nOkno pokazuje wartości domyślne; zapisanie konfiguracji nie jest "
                          "możliwe, dopóki w miejscu pliku nie będzie zwykłego pliku.",
                      "Uwaga", kMsgBoxWarning);
        return;
    }
    std::string text;
    for (const std::string_view key : kSecretKeys) {
        if (const auto problem = StoredPasswordProblem(config_, std::string(key))) {
            unreadPasswords_[std::string(key)] = *problem;
            WriteLog(SEVERE, *problem);
            text += *problem + "\n";
        }
    }
    if (!text.empty()) {
        view_.Message(
            text +
                "\nPuste pole takiego hasła zachowuje zapisaną wartość; test połączenia i "
                "eksport nie wyślą pustego hasła zamiast niej.",
            "Uwaga", kMsgBoxWarning);
    }
}

void TSetupFormModel::LoadFirstDay() {
    TDateTime firstDay = 0;
    if (CompactTextToDate(config_.GetStr("WysylajDaneOdNowegoDnia"), firstDay)) {
        values_.DtOdDnia = TdtTools::Date(firstDay);
        return;
    }
    const std::string older = config_.GetStr("WysylajDaneOdDnia");
    if (older.empty()) {
        values_.DtOdDnia = TdtTools::Date(TdtTools::Now()) - 10;
        return;
    }
    try {
        values_.DtOdDnia = TdtTools::Date(TdtTools::FromString(older, TdtTools::FormDate));
    } catch (const std::exception&) {
        WriteLog(SEVERE, "Nie udało się sparsować daty od której wysyłać dokumenty: " + older);
    }
}

TSetupFormEnabling TSetupFormModel::Enabling() const {
    TSetupFormEnabling enabling;
    enabling.HasloKlPr = values_.CzySFtp == 1;
    enabling.SzyfrowanieTls = values_.CzySFtp != 1 && values_.CzySFtp != 2;
    enabling.LogLimits = values_.CbOgraniczPlikiLog;
    return enabling;
}

void TSetupFormModel::UpdateTransferControls() {
    if (values_.CbDomyslnyPortFTP) {
        CbDomyslnyPortFTPClick();
    }
}

void TSetupFormModel::CbDomyslnyPortFTPClick() {
    const bool ssh = values_.CzySFtp == 1 || values_.CzySFtp == 2;
    values_.EdPortFTP = ssh ? "22" : "21";
}

void TSetupFormModel::MEdStartButtonClick(TArrow arrow) {
    int value = NumberOr(values_.MEdStart, 1);
    if (arrow == TArrow::Down) {
        if (value > 0) {
            --value;
        }
    } else if (value < 999) {
        ++value;
    }
    values_.MEdStart = std::to_string(value);
}

void TSetupFormModel::MEdIlePlikowLoguButtonClick(TArrow arrow) {
    int value = NumberOr(values_.MEdIlePlikowLogu, 1);
    if (arrow == TArrow::Down) {
        if (value > 2) {
            --value;
        }
    } else if (value < 99999) {
        ++value;
    }
    values_.MEdIlePlikowLogu = value == 0 ? std::string() : std::to_string(value);
}

void TSetupFormModel::MEdRozmiarPlikowLoguButtonClick(TArrow arrow) {
    int value = NumberOr(values_.MEdRozmiarPlikowLogu, 1);
    if (arrow == TArrow::Down) {
        if (value > 2) {
            --value;
        }
    } else if (value < 99999) {
        ++value;
    }
    values_.MEdRozmiarPlikowLogu = std::to_string(value);
}

void TSetupFormModel::MEdStartAcceptText(const std::string& text) {
    int value = 0;
    if (ParseWholeNumber(text, value)) {
        values_.MEdStart = std::to_string(value < 1 ? 1 : value);
    } else {
        values_.MEdStart = text;
    }
}

void TSetupFormModel::MEdIlePlikowLoguAcceptText(const std::string& text) {
    int value = 0;
    if (ParseWholeNumber(text, value)) {
        values_.MEdIlePlikowLogu = std::to_string(std::clamp(value, 2, 99999));
    } else {
        values_.MEdIlePlikowLogu = text;
    }
}

void TSetupFormModel::MEdRozmiarPlikowLoguAcceptText(const std::string& text) {
    int value = 0;
    if (ParseWholeNumber(text, value)) {
        if (value < 2) {
            value = 1;
        } else if (value > 99999) {
            value = 99999;
        }
        values_.MEdRozmiarPlikowLogu = std::to_string(value);
    } else {
        values_.MEdRozmiarPlikowLogu = text;
    }
}

std::string TSetupFormModel::CheckConfiguration() const {
    TConfigurationChoices choices;
    choices.KatalogEksp = values_.EdEksport;
    choices.ConnectionChosen = values_.CbBaza >= 0;
    choices.Uzytkownik = values_.EdUzytkownik;
    choices.FtpTimeout = values_.EdTimeout;
    choices.Archiwizacja = values_.CbZip;
    choices.Katalog7Zip = values_.Ed7Zip;
    return ConfigurationErrors(choices);
}

bool TSetupFormModel::SaveConfiguration() {
    // Saving would put the window's values in place of what the refused file holds.
    if (!config_.Refusal().empty()) {
        const std::string text = "Nie zapisano konfiguracji: " + config_.NotReadReason();
        WriteLog(WARNING, text);
        view_.Message(text, "Błędna konfuguracja", kMsgBoxWarning);
        return false;
    }
    const std::string errors = CheckConfiguration();
    if (!errors.empty()) {
        WriteLog(WARNING, errors);
        view_.Message(errors, "Błędna konfuguracja", kMsgBoxInformation);
        return false;
    }
    try {
        StoreControls();
    } catch (const EMException& error) {
        // A new password needs the key file.
        const std::string text = std::string("Nie zapisano konfiguracji: ") + error.what();
        WriteLog(WARNING, text);
        view_.Message(text, "Błędna konfuguracja", kMsgBoxWarning);
        return false;
    }
    if (const auto problem = config_.FirstValueProblem()) {
        WriteLog(WARNING, *problem);
        view_.Message(*problem, "Błędna konfuguracja", kMsgBoxInformation);
        return false;
    }
    config_.Write();
    return true;
}

void TSetupFormModel::ZapiszClick() {
    if (SaveConfiguration()) {
        WriteLog(INFO, "Zapisano konfigurację usługi");
    }
    FlushLog();
}

void TSetupFormModel::EndFolderWithSlash() {
    if (!values_.EdFolderFTP.ends_with('/')) {
        values_.EdFolderFTP += '/';
    }
}

void TSetupFormModel::StoreControls() {
    const TSetupFormValues& v = values_;
    config_.NazwaPolaczenia = v.CbBaza >= 0 && v.CbBaza < static_cast<int>(v.CbBazaItems.size())
                                  ? v.CbBazaItems[v.CbBaza]
                                  : std::string();
    config_.Uzytkownik = v.EdUzytkownik;
    StorePassword("HasloUzytkownika", v.EdHasloUzytkownika);
    config_.LogLevel = v.CbPoziomLogowania;
    config_.Set("IleMinutOczekiwaniaPrzedStartem", v.MEdStart);
    config_.Set("IlePlikowLogu", v.MEdIlePlikowLogu);
    config_.Set("RozmiarPlikowLogu", v.MEdRozmiarPlikowLogu);
    config_.Set("OgraniczPlikiLogow", Flag(v.CbOgraniczPlikiLog));
    config_.Set("CoIleSekundWymianaDanych", v.MEdPrzerwy);
    config_.Set("FtpHost", v.EdHostFTP);
    config_.Set("FtpUser", v.EdUserFTP);
    StorePassword("FtpHaslo", v.EdHasloFTP);
    EndFolderWithSlash();
    config_.Set("FtpFolder", v.EdFolderFTP);
    config_.Set("FtpTimeout", v.EdTimeout);
    config_.Set("FtpPort", v.EdPortFTP);
    config_.Set("FtpTrybPasywny", Flag(v.CbTrybPasywny));
    config_.Set("FtpSzyfrowanieTls", Flag(v.CbSzyfrowanieTls));
    config_.Set("KatalogEksp", v.EdEksport);
    config_.Set("CzySFtp", std::to_string(v.CzySFtp == 1 || v.CzySFtp == 2 ? v.CzySFtp : 0));
    StorePassword("sFtpHaslo", v.EdHasloPriv);
    config_.Set("Archiwizacja", Flag(v.CbZip));
    config_.Set("Katalog7Zip", v.Ed7Zip);
    config_.Set("UsunPlikiPoEksporcie", Flag(v.CbUsunPlik));
    config_.Set(
        "CzestoscWysylki",
        std::to_string(v.CzestoscWysylki == 1 || v.CzestoscWysylki == 2 ? v.CzestoscWysylki : 0));
    config_.Set("DzienTygodnia", std::to_string(v.CbTydzien + 1));
    config_.Set("DzienMiesiaca", std::to_string(v.CbMiesiac + 1));
    SetFirstDayToSend(config_, v.DtOdDnia);
}

void TSetupFormModel::StorePassword(const std::string& key, const std::string& field) {
    if (field.empty() && unreadPasswords_.contains(key)) {
        return;
    }
    config_.Set(key, Encrypted(field));
    unreadPasswords_.erase(key);
}

void TSetupFormModel::Exit() {
    WriteLog(INFO, "Zakończono konfigurację.");
    FlushLog();
}

void TSetupFormModel::FTPTestClick() {
    EndFolderWithSlash();
    const TSetupFormValues& v = values_;
    const TTransferKind kind = TransferKindOf(v.CzySFtp);
    // The stored password that the empty field stands for cannot be read: no login without it.
    const std::string& password = kind == TTransferKind::SftpKey ? v.EdHasloPriv : v.EdHasloFTP;
    const auto unread = unreadPasswords_.find(TransferPasswordKey(v.CzySFtp));
    if (password.empty() && unread != unreadPasswords_.end()) {
        WriteLog(SEVERE, "Nie wykonano testu połączenia: " + unread->second);
        FlushLog();
        view_.Message("Nie wykonano testu połączenia: " + unread->second, "Test połączenia",
                      kMsgBoxWarning);
        return;
    }
    const TFtpSettings settings =
        ConnectionTestSettings(kind, v.EdHostFTP, v.EdUserFTP, v.EdHasloFTP, v.EdPortFTP,
                               v.CbTrybPasywny, v.CbSzyfrowanieTls, v.EdFolderFTP, v.EdTimeout);
    const TConnectionTestOutcome outcome =
        TestServerConnection(kind, settings, v.EdHasloPriv, log_.get());
    FlushLog();
    view_.Message(outcome.Text, outcome.Title, outcome.Flags);
}

void TSetupFormModel::SBEksportChosen(const std::optional<std::string>& folder) {
    if (folder) {
        values_.EdEksport = *folder;
    }
}

void TSetupFormModel::Sb7ZipChosen(const std::optional<std::string>& folder) {
    if (!folder) {
        return;
    }
    if (!ArchiverExistsIn(*folder)) {
        view_.Message(std::string("We wskazanym katalogu nie znaleziono pliku ") +
                          kArchiverFileName + ". Proszę wskazać poprawny katalog.",
                      "Brak pliku", kMsgBoxWarning);
    }
    values_.Ed7Zip = *folder;
}
