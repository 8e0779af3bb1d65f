// The export files of one period: names, the info file and the data file, and
// making them ready for upload (renamed, or packed with 7-Zip).

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/srv_config.h"
#include "export/eksporter.h"
#include "platform/business.h"
#include "platform/database.h"
#include "platform/konwersja.h"
#include "platform/text_file.h"

namespace {

// Lines go to the file in batches of about this size, each batch with one write.
constexpr std::size_t kBatchBytes = 64 * 1024;

// TDateTime counts days, so one millisecond is one 86,400,000th of a day; PrepareFiles steps by it
// to find a free stamp.
constexpr TDateTime kOneMillisecond = 1.0 / 86'400'000.0;

// Fixed-width year, month and day, then hours, minutes, seconds and milliseconds run together.
// Because every field has a fixed width, name order matches time order, which the upload's sort
// relies on.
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

// Deleter for unique_ptr, so the directory is closed on every return path of AnyNameStartsWith.
struct TDirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// Whether any entry of the directory has a name starting with `prefix`.
bool AnyNameStartsWith(const std::string& directory, const std::string& prefix) {
    // An empty directory name means the current directory. A directory that cannot be opened
    // reports no match, so the stamp counts as free.
    std::unique_ptr<DIR, TDirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = readdir(dir.get())) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
            return true;
        }
    }
    return false;
}

// Drops the last count characters, or everything when text is shorter: a.csv-tmp with 4 gives
// a.csv.
std::string WithoutLast(const std::string& text, std::size_t count) {
    return text.substr(0, text.size() >= count ? text.size() - count : 0);
}

}  // namespace

// Takes the directory from KatalogEksp and adds a trailing slash, so file names can be appended
// directly. An empty setting stays empty, and names then resolve against the working directory.
std::string TEksporter::ExportDirectory() {
    std::string directory = config->GetStr("KatalogEksp");
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

// Opens two writable files that share one stamp, stamp.csv-tmp for the data and stamp.inf-tmp for
// the info; they keep the -tmp ending until FinishFiles renames them.
void TEksporter::PrepareFiles(TMFile& dataFile, TMFile& infoFile) {
    Log(FINE, "Przygotowuję plik do zapisu danych");
    const std::string directory = ExportDirectory();
    // A stamp already used in the directory would mix two sets of files: take the next
    // free millisecond.
    TDateTime now = Database().PobierzCzasSerwera();
    std::string stamp = StampText(now);
    // Any name that starts with the stamp and a dot counts as taken, whatever its ending; an
    // existing stamp.csv_tmp moves the new stamp 1 ms later.
    while (AnyNameStartsWith(directory, stamp + ".")) {
        now += kOneMillisecond;
        stamp = StampText(now);
    }
    dataFile.SetReadOnly(false);
    dataFile.SetPath(directory + stamp + ".csv" + "-tmp");
    dataFile.Open();
    infoFile.SetReadOnly(false);
    infoFile.SetPath(directory + stamp + ".inf" + "-tmp");
    infoFile.Open();
    Log(FINEST, "Pliki: " + dataFile.GetPath() + " i " + infoFile.GetPath() +
                    " przygotowane do zapisu danych");
}

// Writes the batch only when flushing or once it has reached kBatchBytes; an empty batch writes
// nothing, even on flush.
void TEksporter::WriteLines(TMFile& file, std::string& batch, bool flush) {
    if (batch.empty() || (!flush && batch.size() < kBatchBytes)) {
        return;
    }
    // The batch holds whole lines, each ended by CR LF; the last end goes as the terminator.
    batch.resize(batch.size() - 2);
    file.WriteLine(batch, "\r\n");
    batch.clear();
}

// Writes the info file first: its header, then one line for each register still found in Kasa, all
// with the same shop details. A failure there is logged and rethrown, so no data is written. Then
// every collected record becomes one data line, converted from the internal encoding to UTF-8.
void TEksporter::WriteData(TMFile& dataFile, TMFile& infoFile) {
    const auto convert = [](const std::string& line) {
        return TTarvaKonwersja::KonwertujPLString(line, TTarvaKonwersja::kKodowanieWewnetrzne,
                                                  TTarvaKonwersja::kKodowanieUtf8);
    };
    infoFile.WriteLine(convert(kInfoFileHeader), "\r\n");
    try {
        TDmTarvaListaKas registers(nullptr, wykazy, 4, nullptr, nullptr, nullptr);
        TKMQuery query;
        Database().PowiazQuery(query);
        query.SetForwardOnly(true);
        registers.WczytajZBazy();
        for (int i = 0; i < registers.GetIlosc(); ++i) {
            registers.SetPozycja(i);
            const int id = registers.GetId();
            query.GetSQL() =
                "select K.Nazwa, K.Numer, (select top 1 M.Nazwa from Magazyn M where M.MagId = "
                "K.MagId) as Magazyn from Kasa K where K.KasaId = " +
                std::to_string(id);
            query.Open();
            if (!query.Eof()) {
                const auto parameter = [this](int number) {
                    return wykazy->Parametr(number, true).GetAsString();
                };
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
                    convert(InfoLine(shop, query.FieldByName("Numer")->GetAsInteger(),
                                     query.FieldByName("Nazwa")->GetAsString(),
                                     query.FieldByName("Magazyn")->GetAsString())),
                    "\r\n");
            }
            // Closing lets the same query object open the next register's statement.
            query.Close();
        }
    } catch (const std::exception& error) {
        LogException(&error, "Problem z odczytem danych kas ");
        throw;
    } catch (...) {
        LogException(nullptr, "Problem z odczytem danych kas. ");
        throw;
    }

    dataFile.WriteLine(convert(kDataFileHeader), "\r\n");
    std::string batch;
    // Leaves room past the threshold, so the line that crosses it can usually be added without
    // growing the buffer.
    batch.reserve(kBatchBytes + 1024);
    std::string line;
    for (const TPozycjaEksportu& record : records) {
        line.clear();
        AppendDataLine(line, record);
        batch += convert(line);
        batch += "\r\n";
        WriteLines(dataFile, batch, false);
    }
    // Writes whatever remains below the threshold.
    WriteLines(dataFile, batch, true);
}

