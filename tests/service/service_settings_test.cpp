// What -install and -uninstall ask of Windows beyond the service, seen at the seam.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "service/service_system.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Records every request; refuses those named in `refused`.
class TRecordingSystem final : public TServiceSystem {
public:
    // Names of refused calls, matched against the first word of the recorded call, e.g. "Protect
    // C:/h" matches "Protect"; a refused call is still recorded and its map still updated.
    std::set<std::string> refused;
    // What FolderExists and FileExists answer; CreateFolder adds to `folders` only when not
    // refused.
    std::set<std::string> folders;
    std::set<std::string> files;

    // Every request in order as "Name argument"; the maps hold the last value asked for per
    // service or path.
    std::vector<std::string> calls;
    std::map<std::string, TRecoveryActions> recovery;
    std::map<std::string, std::string> homes;
    std::map<std::string, std::vector<TAccessRule>> protections;
    std::map<std::string, std::string> eventSources;

    std::optional<std::string> SetRecovery(const std::string& service,
                                           const TRecoveryActions& actions) override {
        // The request is stored before the answer, so even a refused one shows in the map.
        recovery[service] = actions;
        return Answer("SetRecovery " + service);
    }
    std::optional<std::string> SetDelayedAutoStart(const std::string& service) override {
        return Answer("SetDelayedAutoStart " + service);
    }
    std::optional<std::string> SetUnrestrictedSid(const std::string& service) override {
        return Answer("SetUnrestrictedSid " + service);
    }
    std::optional<std::string> RecordHome(const std::string& service,
                                          const std::string& home) override {
        homes[service] = home;
        return Answer("RecordHome " + service);
    }
    bool FolderExists(const std::string& path) override { return folders.count(path) > 0; }
    bool FileExists(const std::string& path) override { return files.count(path) > 0; }
    std::optional<std::string> CreateFolder(const std::string& path) override {
        auto refusal = Answer("CreateFolder " + path);
        if (!refusal) {
            folders.insert(path);
        }
        return refusal;
    }
    std::optional<std::string> Protect(const std::string& path,
                                       const std::vector<TAccessRule>& rules) override {
        protections[path] = rules;
        return Answer("Protect " + path);
    }
    std::optional<std::string> AddEventSource(const std::string& service,
                                              const std::string& messageFile) override {
        eventSources[service] = messageFile;
        return Answer("AddEventSource " + service);
    }
    std::optional<std::string> RemoveEventSource(const std::string& service) override {
        eventSources.erase(service);
        return Answer("RemoveEventSource " + service);
    }

private:
    // Returns nothing for success and a fixed refusal text otherwise, the two answers the seam's
    // methods give.
    std::optional<std::string> Answer(const std::string& call) {
        calls.push_back(call);
        if (refused.count(call.substr(0, call.find(' '))) > 0) {
            return std::string("Access is denied. (5)");
        }
        return std::nullopt;
    }
};

// Access rules are compared in order, so these two lead every expected list.
const TAccessRule kSystem{"SYSTEM", TAccessRight::FullControl};
const TAccessRule kAdministrators{"Administrators", TAccessRight::FullControl};

TEST(ServiceSettings, InstallAsksForRecoveryDelayedStartSidHomeAndPermissions) {
    TRecordingSystem system;
    const std::string home = "C:/ProgramData/Ostrel/Sklep";
    // Only files listed here exist, so only they get rules of their own besides the home.
    system.files = {home + "/BrovikSrvSklep.conf", home + "/BrovikSrv.key"};
    std::ostringstream warnings;
    ApplyServiceSettings(system, "Sklep", home, "C:/Program Files/Ostrel/OstrelService.exe",
                         warnings);

    EXPECT_THAT(warnings.str(), IsEmpty());
    // The service name is "OstrelSrv" followed by the instance name.
    EXPECT_EQ(system.recovery["OstrelSrvSklep"], (TRecoveryActions{60, 2, 86400}));
    EXPECT_THAT(system.calls, ::testing::IsSupersetOf({"SetDelayedAutoStart OstrelSrvSklep",
                                                       "SetUnrestrictedSid OstrelSrvSklep"}));
    EXPECT_EQ(system.homes["OstrelSrvSklep"], home);
    EXPECT_THAT(system.protections[home],
                ElementsAre(kSystem, kAdministrators,
                            TAccessRule{"NT SERVICE\\OstrelSrvSklep", TAccessRight::Modify}));
    // The secrets: nobody but the system and its administrators, not even the service SID.
    EXPECT_THAT(system.protections[home + "/BrovikSrvSklep.conf"],
                ElementsAre(kSystem, kAdministrators));
    EXPECT_THAT(system.protections[home + "/BrovikSrv.key"], ElementsAre(kSystem, kAdministrators));
    // The event source's message file is the executable path passed in.
    EXPECT_EQ(system.eventSources["OstrelSrvSklep"], "C:/Program Files/Ostrel/OstrelService.exe");
}

