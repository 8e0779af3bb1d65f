#pragma once
// The step boundaries of a period's files and of their upload, where a test can act:
// hold the database, or stop the process as a kill would.
//
// Builds with tests (OSTREL_TEST_HOOKS) also read two environment variables, for tests
// that run the real program; in other builds, and when they are not set, nothing reads
// them:
//   OSTREL_TEST_STOP_AT=STEP[:N]     the process ends at once (std::_Exit with
//                                    kStoppedAtStepExitCode) the N-th time (default 1st)
//                                    it reaches STEP;
//   OSTREL_TEST_KONFIG_WAIT_MS=MS    the commit of a period's date waits MS milliseconds
//                                    for a busy back office instead of a minute.

#include <chrono>
#include <functional>
#include <string_view>

// Both files hold every line (not yet on the disk).
inline constexpr std::string_view kStepWritten = "written";
// Both files are on the disk and closed.
inline constexpr std::string_view kStepSynced = "synced";
// With packing: the .tar.gz is made and on the disk.
inline constexpr std::string_view kStepPacked = "packed";
// Without packing: the info file waits for the commit, the data file is still being written.
inline constexpr std::string_view kStepPendingFirst = "pending-first";
// The period's files wait for the commit under their names of that stage, on the disk.
inline constexpr std::string_view kStepPending = "pending";
// Konfig records the period.
inline constexpr std::string_view kStepCommitted = "committed";
// Without packing: the info file is sendable, the data file still waits.
inline constexpr std::string_view kStepReleasedFirst = "released-first";
// The period's files are sendable.
inline constexpr std::string_view kStepReleased = "released";
// A file is on the server under its final name; the local file still has its upload name.
inline constexpr std::string_view kStepSent = "sent";
// A sent file was deleted or given its final local name.
inline constexpr std::string_view kStepCleared = "cleared";

inline constexpr int kStoppedAtStepExitCode = 86;

using TExportStepHook = std::function<void(std::string_view step)>;

// Replaces the hook for the whole process; an empty function removes it.
void SetExportStepHookForTesting(TExportStepHook hook);

// Called by the engine at each boundary.
void ExportStepReached(std::string_view step);

// How long a commit of a period's date waits for a busy back office in this process.
std::chrono::milliseconds KonfigCommitWaitOfProcess();
