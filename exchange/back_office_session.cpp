/*
 * Creates this program's back-office database object and connects it without prompting. Each call
 * reads the instance settings from the configuration again, so a changed connection name, user or
 * password applies to the next connection.
 */
#include "exchange/back_office_session.h"

#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "platform/exe_version.h"

std::unique_ptr<TTarvaBazaDanych> NewBackOfficeDatabase(const TDatabaseLimits* limits) {
    auto database =
        std::make_unique<TTarvaBazaDanych>(kBackOfficeApplication, TMExeVersion().FileVersion(), 0);
    // Without `limits` the object keeps the limits it was built with; the header calls these the
    // service's.
    if (limits != nullptr) {
        database->SetLimits(*limits);
    }
    return database;
}

void ConnectBackOffice(TTarvaBazaDanych& database, const TSrvConfig& config) {
    const TInstanceSettings settings = ReadInstanceSettings(config);
    database.PolaczBezOkna(settings.Connection, settings.User, true, BackOfficePassword(config));
}

std::string BackOfficeSessionText(const TSrvConfig& config) {
    const TInstanceSettings settings = ReadInstanceSettings(config);
    return settings.Connection + ", użytkownik: " + settings.User;
}
