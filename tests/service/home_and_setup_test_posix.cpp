// The instance home (-home=DIR) and -setup, which hands over to the window program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "service/command_line.h"
#include "service/service_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_test::ReadFile;
using ostrel_test::RunService;
using ostrel_test::TServiceFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// mkdtemp fills in the XXXXXX of the buffer in place and returns it. Removal errors are swallowed
// so the destructor never throws.
struct TTempDirectory {
    TTempDirectory() {
        std::string pattern = (fs::temp_directory_path() / "ostrel-home-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TTempDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// With no configuration the service ends with status 6. Its log lands in the home folder and none
// lands in the service folder.
TEST(HomeSwitch, NamesTheFolderOfConfigurationAndLogs) {
    TServiceFolder folder;
    TTempDirectory home;
    const auto result = RunService(folder, {"-n=Dom", "-home=" + home.path.string()}, 20s);
    EXPECT_EQ(result.exitCode, 6) << result.err;
    EXPECT_TRUE(folder.LogFileNames().empty());
    std::string log;
    for (const auto& entry : fs::directory_iterator(home.path)) {
        // The log name carries a suffix after ServiceDom_, so the folder is scanned by prefix.
        if (entry.path().filename().string().starts_with("ServiceDom_")) {
            log += ReadFile(entry.path());
        }
    }
    EXPECT_THAT(log, HasSubstr("Brak pliku konfiguracyjnego: " + home.path.string() +
                               "/BrovikSrvDom.conf"));
}

TEST(HomeSwitch, RefusesAFolderThatDoesNotExist) {
    TServiceFolder folder;
    // A folder that does not exist and an empty value are both refused with status 2, before any
    // log is written.
    for (const std::string& argument :
         {"-home=" + (folder.Path() / "brak").string(), std::string("-home=")}) {
        const auto result = RunService(folder, {"-n=Dom", argument, "-once"}, 20s);
        EXPECT_EQ(result.exitCode, 2) << argument;
        EXPECT_THAT(result.err, HasSubstr("Katalog domowy instancji (-home=) nie istnieje"))
            << argument;
        EXPECT_TRUE(folder.LogFileNames().empty()) << argument;
    }
}

TEST(HomeSwitch, MakesARelativeFolderAbsolute) {
    const fs::path previous = fs::current_path();
    TTempDirectory base;
    fs::create_directory(base.path / "dom");
    // The relative path is resolved against the current directory at parse time, so the directory
    // is changed only around the parse and restored before any check can end the test.
    fs::current_path(base.path);
    const TParsedCommandLine parsed = ParseCommandLine({"-n=x", "-home=./dom/../dom"});
    fs::current_path(previous);
    EXPECT_EQ(parsed.Error, "");
    // "./dom/../dom" is expected to be made absolute and normalised to base/dom. Without -home the
    // value stays empty.
    EXPECT_EQ(parsed.Options.Home, (base.path / "dom").string());
    EXPECT_EQ(ParseCommandLine({"-n=x"}).Options.Home, "");
}

TEST(SetupSwitch, StartsTheWindowProgramBesideItWithTheSameArguments) {
    TServiceFolder folder;
    const fs::path window = folder.Path() / "OstrelServiceSetup";
    const fs::path record = folder.Path() / "arguments.txt";
    {
        std::ofstream script(window);
        // The script writes its own path and each argument on its own line, then exits 7. The test
        // checks that this status is passed through and that the arguments, "/SETUP" included,
        // arrive unchanged.
        script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << "'\nexit 7\n";
    }
    // owner_all includes the execute bit, so the script can be started.
    fs::permissions(window, fs::perms::owner_all);
    const auto result =
        RunService(folder, {"-n=Sklep1", "/SETUP", "-home=" + folder.Path().string()}, 20s);
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_EQ(ReadFile(record),
              window.string() + "\n-n=Sklep1\n/SETUP\n-home=" + folder.Path().string() + "\n");
}

TEST(SetupSwitch, SaysPlainlyWhenTheWindowIsNotInstalled) {
    TServiceFolder folder;
    const auto result = RunService(folder, {"-n=Sklep1", "-setup"}, 20s);
    // When the window program is missing the status is 5, the message names the path looked for,
    // and no log is written.
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_THAT(result.err, HasSubstr("nie jest dostępny"));
    EXPECT_THAT(result.err, HasSubstr((folder.Path() / "OstrelServiceSetup").string()));
    EXPECT_TRUE(folder.LogFileNames().empty());
}

#ifdef OSTREL_SETUP_EXECUTABLE
// The real window program where there is no screen (no X server, no Wayland, a platform
// Qt cannot use): the status of an unavailable window and one line, never an abort.
TEST(SetupSwitch, WithoutAScreenEndsWithStatusFiveAndSaysWhy) {
    TServiceFolder folder;
    fs::copy_file(OSTREL_SETUP_EXECUTABLE, folder.Path() / "OstrelServiceSetup");
    // The platform is tried both unset and as "xcb"; an empty value prints "nie ustawiono" in the
    // expected message.
    for (const char* platform : {"", "xcb"}) {
        SCOPED_TRACE(platform);
        const auto result =
            RunService(folder, {"-n=Sklep1", "-setup", "-home=" + folder.Path().string()}, 20s,
                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", platform}});
        // A zero signal shows the program ended by itself rather than by abort.
        EXPECT_EQ(result.signal, 0) << result.err;
        EXPECT_EQ(result.exitCode, 5) << result.err;
        EXPECT_THAT(
            result.err,
            HasSubstr("Tryb konfiguracji (-setup) nie jest dostępny: nie można otworzyć "
                      "okna na żadnym ekranie (DISPLAY: nie ustawiono, WAYLAND_DISPLAY: nie "
                      "ustawiono, QT_QPA_PLATFORM: " +
                      std::string(*platform != '\0' ? platform : "nie ustawiono") + "; Qt: "));
        EXPECT_THAT(result.err, HasSubstr("Instancję można skonfigurować poleceniem -config.\n"));
        EXPECT_THAT(result.err, Not(HasSubstr("Available platform plugins")));
    }
}
#endif

// A headless server has no window libraries: the service must start without them.
TEST(ServiceExecutable, LinksNoWindowLibraries) {
    // The unique_ptr closes the pipe with pclose on every way out of the test.
    std::unique_ptr<FILE, int (*)(FILE*)> ldd(
        popen(("ldd '" + std::string(OSTREL_SERVICE_EXECUTABLE) + "'").c_str(), "r"), pclose);
    ASSERT_NE(ldd, nullptr);
    std::string libraries;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, ldd.get()) != nullptr) {
        libraries += buffer;
    }
    // libodbc must be listed first; this proves ldd produced output, since empty output would pass
    // every check below.
    ASSERT_THAT(libraries, HasSubstr("libodbc"));
    for (const char* name : {"libQt", "libX11", "libxcb", "libGL", "libEGL", "libwayland"}) {
        EXPECT_THAT(libraries, Not(HasSubstr(name))) << name;
    }
}

}  // namespace
