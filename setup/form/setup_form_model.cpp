/*
 * Keeps the setup window's values and the service configuration in step. FormShow opens the log,
 * reads the instance's configuration file and loads it into the values; operator events change the
 * values; SaveConfiguration validates them, stores them into config_ and writes the file.
 * Passwords are kept enciphered in the configuration and deciphered for the window, and stored
 * passwords that cannot be read are remembered so that an empty field keeps them. Helpers compare
 * connection names case-insensitively over UTF-8 and map 1-based stored day numbers to list
 * indexes. FormShow creates the log and fills config_ and values_, which the other members then
 * read and change.
 */
#include "setup/form/setup_form_model.h"

#include <algorithm>

#include "config/compact_date.h"
#include "config/config_check.h"
#include "config/config_schema.h"
#include "config/file_checks.h"
#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "platform/utf8.h"
#include "setup/form/connection_list.h"
#include "setup/form/instance_name.h"
#include "transfer/connection_test.h"

namespace {

// Booleans go into the configuration as "1" or "0".
std::string Flag(bool on) {
    return on ? "1" : "0";
}

// Index of the list item that the stored value (1-based) selects; -1 when out of range.
int ItemIndexOf(int value, int count) {
    // Example: a stored 3 with 7 items gives index 2; 0 or a negative value gives 0; and 8 gives
    // -1.
    const int index = std::max(value - 1, 0);
    return index < count ? index : -1;
}

// The next code point of UTF-8 text; a stray byte stands for itself.
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
    // Stepping at least one byte keeps a caller's loop from stalling on bytes that do not decode.
    const TUtf8Char next = DecodeUtf8(text, at);
    at += next.Length == 0 ? 1 : next.Length;
    return next.CodePoint;
}

// The small letter of a Latin (Polish letters included) or Cyrillic capital.
char32_t SmallLetter(char32_t c) {
    // Basic Latin capitals, the Latin-1 capitals (except 0xD7) and the main Cyrillic capitals lie
    // 0x20 below their small letters. The Cyrillic capitals from 0x400 to 0x40F lie 0x50 below
    // theirs.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    // In Latin Extended-A, capitals and small letters alternate, and the ranges split where the
    // pairing changes from even-odd to odd-even. For example, Ą 0x104 gives 0x105 and Ł 0x141
    // gives 0x142.
    const bool evenCapital = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenCapital && c % 2 == 0) || (oddCapital && c % 2 == 1)) {
        return c + 1;
    }
    // 0x178 is the one capital here whose small letter lies in Latin-1, at 0xFF.
    return c == 0x178 ? 0xFF : c;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    // Both texts advance one code point per step, so texts of different byte lengths can still
    // match. The final check rejects a text that is only a prefix of the other.
    while (i < a.size() && j < b.size()) {
        if (SmallLetter(NextCodePoint(a, i)) != SmallLetter(NextCodePoint(b, j))) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

std::string Decrypted(const std::string& enciphered) {
    return DecryptPassword(enciphered, kPasswordKeyText1, kPasswordKeyText2);
}

std::string Key(std::string_view key) {
    return std::string(key);
}

// The number editors take their arrow steps and typing limits from the key's schema entry.
const TEditorLimits& EditorOf(std::string_view key) {
    return KeySchema(key).Editor;
}

std::string Encrypted(const std::string& password) {
    return EncryptPassword(password, kPasswordKeyText1, kPasswordKeyText2);
}

}  // namespace

TSetupFormModel::TSetupFormModel(TSetupFormView& view) : view_(view) {}
TSetupFormModel::~TSetupFormModel() = default;

