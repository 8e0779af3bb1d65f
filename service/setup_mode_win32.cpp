/*
 * Windows versions of the setup hooks: -setup is always refused with advice to use -config, and
 * ConfigureCommand builds that -config line for an unconfigured worker.
 */
#include "service/setup_mode.h"

#include <iostream>

#include "service/exit_status.h"

// The arguments are unnamed because this version never uses them.
int RunSetupMode(char**) {
    std::cerr << "Tryb konfiguracji (-setup) nie jest dostępny w systemie Windows: ta wersja "
                 "nie ma okna konfiguracji. Instancję można skonfigurować poleceniem -config "
                 "(OstrelService -config -n=NAZWA KLUCZ=WARTOŚĆ ...; bez wartości wypisuje "
                 "konfigurację).\n";
    return kExitSetupUnavailable;
}

std::string ConfigureCommand(const std::string& instanceName) {
    // An empty instance name leaves out -n; "A" gives "OstrelService -config -n=A KLUCZ=WARTOŚĆ
    // ...".
    return instanceName.empty() ? "OstrelService -config KLUCZ=WARTOŚĆ ..."
                                : "OstrelService -config -n=" + instanceName + " KLUCZ=WARTOŚĆ ...";
}
