#pragma once
// The dialect step: statements are written for SQL Server and pass to it unchanged;
// for SQLite they are rewritten where SQLite differs.

#include <string>

#include "database/database.h"

// The dialect for a driver's DBMS name (SQL_DBMS_NAME): "SQLite" gives SQLite, anything
// else SQL Server.
TDatabaseDialect DialectForDbmsName(const std::string& dbmsName);

// The statement as the dialect's database takes it. For SQLite:
// - "select top N ..." becomes "select ... limit N", also in sub-selects (the limit goes at
//   the end of the select's own parentheses);
// - the escapes {d 'YYYY-MM-DD'} and {ts 'YYYY-MM-DD hh:mm:ss[.fff]'} become text literals.
//   Dates are stored as text ("YYYY-MM-DD" or "YYYY-MM-DD hh:mm:ss[.fff]") and compared as
//   text, so a time of 00:00:00 is written as the date alone: then `>=` and `<` with it
//   select whole days whichever of the two forms a row holds.
std::string ApplyDialect(TDatabaseDialect dialect, const std::string& statement);