// An empty name or an empty list gives no selection (-1). A name not found among the items selects
// item 0 rather than none. Items are trimmed before comparing, but the stored name is not.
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
    // Takes the name as it stands, without the IsSafeInstanceName check.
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
    // Each call builds a new log, replacing any earlier one, before the first WriteLog below.
    log_ = std::make_unique<TSrvLog>();
    log_->SetConfigMode(true);
    OpenServiceLog(*log_, instanceName_);
    // A line of 59 dashes marks the start of a configuration session in the service log.
    WriteLog(INFO, std::string(59, '-'));
    WriteLog(INFO, "Uruchomiono konfigurację usługi w wersji:" + MExeVer.FileVersion());

    // The list is filled before LoadControls, which looks up the stored connection in it; CbBaza
    // is -1 until then.
    values_.CbBazaItems = BackOfficeConnectionNames();
    values_.CbBaza = -1;

    config_.SetServiceDefaults();
    config_.SetFileName(ConfigFileName(instanceName_));
    config_.Read(log_.get());

    LoadControls();
    TellUnusableFiles();
    // The manual export period defaults to the two days before today: DtOd is today minus 2 and
    // DtDo is today minus 1.
    const TDateTime today = TdtTools::Date(TdtTools::Now());
    values_.DtOd = today - 2;
    values_.DtDo = today - 1;
    LoadFirstDay();
    // Runs after LoadControls, because the port rule reads the CzySFtp it set.
    UpdateTransferControls();
}

void TSetupFormModel::LoadControls() {
    const TInstanceSettings s = ReadInstanceSettings(config_);
    TSetupFormValues& v = values_;
    v.CbBaza = ConnectionItemOf(v.CbBazaItems, s.Connection);
    v.EdUzytkownik = s.User;
    v.EdHasloUzytkownika = Decrypted(s.EncipheredUserPassword);
    // The log level is held to list indexes 0 to 4; for example, a stored 7 shows as 4.
    v.CbPoziomLogowania = std::clamp(s.LogLevel, 0, 4);

    v.MEdStart = s.StartDelayMinutes.Text;
    v.CbOgraniczPlikiLog = s.LimitLogFiles;
    v.MEdIlePlikowLogu = s.LogFileCount.Text;
    v.MEdRozmiarPlikowLogu = s.LogFileMegabytes.Text;
    v.MEdPrzerwy = s.PassIntervalSeconds.Text;
    v.EdHostFTP = s.Server.Host;
    v.EdUserFTP = s.Server.User;
    v.EdHasloFTP = Decrypted(s.Server.EncipheredPassword);
    v.EdFolderFTP = s.Server.Folder;
    const int timeout = s.Server.Timeout.Value;
    // A negative stored timeout shows as 0.
    v.EdTimeout = std::to_string(timeout < 0 ? 0 : timeout);
    v.EdPortFTP = s.Server.Port.Text;
    v.CbTrybPasywny = s.Server.Passive;
    v.CbSzyfrowanieTls = s.Server.TlsRequired;
    v.EdEksport = s.ExportFolder;
    const int transferKind = s.Server.TransferKind.Value;
    // Only kinds 1 and 2 are taken. Any other stored kind leaves CzySFtp as it was, and ShowOne
    // then shows it on the 0 button if no button matches.
    if (transferKind == 1 || transferKind == 2) {
        v.CzySFtp = transferKind;
    }
    v.EdHasloPriv = Decrypted(s.Server.EncipheredKeyPassword);
    v.CbZip = s.Pack;
    v.Ed7Zip = s.SevenZipFolder;
    v.CbUsunPlik = s.DeleteAfterSend;
    const int frequency = s.Frequency.Value;
    // Frequencies outside 0 to 2 leave the field unchanged.
    if (frequency >= 0 && frequency <= 2) {
        v.CzestoscWysylki = frequency;
    }
    // Stored day numbers are 1-based: weekday 1 to 7 and month day 1 to 31 become indexes 0 to 6
    // and 0 to 30.
    v.CbTydzien = ItemIndexOf(s.Weekday.Value, 7);
    v.CbMiesiac = ItemIndexOf(s.MonthDay.Value, 31);
}

