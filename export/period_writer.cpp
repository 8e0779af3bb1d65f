// The period writer: the export files of one period, their names, the info file and the
// data file, and making them ready to wait for Konfig (renamed, or packed with 7-Zip).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "backoffice/business.h"
#include "config/instance_settings.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "export/eksporter.h"
#include "export/export_steps.h"
#include "export/period_writer.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/konwersja.h"
#include "platform/text_file.h"
#include "platform/utf8_path.h"

namespace {

// Lines go to the file in batches of about this size, each batch with one write.
constexpr std::size_t kBatchBytes = 1 << 20;

// Export files may be read by the operator's group, never by others.
constexpr unsigned kExportFileMode = 0640;

// TDateTime counts days here, so one millisecond is one 86,400,000th of a day; PrepareFiles adds
// it to the stamp each time a name is already taken.
constexpr TDateTime kOneMillisecond = 1.0 / 86'400'000.0;

constexpr int kFileErrorCode = 20;

// Zero-padded fixed-width fields: a four-digit year, then month and day, each joined by a dash,
// then hour, minute, second and three millisecond digits run together. With every stamp the same
// length, names sort in time order.
std::string StampText(TDateTime value) {
    const TDateTimeParts p = TdtTools::Decode(value);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u-%02u%02u%02u%03u",
                  static_cast<unsigned>(p.Year), static_cast<unsigned>(p.Month),
                  static_cast<unsigned>(p.Day), static_cast<unsigned>(p.Hour),
                  static_cast<unsigned>(p.Minute), static_cast<unsigned>(p.Second),
                  static_cast<unsigned>(p.Millisecond));
    return buffer;
}

// Whether any entry of the directory has a name starting with `prefix`.
bool AnyNameStartsWith(const std::string& directory, const std::string& prefix) {
    // A folder that cannot be listed counts as having no match. CreateNew still refuses a name
    // that exists.
    std::vector<std::string> names;
    if (!ListFolder(directory, names)) {
        return false;
    }
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        // A name shorter than the prefix compares unequal, so it never matches.
        return name.compare(0, prefix.size(), prefix) == 0;
    });
}

// Used on cleanup paths (the destructor, a failed creation), where an error on close must not
// replace the error being handled.
void CloseQuietly(TMFile& file) noexcept {
    try {
        file.Close();
    } catch (const std::exception&) {
        // The file is closed anyway; it is about to be removed.
    }
}

// The data lines converted as the export files are written, in place.
void ConvertLine(std::string& batch, std::size_t lineStart) {
    // Only the bytes from lineStart to the end are converted. The earlier lines of the batch are
    // already UTF-8 and would be garbled by a second conversion.
    TTarvaKonwersja::KonwertujPLString(batch, lineStart, TTarvaKonwersja::kKodowanieWewnetrzne,
                                       TTarvaKonwersja::kKodowanieUtf8);
}

}  // namespace

TPeriodFiles::~TPeriodFiles() {
    // There is nothing to remove when the files were never created. Once FinishFiles succeeded,
    // the files no longer carry their writing-stage names.
    if (!Created || Finished) {
        return;
    }
    // Under their names of the writing stage; renamed ones are no longer there.
    for (TMFile* file : {&Data, &Info}) {
        // Each file is closed before it is removed.
        CloseQuietly(*file);
        RemoveFile(file->GetPath().c_str());
    }
}

TPeriodWriter::TPeriodWriter(const TExportStage& stage) : TExportStage(stage) {}

TPeriodWriter::~TPeriodWriter() = default;

void TPeriodWriter::PeriodBegins(TDateTime serverTime) {
    // Only the first time after Discard is kept. Later calls do not move the stamp, so both files
    // of a period share one stamp.
    if (!fileStampTime) {
        fileStampTime = serverTime;
    }
}

