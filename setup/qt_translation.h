#pragma once
// Qt's own Polish translation, so the standard buttons of the boxes ("Tak", "Nie")
// speak the window's language.

class QCoreApplication;

// Installs Qt's Polish translation (qtbase_pl from Qt's translations folder) into the
// application; false when it is not installed (the buttons then stay in English).
bool InstallPolishQtTranslation(QCoreApplication& application);
