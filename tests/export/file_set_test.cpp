// The names of a period's files through their stages, built and read back.

#include <gtest/gtest.h>

#include <string>

#include "export/period_file_set.h"
#include "platform/date_time.h"

namespace {

// Every name in the set starts with this stamp, and parsing must give it back unchanged.
constexpr char kStamp[] = "2024-03-06-140709042";

// Every file a set names is read back as the same stamp, kind and stage, and moves on
// to the next stage's name as the export moves it.
TEST(FileSetTest, NamesReadBackAsTheirStage) {
    // Only names in the Waiting stage carry this period end, written as the suffix -20240307.
    const TDateTime end = TdtTools::EncodeDate(2024, 3, 7);
    const TPeriodFileSet set("eksport/", kStamp, end);
    struct Case {
        TFileKind kind;
        TFileStage stage;
        std::string path;
    };
    // The suffix gives the stage: -tmp means being written, -YYYYMMDD means waiting, _tmp means
    // sendable, and no suffix means kept.
    const Case cases[] = {
        {TFileKind::Data, TFileStage::Written, "eksport/2024-03-06-140709042.csv-tmp"},
        {TFileKind::Info, TFileStage::Written, "eksport/2024-03-06-140709042.inf-tmp"},
        {TFileKind::Data, TFileStage::Waiting, "eksport/2024-03-06-140709042.csv-20240307"},
        {TFileKind::Archive, TFileStage::Waiting, "eksport/2024-03-06-140709042.tar.gz-20240307"},
        {TFileKind::Info, TFileStage::Sendable, "eksport/2024-03-06-140709042.inf_tmp"},
        {TFileKind::Archive, TFileStage::Sendable, "eksport/2024-03-06-140709042.tar.gz_tmp"},
        {TFileKind::Data, TFileStage::Kept, "eksport/2024-03-06-140709042.csv"},
        {TFileKind::Archive, TFileStage::Kept, "eksport/2024-03-06-140709042.tar.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(set.Path(c.kind, c.stage), c.path);
        // The parser takes a bare file name, so the single "eksport/" folder is cut off at its one
        // slash.
        const auto parsed = ParseExportFileName(c.path.substr(c.path.find('/') + 1));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->Stamp, kStamp);
        EXPECT_EQ(parsed->Kind, c.kind);
        EXPECT_EQ(parsed->Stage, c.stage);
        // Names of every other stage carry no date and parse with a PeriodEnd of 0.
        EXPECT_EQ(parsed->PeriodEnd, c.stage == TFileStage::Waiting ? end : 0);
        // Of rebuilds the set from any one of its paths. Comparing the Waiting path shows it
        // recovered both the folder and the stamp.
        const auto of = TPeriodFileSet::Of(c.path, end);
        ASSERT_TRUE(of.has_value());
        EXPECT_EQ(of->Path(c.kind, TFileStage::Waiting), set.Path(c.kind, TFileStage::Waiting));
    }
    // Stage moves are checked for all three kinds, including Info in the Waiting stage, which the
    // table leaves out.
    for (const TFileKind kind : {TFileKind::Data, TFileKind::Info, TFileKind::Archive}) {
        EXPECT_EQ(SendablePathOf(set.Path(kind, TFileStage::Waiting)),
                  set.Path(kind, TFileStage::Sendable));
        EXPECT_EQ(KeptPathOf(set.Path(kind, TFileStage::Sendable)),
                  set.Path(kind, TFileStage::Kept));
    }
    // Packing happens in a folder beside the files, named after the stamp. Files inside it take
    // their kept names.
    EXPECT_EQ(set.PackFolder(), "eksport/2024-03-06-140709042.pakowanie-tmp");
    EXPECT_EQ(set.Path(TFileKind::Data, TFileStage::Packing),
              "eksport/2024-03-06-140709042.pakowanie-tmp/2024-03-06-140709042.csv");
    const auto folder = ParseExportFileName("2024-03-06-140709042.pakowanie-tmp");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->Stage, TFileStage::Packing);
}

// Names that are no period's file, or no stage of one, are left to others.
TEST(FileSetTest, OtherNamesAreNoPeriodsFiles) {
    // Rejected names include a stamp of a date only, an archive in the written stage, a 4-digit or
    // month-13 date suffix, an unknown extension, a non-digit in the stamp, and a stamp with no
    // extension.
    for (const char* name : {"notatki.csv-tmp", "2024-01-05.csv-tmp", "20240307.dat_tmp",
                             "2024-03-06-140709042.tar.gz-tmp", "2024-03-06-140709042.csv-2024",
                             "2024-03-06-140709042.csv-20241301", "2024-03-06-140709042.dat_tmp",
                             "2024-03-06-14070904x.csv", "2024-03-06-140709042"}) {
        EXPECT_FALSE(ParseExportFileName(name).has_value()) << name;
    }
}

}  // namespace