void TPeriodWriter::PrepareFiles(TMFile& dataFile, TMFile& infoFile) {
    Log(FINE, "Przygotowuję plik do zapisu danych");
    const std::string directory = ExportDirectory();
    // A stamp already used in the directory would mix two sets of files: take the next
    // free millisecond. The files are created only where no name exists, so a name taken
    // in the meantime (or a planted link) moves on to the next stamp as well.
    TDateTime now = fileStampTime ? *fileStampTime : Database().PobierzCzasSerwera();
    for (;; now += kOneMillisecond) {
        const std::string stamp = StampText(now);
        // The dot after the stamp makes a file of any kind or stage with this exact stamp block
        // it. For example, an existing "<stamp>.x" sends the loop to stamp + 1 ms.
        if (AnyNameStartsWith(directory, stamp + ".")) {
            continue;
        }
        const TPeriodFileSet set(directory, stamp);
        dataFile.SetReadOnly(false);
        dataFile.SetPath(set.Path(TFileKind::Data, TFileStage::Written));
        // CreateNew fails when the name exists, and the loop then tries the next stamp.
        if (!dataFile.CreateNew(kExportFileMode)) {
            continue;
        }
        infoFile.SetReadOnly(false);
        infoFile.SetPath(set.Path(TFileKind::Info, TFileStage::Written));
        bool created = false;
        // If creating the info file throws, the data file just created is closed and removed
        // before the rethrow, so no half set stays in the folder.
        try {
            created = infoFile.CreateNew(kExportFileMode);
        } catch (...) {
            CloseQuietly(dataFile);
            RemoveFile(dataFile.GetPath().c_str());
            throw;
        }
        if (created) {
            break;
        }
        // The info name was taken: the data file is dropped and both are retried under the next
        // stamp, so the pair always shares a stamp.
        CloseQuietly(dataFile);
        RemoveFile(dataFile.GetPath().c_str());
    }
    Log(FINEST, "Pliki: " + dataFile.GetPath() + " i " + infoFile.GetPath() +
                    " przygotowane do zapisu danych");
}

void TPeriodWriter::Take(const TPozycjaEksportu& record) {
    try {
        if (!files) {
            auto prepared = std::make_unique<TPeriodFiles>();
            PrepareFiles(prepared->Data, prepared->Info);
            // Created is set only after PrepareFiles returned, and files only after that. A
            // throwing PrepareFiles therefore leaves the destructor nothing to remove.
            prepared->Created = true;
            files = std::move(prepared);
            batch.clear();
            // A batch is written only once it reaches kBatchBytes, so the last line may push it
            // past that size. The extra room covers this.
            batch.reserve(kBatchBytes + 4096);
            batch += TTarvaKonwersja::KonwertujPLString(kDataFileHeader,
                                                        TTarvaKonwersja::kKodowanieWewnetrzne,
                                                        TTarvaKonwersja::kKodowanieUtf8);
            batch += "\r\n";
        }
        const std::size_t lineStart = batch.size();
        // The line is appended in the internal encoding, then converted in place from where it
        // starts.
        AppendDataLine(batch, record);
        ConvertLine(batch, lineStart);
        batch += "\r\n";
        // With all false, nothing is written until the batch holds at least kBatchBytes.
        WriteBatch(files->Data, false);
    } catch (const std::exception& error) {
        // Every std::exception is logged here and becomes TSinkFailed, which ends the read as
        // TRowSink requires.
        LogException(&error, "Problem podczas zapisu danych do pliku.");
        throw TSinkFailed{};
    }
}

void TPeriodWriter::WriteBatch(TMFile& file, bool all) {
    // For example, 800 KB waiting: with all false nothing is written; with all true it is written
    // in one Write.
    if (batch.empty() || (!all && batch.size() < kBatchBytes)) {
        return;
    }
    file.Write(batch);
    batch.clear();
}

void TPeriodWriter::WriteData(TMFile& dataFile, TMFile& infoFile) {
    // The data lines still waiting go out first, so the data file is complete before the info file
    // is written.
    WriteBatch(dataFile, true);
    const auto convert = [](const std::string& line) {
        return TTarvaKonwersja::KonwertujPLString(line, TTarvaKonwersja::kKodowanieWewnetrzne,
                                                  TTarvaKonwersja::kKodowanieUtf8);
    };
    infoFile.WriteLine(convert(kInfoFileHeader), "\r\n");
    try {
        TDmTarvaListaKas registers(nullptr, wykazy, 4, nullptr, nullptr, nullptr);
        TKMQuery query;
        Database().PowiazQuery(query);
        // Each open is read once, front to back.
        query.SetForwardOnly(true);
        registers.WczytajZBazy();
        for (int i = 0; i < registers.GetIlosc(); ++i) {
            registers.SetPozycja(i);
            const std::int64_t id = registers.GetId();
            // The statement and its one parameter are set again for each register id.
            query.GetSQL() =
                "select K.Nazwa, K.Numer, (select top 1 M.Nazwa from Magazyn M where M.MagId = "
                "K.MagId) as Magazyn from Kasa K where K.KasaId = ?";
            query.GetParams() = {TMParam::Integer(id)};
            query.Open();
            // A register id with no row in Kasa gets no info line.
            if (!query.Eof()) {
                const auto parameter = [this](int number) {
                    return wykazy->Parametr(number, true).GetAsString();
                };
                // The shop fields come from wykazy parameters and are the same on every register's
                // line; only the number, name and store change.
                TShopInfo shop;
                shop.ShopName = parameter(551) + " " + parameter(552);
                shop.StreetNumber = parameter(553);
                shop.City = parameter(555);
                shop.ZipCode = parameter(554);
                shop.TaxId = parameter(563);
                shop.Email = parameter(556);
                shop.Phone = parameter(557);
                shop.ShopId = Database().GetIdentyfikatorSklepu();
                infoFile.WriteLine(
                    convert(InfoLine(shop, query.FieldByName("Numer")->GetAsLargeInt(),
                                     query.FieldByName("Nazwa")->GetAsString(),
                                     query.FieldByName("Magazyn")->GetAsString())),
                    "\r\n");
            }
            query.Close();
        }
    } catch (const std::exception& error) {
        // Logged and rethrown, so Save logs the failure as well and returns false.
        LogException(&error, "Problem z odczytem danych kas ");
        throw;
    } catch (...) {
        LogException(nullptr, "Problem z odczytem danych kas. ");
        throw;
    }
}

