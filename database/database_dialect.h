#pragma once
// The dialect step: statements are written for SQL Server and pass to it unchanged;
// for SQLite they are rewritten where SQLite differs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The text SQLite compares a timestamp with, as ApplyDialect writes {ts '<value>'}:
// `value` itself, or its date alone when its time is midnight.
std::string SqliteTimestampText(const std::string& value);

// The statement with each `?` placeholder (outside quotes and line comments) replaced by its
// value written as a literal (TMParam tells which), as the messages about the statement show
// it; placeholders without a value stay.
std::string StatementWithValues(const std::string& statement, const TMParams& params);

// SQLite's driver hands every value over as SQLite's text, which keeps 15 significant digits
// of a double. The statement (already through ApplyDialect) run so that the result columns
// marked in `floating` (by position; `names` are the result's column names) keep all of a
// double's digits, each as one of:
// - an integer: the value is a whole number of thousandths, integer / 1000.0 computed in
//   double arithmetic gives it back exactly (SQLite formats an integer fast);
// - a decimal text of 20 significant digits (SQLite's printf "%!.20e"), which reads back as
//   the same double;
// - null.
// The other columns pass unchanged under their names, in their order, and the rows come in
// the statement's order. Empty when the statement is no select.
std::string SqliteWithExactFloats(const std::string& statement,
                                  const std::vector<std::string>& names,
                                  const std::vector<bool>& floating);

// The double of a floating-point column's text as SqliteWithExactFloats hands it over;
// nothing for any other text.
std::optional<double> ExactFloatFromText(std::string_view text);