// A refused configuration file, or passwords that cannot be read, are said at once.
void TSetupFormModel::TellUnusableFiles() {
    // The map is rebuilt on each call, so it only names passwords of the file just read.
    unreadPasswords_.clear();
    // With a refused file, no password is examined and the map stays empty.
    if (!config_.Refusal().empty()) {
        view_.Message(config_.NotReadReason(true) +
                          ".\n\nOkno pokazuje wartości domyślne; zapisanie konfiguracji nie jest "
                          "możliwe, dopóki w miejscu pliku nie będzie zwykłego pliku.",
                      "Uwaga", kMsgBoxWarning);
        return;
    }
    std::string text;
    // Each unreadable secret is logged and collected, so the operator sees them all in one
    // message.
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
    const TInstanceSettings settings = ReadInstanceSettings(config_);
    TDateTime firstDay = 0;
    // The compact form wins. The older text form is read only when the compact one does not parse,
    // and with neither, the first day is ten days before today.
    if (CompactTextToDate(settings.FirstDayCompact, firstDay)) {
        values_.DtOdDnia = TdtTools::Date(firstDay);
        return;
    }
    const std::string& older = settings.FirstDay;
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

// The key password is enabled only for kind 1. TLS is enabled only when the kind is neither 1 nor
// 2. The log limits follow the limit check box.
TSetupFormEnabling TSetupFormModel::Enabling() const {
    TSetupFormEnabling enabling;
    enabling.HasloKlPr = values_.CzySFtp == 1;
    enabling.SzyfrowanieTls = values_.CzySFtp != 1 && values_.CzySFtp != 2;
    enabling.LogLimits = values_.CbOgraniczPlikiLog;
    return enabling;
}

void TSetupFormModel::UpdateTransferControls() {
    // Only a checked default-port box brings the port into line with the transfer kind.
    if (values_.CbDomyslnyPortFTP) {
        CbDomyslnyPortFTPClick();
    }
}

void TSetupFormModel::CbDomyslnyPortFTPClick() {
    const bool ssh = values_.CzySFtp == 1 || values_.CzySFtp == 2;
    // Kinds 1 and 2 get port 22; any other kind gets 21.
    values_.EdPortFTP = ssh ? "22" : "21";
}

// Each arrow handler replaces the editor's text with what the schema's limits allow after one step
// up or down.
void TSetupFormModel::MEdStartButtonClick(TArrow arrow) {
    values_.MEdStart = EditorAfterArrow(EditorOf(ConfigKey::IleMinutOczekiwaniaPrzedStartem),
                                        values_.MEdStart, arrow == TArrow::Up);
}

void TSetupFormModel::MEdIlePlikowLoguButtonClick(TArrow arrow) {
    values_.MEdIlePlikowLogu = EditorAfterArrow(EditorOf(ConfigKey::IlePlikowLogu),
                                                values_.MEdIlePlikowLogu, arrow == TArrow::Up);
}

void TSetupFormModel::MEdRozmiarPlikowLoguButtonClick(TArrow arrow) {
    values_.MEdRozmiarPlikowLogu = EditorAfterArrow(
        EditorOf(ConfigKey::RozmiarPlikowLogu), values_.MEdRozmiarPlikowLogu, arrow == TArrow::Up);
}

// Typed text goes through the same schema limits as the arrows before it becomes the field's
// value.
void TSetupFormModel::MEdStartAcceptText(const std::string& text) {
    values_.MEdStart =
        EditorAfterTyping(EditorOf(ConfigKey::IleMinutOczekiwaniaPrzedStartem), text);
}

void TSetupFormModel::MEdIlePlikowLoguAcceptText(const std::string& text) {
    values_.MEdIlePlikowLogu = EditorAfterTyping(EditorOf(ConfigKey::IlePlikowLogu), text);
}

void TSetupFormModel::MEdRozmiarPlikowLoguAcceptText(const std::string& text) {
    values_.MEdRozmiarPlikowLogu = EditorAfterTyping(EditorOf(ConfigKey::RozmiarPlikowLogu), text);
}

// Only these six choices are checked here. The values stored into config_ are examined later by
// FirstValueProblem in SaveConfiguration.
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

// Checks run in this order: a refused file, choice errors, storing (which can throw), then the
// first problem among the values now in config_. The file is written only when all of them pass,
// and a failure after StoreControls leaves config_ holding the window's values unwritten.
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
    // The log is flushed whether or not the save succeeded.
    if (SaveConfiguration()) {
        WriteLog(INFO, "Zapisano konfigurację usługi");
    }
    FlushLog();
}

void TSetupFormModel::EndFolderWithSlash() {
    // An empty folder becomes "/". The change lands in values_, so the window shows it once the
    // values are shown again.
    if (!values_.EdFolderFTP.ends_with('/')) {
        values_.EdFolderFTP += '/';
    }
}

