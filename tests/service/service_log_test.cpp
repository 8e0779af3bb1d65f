// The service's log limits come from the instance's configuration file: numbered files
// only when OgraniczPlikiLogow is on, one file a day when it is off or the file is missing.

#include <gtest/gtest.h>

#include <string>

#include "service/service_log.h"
#include "service/worker_fixture.h"

namespace {

TEST(ServiceLog, ConfiguredLimitsFollowTheKeys) {
    struct TCase {
        const char* Name;
        bool HasFile;
        const char* Limited;    // OgraniczPlikiLogow
        const char* Megabytes;  // RozmiarPlikowLogu
        TLogFileLimits Expected;
    };
    const TCase cases[] = {
        {"on", true, "1", "50", {3, 50}},
        {"size not a number", true, "1", "x", {3, -1}},
        {"off", true, "0", "50", {-1, -1}},
        {"no configuration file", false, "1", "50", {-1, -1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ostrel_test::TInstanceFolder folder("2");
        if (c.HasFile) {
            folder.WriteConfig({{"NazwaPolaczenia", "sklep"},
                                {"Uzytkownik", "jan"},
                                {"OgraniczPlikiLogow", c.Limited},
                                {"IlePlikowLogu", "3"},
                                {"RozmiarPlikowLogu", c.Megabytes}});
        }
        const TLogFileLimits limits = ConfiguredLogLimits("2");
        EXPECT_EQ(limits.Count, c.Expected.Count);
        EXPECT_EQ(limits.Megabytes, c.Expected.Megabytes);
    }
}

}  // namespace
