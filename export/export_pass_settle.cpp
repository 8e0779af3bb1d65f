// What the export directory holds between passes: the files of a period that waits for
// Konfig to record it become sendable once it does, or go when it does not; the files of a
// period still being written or packed go. Sent files kept under their final names and
// the files waiting for upload are never taken.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/konfig_date.h"
#include "config/srv_config.h"
#include "export/eksporter.h"
#include "export/export_pass.h"
#include "export/export_steps.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace {

std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "" : ", ") + path;
    }
    return text;
}

}  // namespace

bool TExportPass::ReleaseFiles(const std::vector<std::string>& waiting) {
    bool all = true;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const std::string target = SendablePathOf(waiting[i]);
        if (MoveFileNoReplace(waiting[i], target)) {
            Log(FINEST, "Zmieniono nazwę pliku: " + waiting[i] + " na: " + target);
        } else {
            all = false;
            Log(SEVERE, "Nie udało się zmienić nazwy pliku: " + waiting[i] + " na: " + target +
                            " (" + std::strerror(errno) + ")");
        }
        if (i + 1 < waiting.size()) {
            ExportStepReached(kStepReleasedFirst);
        }
    }
    if (!waiting.empty()) {
        // A release the disk loses is made again by the next pass: Konfig records the period.
        const std::string folder = waiting.front().substr(0, waiting.front().rfind('/') + 1);
        if (!SyncFolder(folder)) {
            Log(WARNING,
                "Nie udało się zapisać na dysk katalogu " + folder + ": " + std::strerror(errno));
        }
        ExportStepReached(kStepReleased);
    }
    return all;
}

void TExportPass::RemoveWaitingSet(const std::vector<std::string>& waiting) {
    std::vector<std::string> kept;
    for (const std::string& path : waiting) {
        if (!RemoveFile(path)) {
            kept.push_back(path + " (" + std::strerror(errno) + ")");
        }
    }
    Log(WARNING, "Usunięto pliki okresu niezapisanego w bazie: " + Joined(waiting));
    if (!kept.empty()) {
        Log(SEVERE, "Nie udało się usunąć plików okresu niezapisanego w bazie: " + Joined(kept));
    }
}

void TExportPass::SettleAfterFailedCommit(const std::vector<std::string>& waiting,
                                          TDateTime periodEnd) {
    if (waiting.empty()) {
        return;
    }
    TDateTime recorded = 0;
    try {
        recorded = plan.Recorded();
    } catch (const EDatabaseWait&) {
        // The pass ends with the one line that names what the back office did not answer.
        throw;
    } catch (const std::exception& error) {
        LogException(&error,
                     "Nie udało się odczytać daty ostatniego eksportu; pliki okresu czekają na "
                     "następny przebieg: " +
                         Joined(waiting));
        return;
    } catch (...) {
        LogException(nullptr,
                     "Nie udało się odczytać daty ostatniego eksportu; pliki okresu czekają na "
                     "następny przebieg: " +
                         Joined(waiting));
        return;
    }
    if (TdtTools::WholeDay(recorded) != 0 && TdtTools::Date(recorded) >= periodEnd) {
        // The commit went through although its end was not seen.
        Log(INFO, "Przekazano do wysyłki pliki okresu zapisanego w bazie: " + Joined(waiting));
        ReleaseFiles(waiting);
    } else {
        RemoveWaitingSet(waiting);
    }
}

namespace {

// The files of one stamp an earlier pass left.
struct TLeftoverSet {
    std::vector<std::string> Waiting;
    TDateTime PeriodEnd = 0;
    bool BeingWritten = false;
    bool Sendable = false;
};

void LogLeftoverRemoval(TExportStage& engine, const std::string& path, bool removed) {
    if (removed) {
        engine.Log(WARNING, "Usunięto pozostałość niedokończonego eksportu: " + path);
    } else {
        engine.Log(WARNING, "Nie udało się usunąć pozostałości niedokończonego eksportu: " + path +
                                " (" + std::strerror(errno) + ")");
    }
}

// Removes what was being written or packed, and gathers the waiting and sendable files
// by stamp; names in name order.
std::map<std::string, TLeftoverSet> ScanLeftovers(TExportStage& engine,
                                                  const std::string& directory,
                                                  const std::vector<std::string>& names) {
    std::map<std::string, TLeftoverSet> sets;
    for (const std::string& name : names) {
        const auto parsed = ParseExportFileName(name);
        if (!parsed) {
            continue;
        }
        const std::string path = directory + name;
        switch (parsed->Stage) {
            case TFileStage::Written:
                if (IsRegularFile(path)) {
                    sets[parsed->Stamp].BeingWritten = true;
                    LogLeftoverRemoval(engine, path, RemoveFile(path));
                }
                break;
            case TFileStage::Packing: {
                std::error_code error;
                if (std::filesystem::is_directory(
                        std::filesystem::symlink_status(Utf8Path(path), error))) {
                    LogLeftoverRemoval(engine, path, RemovePackFolder(path));
                }
                break;
            }
            case TFileStage::Waiting:
                if (IsRegularFile(path)) {
                    TLeftoverSet& set = sets[parsed->Stamp];
                    set.Waiting.push_back(path);
                    set.PeriodEnd = std::max(set.PeriodEnd, parsed->PeriodEnd);
                }
                break;
            case TFileStage::Sendable:
                sets[parsed->Stamp].Sendable = true;
                break;
            case TFileStage::Kept:
                break;
        }
    }
    return sets;
}

}  // namespace

std::optional<TDateTime> TExportPass::RecordedForLeftovers() {
    try {
        return plan.Recorded();
    } catch (const EDatabaseWait&) {
        // The pass ends with the one line that names what the back office did not answer.
        throw;
    } catch (const std::exception& error) {
        LogException(&error,
                     "Nie udało się odczytać daty ostatniego eksportu; pliki "
                     "okresów czekające na jej zapis zostają na później.");
    } catch (...) {
        LogException(nullptr,
                     "Nie udało się odczytać daty ostatniego eksportu; pliki "
                     "okresów czekające na jej zapis zostają na później.");
    }
    return std::nullopt;
}

void TExportPass::SettleLeftovers() {
    const std::string directory = ExportDirectory();
    std::vector<std::string> names;
    if (!ListFolder(directory, names)) {
        return;
    }
    std::sort(names.begin(), names.end());
    const auto sets = ScanLeftovers(*this, directory, names);
    // Read once, and only when a set waits for it.
    std::optional<TDateTime> recorded;
    bool unreadable = false;
    for (const auto& [stamp, set] : sets) {
        if (set.Waiting.empty()) {
            continue;
        }
        if (set.BeingWritten) {
            // Some of its files never reached the disk: the period was not recorded.
            RemoveWaitingSet(set.Waiting);
            continue;
        }
        if (set.Sendable) {
            // Its release had begun, which only a recorded period allows.
            Log(INFO,
                "Przekazano do wysyłki pliki okresu zapisanego w bazie: " + Joined(set.Waiting));
            ReleaseFiles(set.Waiting);
            continue;
        }
        if (!recorded && !unreadable) {
            recorded = RecordedForLeftovers();
            unreadable = !recorded;
        }
        if (unreadable) {
            continue;
        }
        if (TdtTools::WholeDay(*recorded) != 0 && TdtTools::Date(*recorded) >= set.PeriodEnd) {
            Log(INFO,
                "Przekazano do wysyłki pliki okresu zapisanego w bazie: " + Joined(set.Waiting));
            ReleaseFiles(set.Waiting);
        } else {
            RemoveWaitingSet(set.Waiting);
        }
    }
}
