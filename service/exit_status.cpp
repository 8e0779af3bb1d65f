/*
 * Holds the one table of exit statuses and their meanings for the usage text. The table is a
 * static constexpr array, so the span returned by ExitStatusTexts stays valid for the whole run.
 */
#include "service/exit_status.h"

#include <array>

std::span<const TExitStatusText> ExitStatusTexts() {
    // The size 11 has to match the number of rows listed. The rows follow the order of the enum
    // values, which UsageText prints as they come.
    static constexpr std::array<TExitStatusText, 11> texts{{
        {kExitAllSent, "usługa zatrzymana; -once, -export: wszystko wyeksportowano i wysłano"},
        {kExitExportFailed,
         "eksport okresu nie powiódł się (także brak połączenia z bazą; "
         "-status: nie odczytano bazy, katalogu eksportu albo hasła)"},
        {kExitUsage,
         "błędny wiersz poleceń albo nazwa instancji; -config: odrzucona wartość; root: właściciel "
         "katalogu instancji nie ma konta"},
        {kExitFilesNotSent, "eksport wykonany, ale nie wszystkie pliki wysłano"},
        {kExitInstanceBusy, "instancja zajęta: pracuje już inny proces tej instancji"},
        {kExitSetupUnavailable, "okno konfiguracji niedostępne"},
        {kExitNotConfigured, "instancja nie jest skonfigurowana"},
        {kExitServerTestFailed, "-test: połączenie z serwerem nie powiodło się"},
        {kExitNotElevated, "-install, -uninstall, -msi=: brak uprawnień administratora"},
        {kExitServiceRegistration,
         "-install: usługa jest już zarejestrowana; -uninstall: usługa nie jest zarejestrowana; "
         "-msi=: nie udało się zatrzymać, uruchomić albo usunąć usługi"},
        {kExitBackOfficeSilent,
         "-status: baza danych nie odpowiedziała w wyznaczonym czasie (reszta stanu wypisana)"},
    }};
    return texts;
}
