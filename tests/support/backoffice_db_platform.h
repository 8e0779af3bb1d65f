#pragma once
// What the test back office does differently per platform.

#include <string>

// The odbc.ini the ODBC driver manager of this process reads: the one given, or on
// Windows under Wine the file named by ODBCINI when Wine started.
std::string ProcessOdbcIniPath(const std::string& own);

// A path as the ODBC driver manager sees it (under Wine: the Unix path).
std::string DriverManagerPath(const std::string& path);

// Linux: keeps libodbcinst loaded so that the sanitizer run can name its leaks.
void KeepOdbcInstallerLoaded();