bool TPeriodWriter::Save(TDateTime periodEnd) {
    if (!files) {
        // No files means the period had no line, so there is nothing to write and the period
        // counts as saved.
        return true;
    }
    try {
        WriteData(files->Data, files->Info);
        // The step is recorded only after the data file and info file are fully written.
        ExportStepReached(kStepWritten);
        // If FinishFiles throws, Finished stays false, so Discard (through the destructor) removes
        // the written files.
        files->Finished = FinishFiles(*files, periodEnd);
    } catch (const std::exception& error) {
        LogException(&error, "Problem podczas zapisu danych do pliku.");
    } catch (...) {
        LogException(nullptr, "Problem podczas zapisu danych do pliku.");
    }
    return files->Finished;
}

void TPeriodWriter::Discard() {
    // Destroying TPeriodFiles removes unfinished files. The stamp is cleared so the next period
    // takes its own PeriodBegins time.
    files.reset();
    fileStampTime.reset();
    batch.clear();
}

void TPeriodWriter::SyncExportDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // With no slash the folder is empty; the message then shows "." for it.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (!SyncFolder(folder)) {
        throw EMException(kFileErrorCode, "Błąd zapisu na dysk",
                          "Nie udało się zapisać na dysk katalogu " +
                              (folder.empty() ? std::string(".") : folder) + ": " +
                              std::strerror(errno));
    }
}

std::vector<std::string> TPeriodWriter::TakeWaiting() {
    // After the move, files->Waiting is a moved-from vector, so PendingFiles should not be relied
    // on afterwards.
    return files ? std::move(files->Waiting) : std::vector<std::string>();
}

const std::vector<std::string>& TPeriodWriter::PendingFiles() const {
    // The static empty vector lets a reference be returned when there are no files.
    static const std::vector<std::string> none;
    return files ? files->Waiting : none;
}

bool TPeriodWriter::FinishFiles(TPeriodFiles& period, TDateTime periodEnd) {
    period.Waiting.clear();
    // On the disk before their names say they are complete.
    period.Data.Sync();
    period.Info.Sync();
    // Both files are closed before they are renamed or moved into the pack folder.
    period.Data.Close();
    period.Info.Close();
    ExportStepReached(kStepSynced);
    // Of rebuilds the file set from the data file's written name. An empty result (a name of
    // unexpected form) throws before anything is renamed.
    const auto set = TPeriodFileSet::Of(period.Data.GetPath(), periodEnd);
    if (!set) {
        throw EMException(kFileErrorCode, "Błąd zapisu na dysk",
                          "Nieoczekiwana nazwa pliku danych: " + period.Data.GetPath());
    }
    // Whatever way this ends short of success, nothing of the period stays but the files
    // being written (removed with the period's files).
    std::string packFolder;
    // Its destructor runs on a false result and on any exception. It removes files already under
    // waiting names and the pack folder. It holds references, so it sees what PackToWaiting and
    // RenameToWaiting add to them.
    struct TUndoUnlessDone {
        std::vector<std::string>& waitingFiles;
        std::string& packFolder;
        bool done = false;
        ~TUndoUnlessDone() {
            if (done) {
                return;
            }
            for (const std::string& path : waitingFiles) {
                RemoveFile(path);
            }
            waitingFiles.clear();
            if (!packFolder.empty()) {
                RemovePackFolder(packFolder);
            }
        }
    } undo{period.Waiting, packFolder};
    // For example, without packing: the info file is renamed, then the data rename fails. The
    // waiting info file is removed here, and the data file, still under its written name, is
    // removed with the period's files.
    undo.done = ReadInstanceSettings(*config).Pack ? PackToWaiting(*set, period, packFolder)
                                                   : RenameToWaiting(*set, period);
    if (undo.done) {
        ExportStepReached(kStepPending);
    }
    return undo.done;
}