// Strips the last four characters, either the -tmp or the _tmp ending, without replacing an
// existing file, and logs the outcome. It returns the new path whether or not the rename worked;
// renamed, when given, tells which.
std::string TEksporter::RemoveTempSuffix(const std::string& path, bool* renamed) {
    const std::string target = WithoutLast(path, 4);
    const bool moved = MoveFileNoReplace(path, target);
    if (moved) {
        Log(FINEST, "Zmieniono nazwę pliku: " + path + " na: " + target);
    } else {
        Log(SEVERE, "Nie udało się zmienić nazwy pliku: " + path + " na: " + target + " (" +
                        std::strerror(errno) + ")");
    }
    if (renamed != nullptr) {
        *renamed = moved;
    }
    return target;
}

// Makes the period's files ready for upload and returns false at the first failed step. With
// Archiwizacja on, both files get their final names and are packed into a tar and then a tar.gz;
// the gz gets an _tmp ending, and the csv, inf and tar are deleted. Otherwise the info and data
// files are renamed from -tmp to _tmp.
bool TEksporter::FinishFiles(TMFile& dataFile, TMFile& infoFile) {
    dataFile.Close();
    infoFile.Close();
    // A flag: empty (the default) or not a number is off, like "0".
    const std::string packing = config->GetStr("Archiwizacja");
    int packingValue = 0;
    if (ParseWholeNumber(packing, packingValue) && packingValue != 0) {
        const std::string sevenZipDirectory = config->GetStr("Katalog7Zip");
        bool renamed = false;
        const std::string csvPath = RemoveTempSuffix(dataFile.GetPath(), &renamed);
        if (!renamed) {
            return false;
        }
        const std::string infPath = RemoveTempSuffix(infoFile.GetPath(), &renamed);
        if (!renamed) {
            return false;
        }
        // Drops csv from stamp.csv and adds *, so stamp.* takes both the data file and the info
        // file.
        const std::string pattern = WithoutLast(csvPath, 3) + "*";
        std::string tarPath;
        std::string message;
        if (!Pack7Zip(sevenZipDirectory, pattern, tarPath, message, kArchiveTar, packPollLimit)) {
            Log(SEVERE, message);
            return false;
        }
        std::string gzPath;
        if (!Pack7Zip(sevenZipDirectory, tarPath, gzPath, message, kArchiveTarGz, packPollLimit)) {
            Log(SEVERE, message);
            return false;
        }
        if (!MoveFileNoReplace(gzPath, gzPath + "_tmp")) {
            Log(SEVERE, "Nie udało się zmienić nazwy pliku: " + gzPath + " na: " + gzPath +
                            "_tmp (" + std::strerror(errno) + ")");
            return false;
        }
        Log(INFO, "Spakowano pliki: " + pattern + " - " + tarPath);
        unlink(csvPath.c_str());
        unlink(infPath.c_str());
        unlink(tarPath.c_str());
        Log(INFO, "Usunięto pliki: " + csvPath + ", " + infPath + ", " + tarPath);
        return true;
    }
    // The info file is renamed first and the data file second, so a failed second rename can be
    // undone by renaming the info file back.
    const std::string infoReady = WithoutLast(infoFile.GetPath(), 4) + "_tmp";
    if (!MoveFileNoReplace(infoFile.GetPath(), infoReady)) {
        Log(SEVERE, "Nie udało się zmienić nazwy pliku: " + infoFile.GetPath() +
                        " na: " + infoReady + " (" + std::strerror(errno) + ")");
        return false;
    }
    const std::string dataReady = WithoutLast(dataFile.GetPath(), 4) + "_tmp";
    if (!MoveFileNoReplace(dataFile.GetPath(), dataReady)) {
        // errno is saved before the undo rename can change it.
        const int error = errno;
        // Without its data file the info file must not go out alone.
        MoveFileNoReplace(infoReady, infoFile.GetPath());
        Log(SEVERE, "Nie udało się zmienić nazwy pliku: " + dataFile.GetPath() +
                        " na: " + dataReady + " (" + std::strerror(error) + ")");
        return false;
    }
    return true;
}
