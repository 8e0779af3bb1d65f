/*
 * Reads the connection names through a newly built database object and returns them as a plain
 * list.
 */
#include "setup/form/connection_list.h"

#include "database/database.h"
#include "platform/exe_version.h"

std::vector<std::string> BackOfficeConnectionNames() {
    TTarvaBazaDanych database(29, TMExeVersion().FileVersion(), 0);
    std::vector<std::string> names;
    database.WczytajPolaczenia(names, false, false);
    return names;
}