TEST(ServiceSettings, FilesNotYetWrittenAreLeftForTheHomesRules) {
    // No file exists and the instance name is empty, so the only protected path is the home and
    // the service name has no suffix.
    TRecordingSystem system;
    std::ostringstream warnings;
    ApplyServiceSettings(system, "", "D:/dom", "D:/OstrelService.exe", warnings);
    EXPECT_EQ(system.protections.size(), 1u);
    EXPECT_THAT(system.protections["D:/dom"],
                ElementsAre(kSystem, kAdministrators,
                            TAccessRule{"NT SERVICE\\OstrelSrv", TAccessRight::Modify}));
}

// A setting the system refuses is one WARNING line naming it; the rest is still asked for.
TEST(ServiceSettings, EachRefusalIsAWarningAndTheRestIsStillAsked) {
    // Each case refuses one call by name; the expected text is a prefix of the warning, which, as
    // the Protect case shows, carries the refusal text.
    struct Case {
        const char* call;
        const char* warning;
    };
    const Case cases[] = {
        {"SetRecovery", "WARNING: nie ustawiono odzyskiwania po awarii usługi OstrelSrvA: "},
        {"SetDelayedAutoStart", "WARNING: nie ustawiono opóźnionego startu automatycznego"},
        {"SetUnrestrictedSid", "WARNING: nie ustawiono identyfikatora SID usługi OstrelSrvA"},
        {"RecordHome", "WARNING: nie zapisano katalogu domowego w parametrach usługi"},
        {"Protect", "WARNING: nie ustawiono uprawnień katalogu domowego C:/h: Access is denied"},
        {"AddEventSource", "WARNING: nie zarejestrowano źródła dziennika zdarzeń OstrelSrvA"},
    };
    for (const Case& c : cases) {
        TRecordingSystem system;
        system.refused = {c.call};
        std::ostringstream warnings;
        // Home "C:/h" and instance "A" give service OstrelSrvA, as the warnings show.
        ApplyServiceSettings(system, "A", "C:/h", "C:/a.exe", warnings);
        const std::string text = warnings.str();
        EXPECT_THAT(text, HasSubstr(c.warning)) << c.call;
        // Exactly one newline: one refusal, one warning line, nothing else written.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.call;
        // The test expects six requests: the four service settings, Protect for the home and
        // AddEventSource; no file exists, so no file is protected, and the count stays six
        // whichever call is refused.
        EXPECT_EQ(system.calls.size(), 6u) << c.call;
    }
}

TEST(ServiceSettings, HomeIsCreatedWhenMissingAndARefusalStopsTheInstall) {
    TRecordingSystem system;
    system.folders = {"C:/jest"};
    // An existing folder needs no request and gives no message.
    EXPECT_EQ(PrepareServiceHome(system, "C:/jest"), std::nullopt);
    EXPECT_THAT(system.calls, IsEmpty());

    // A missing folder is created; the fake then lists it among `folders`.
    EXPECT_EQ(PrepareServiceHome(system, "C:/ProgramData/Ostrel/Nowy"), std::nullopt);
    EXPECT_THAT(system.calls, ElementsAre("CreateFolder C:/ProgramData/Ostrel/Nowy"));

    system.refused = {"CreateFolder"};
    // A refused CreateFolder comes back as a message instead of nothing.
    const auto refusal = PrepareServiceHome(system, "C:/inny");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_THAT(*refusal, HasSubstr("Nie udało się utworzyć katalogu domowego C:/inny"));
}

TEST(ServiceSettings, UninstallRemovesTheEventSource) {
    TRecordingSystem system;
    system.eventSources["OstrelSrvA"] = "C:/a.exe";
    std::ostringstream warnings;
    // Uninstall asks RemoveEventSource for OstrelSrv plus the instance name.
    RemoveServiceSettings(system, "A", warnings);
    EXPECT_THAT(system.eventSources, IsEmpty());
    EXPECT_THAT(warnings.str(), IsEmpty());

    // The map is already empty, yet RemoveEventSource is asked again and refused; the stream is
    // reused, and since the first call left it empty it holds only this warning.
    system.refused = {"RemoveEventSource"};
    RemoveServiceSettings(system, "A", warnings);
    EXPECT_THAT(warnings.str(),
                HasSubstr("WARNING: nie usunięto źródła dziennika zdarzeń OstrelSrvA"));
}

}  // namespace