bool TPeriodWriter::PackToWaiting(const TPeriodFileSet& set, TPeriodFiles& period,
                                  std::string& packFolder) {
    const std::string sevenZipDirectory = ReadInstanceSettings(*config).SevenZipFolder;
    // Packed in a folder of their own, so that the names inside the archive are the
    // files' final names and never meet sent files kept under those names.
    const std::string folder = set.PackFolder();
    std::error_code error;
    // create_directory returns false with no error code when the folder already exists; the
    // message then says so.
    if (!std::filesystem::create_directory(Utf8Path(folder), error)) {
        Log(SEVERE, "Nie udało się utworzyć katalogu " + folder + " (" +
                        (error ? error.message() : std::string("już istnieje")) + ")");
        return false;
    }
    // Recorded only after creating the folder, so cleanup never removes a folder made elsewhere.
    packFolder = folder;
    const std::string csvPath = set.Path(TFileKind::Data, TFileStage::Packing);
    const std::string infPath = set.Path(TFileKind::Info, TFileStage::Packing);
    for (const auto& [from, to] :
         {std::pair{period.Data.GetPath(), csvPath}, std::pair{period.Info.GetPath(), infPath}}) {
        if (!MoveOrSay(from, to)) {
            return false;
        }
        Log(FINEST, "Zmieniono nazwę pliku: " + from + " na: " + to);
    }
    Log(FINE, "Program 7-Zip: " + SevenZipProgramFor(sevenZipDirectory));
    const std::string pattern = set.PackMask();
    std::string tarPath;
    std::string message;
    // Two passes: the files matching the mask into a tar, then the tar into a gz. Pack7Zip fills
    // tarPath and gzPath.
    if (!Pack7Zip(sevenZipDirectory, pattern, tarPath, message, kArchiveTar, packPollLimit)) {
        Log(SEVERE, message);
        return false;
    }
    std::string gzPath;
    if (!Pack7Zip(sevenZipDirectory, tarPath, gzPath, message, kArchiveTarGz, packPollLimit)) {
        Log(SEVERE, message);
        return false;
    }
    // The archive is on the disk before it gets a name saying it waits.
    if (!SyncFile(gzPath)) {
        throw EMException(
            kFileErrorCode, "Błąd zapisu na dysk",
            "Nie udało się zapisać na dysk pliku " + gzPath + ": " + std::strerror(errno));
    }
    ExportStepReached(kStepPacked);
    const std::string waiting = set.Path(TFileKind::Archive, TFileStage::Waiting);
    if (!MoveOrSay(gzPath, waiting)) {
        return false;
    }
    // Pushed right after the move, so a throw from SyncExportDirectory still lets cleanup remove
    // the archive.
    period.Waiting.push_back(waiting);
    SyncExportDirectory(waiting);
    Log(INFO, "Spakowano pliki: " + pattern + " - " + tarPath);
    RemovePackFolder(folder);
    // Cleared so cleanup does not remove the folder a second time.
    packFolder.clear();
    Log(INFO, "Usunięto pliki: " + csvPath + ", " + infPath + ", " + tarPath);
    return true;
}

bool TPeriodWriter::RenameToWaiting(const TPeriodFileSet& set, TPeriodFiles& period) {
    // The info file first, then the data file.
    for (const TFileKind kind : {TFileKind::Info, TFileKind::Data}) {
        const TMFile& file = kind == TFileKind::Info ? period.Info : period.Data;
        const std::string waiting = set.Path(kind, TFileStage::Waiting);
        if (!MoveOrSay(file.GetPath(), waiting)) {
            return false;
        }
        // Each name is pushed right after its own move, so cleanup removes exactly the files
        // already renamed.
        period.Waiting.push_back(waiting);
        if (kind == TFileKind::Info) {
            ExportStepReached(kStepPendingFirst);
        }
    }
    // Only the folder of the last renamed file is synced.
    SyncExportDirectory(period.Waiting.back());
    return true;
}

bool TPeriodWriter::MoveOrSay(const std::string& from, const std::string& to) {
    // MoveFileNoReplace fails rather than overwrite an existing name; errno is read for the
    // message right after.
    if (MoveFileNoReplace(from, to)) {
        return true;
    }
    Log(SEVERE, "Nie udało się zmienić nazwy pliku: " + from + " na: " + to + " (" +
                    std::strerror(errno) + ")");
    return false;
}
