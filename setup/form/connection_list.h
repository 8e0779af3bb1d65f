#pragma once
// The back-office connection names offered by the setup window.

#include <string>
#include <vector>

// The data source names the ODBC driver manager knows.
std::vector<std::string> BackOfficeConnectionNames();
