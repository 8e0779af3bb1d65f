#include <sys/stat.h>

#include "export/run_fixture.h"

namespace {

TEST_F(RunTest, SecondPeriodFailingStopsTheRunAndTheNextRunResumesThere) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 1));
    // A 7-Zip that works twice (the first period), then fails.
    const std::string dir = db_->Directory() + "/counting7z";
    std::filesystem::create_directories(dir);
    // The script keeps its call count in the file n beside it. It exits with code 2 from the third
    // call on and hands earlier calls to /usr/bin/7z.
    std::ofstream(dir + "/7z") << "#!/bin/sh\nn=$(cat '" << dir << "/n' 2>/dev/null || echo 0)\n"
                               << "n=$((n+1)); echo $n > '" << dir << "/n'\n"
                               << "[ $n -ge 3 ] && exit 2\nexec /usr/bin/7z \"$@\"\n";
    // Without execute permission the script could not be started as the 7-Zip program.
    chmod((dir + "/7z").c_str(), 0755);
    config_.Set("Archiwizacja", "1");
    config_.Set("Katalog7Zip", dir);

    auto& engine = Engine();
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 2)));
    EXPECT_EQ(log_.CountStartingWith("Rozpoczynam eksport za okres: "), 2);
    EXPECT_EQ(engine.uploads, std::vector<bool>{false});
    // The failed period leaves nothing; the first one is sendable.
    EXPECT_EQ(ExportFiles().size(), 1u);
    EXPECT_EQ(FilesEnding(".tar.gz_tmp"), 1);

    log_.lines.clear();
    // With the real program back, the next run archives 2 and 3 March, leaving three archives in
    // all.
    config_.Set("Katalog7Zip", "/usr/bin");
    auto& next = Engine();
    EXPECT_TRUE(next.Run());
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_TRUE(log_.Has(INFO, "Rozpoczynam eksport za okres: 2024-03-02 - 2024-03-02"));
    EXPECT_TRUE(log_.Has(INFO, "Rozpoczynam eksport za okres: 2024-03-03 - 2024-03-03"));
    EXPECT_EQ(log_.CountStartingWith("Rozpoczynam eksport za okres: "), 2);
    EXPECT_EQ(FilesEnding(".tar.gz_tmp"), 3);
}

}  // namespace