void TSetupFormModel::StoreControls() {
    const TSetupFormValues& v = values_;
    // An index outside the items, -1 included, stores an empty connection name.
    config_.NazwaPolaczenia = v.CbBaza >= 0 && v.CbBaza < static_cast<int>(v.CbBazaItems.size())
                                  ? v.CbBazaItems[v.CbBaza]
                                  : std::string();
    config_.Uzytkownik = v.EdUzytkownik;
    StorePassword(Key(ConfigKey::HasloUzytkownika), v.EdHasloUzytkownika);
    config_.LogLevel = v.CbPoziomLogowania;
    config_.Set(ConfigKey::IleMinutOczekiwaniaPrzedStartem, v.MEdStart);
    config_.Set(ConfigKey::IlePlikowLogu, v.MEdIlePlikowLogu);
    config_.Set(ConfigKey::RozmiarPlikowLogu, v.MEdRozmiarPlikowLogu);
    config_.Set(ConfigKey::OgraniczPlikiLogow, Flag(v.CbOgraniczPlikiLog));
    config_.Set(ConfigKey::CoIleSekundWymianaDanych, v.MEdPrzerwy);
    config_.Set(ConfigKey::FtpHost, v.EdHostFTP);
    config_.Set(ConfigKey::FtpUser, v.EdUserFTP);
    StorePassword(Key(ConfigKey::FtpHaslo), v.EdHasloFTP);
    EndFolderWithSlash();
    config_.Set(ConfigKey::FtpFolder, v.EdFolderFTP);
    config_.Set(ConfigKey::FtpTimeout, v.EdTimeout);
    config_.Set(ConfigKey::FtpPort, v.EdPortFTP);
    config_.Set(ConfigKey::FtpTrybPasywny, Flag(v.CbTrybPasywny));
    config_.Set(ConfigKey::FtpSzyfrowanieTls, Flag(v.CbSzyfrowanieTls));
    config_.Set(ConfigKey::KatalogEksp, v.EdEksport);
    // A transfer kind or frequency outside 1 to 2 is saved as 0, the value the 0 radio button
    // stands for.
    config_.Set(ConfigKey::CzySFtp,
                std::to_string(v.CzySFtp == 1 || v.CzySFtp == 2 ? v.CzySFtp : 0));
    StorePassword(Key(ConfigKey::sFtpHaslo), v.EdHasloPriv);
    config_.Set(ConfigKey::Archiwizacja, Flag(v.CbZip));
    config_.Set(ConfigKey::Katalog7Zip, v.Ed7Zip);
    config_.Set(ConfigKey::UsunPlikiPoEksporcie, Flag(v.CbUsunPlik));
    config_.Set(
        ConfigKey::CzestoscWysylki,
        std::to_string(v.CzestoscWysylki == 1 || v.CzestoscWysylki == 2 ? v.CzestoscWysylki : 0));
    // Indexes go back to 1-based day numbers, so an index of -1 saves as 0.
    config_.Set(ConfigKey::DzienTygodnia, std::to_string(v.CbTydzien + 1));
    config_.Set(ConfigKey::DzienMiesiaca, std::to_string(v.CbMiesiac + 1));
    SetFirstDayToSend(config_, v.DtOdDnia);
}

void TSetupFormModel::StorePassword(const std::string& key, const std::string& field) {
    // An empty field whose stored password could not be read keeps the stored value. Any other
    // field, empty ones included, is enciphered and saved, and its key leaves the unread map.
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
    // Kind SftpKey is checked against the key password field; other kinds are checked against the
    // FTP password field.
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
    // The flush comes before the result box, so the test's log entries reach the file while the
    // box waits.
    FlushLog();
    view_.Message(outcome.Text, outcome.Title, outcome.Flags);
}

void TSetupFormModel::SBEksportChosen(const std::optional<std::string>& folder) {
    if (folder) {
        values_.EdEksport = *folder;
    }
}

void TSetupFormModel::Sb7ZipChosen(const std::optional<std::string>& folder) {
    // A cancelled choice changes nothing.
    if (!folder) {
        return;
    }
    // A folder without the archiver is still taken after the warning.
    if (!ArchiverExistsIn(*folder)) {
        view_.Message(std::string("We wskazanym katalogu nie znaleziono pliku ") +
                          kArchiverFileName + ". Proszę wskazać poprawny katalog.",
                      "Brak pliku", kMsgBoxWarning);
    }
    values_.Ed7Zip = *folder;
}
