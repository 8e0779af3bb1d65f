#pragma once
// The back-office schema of the embedded default (platform/backoffice-schema.sql), compiled in.

#include <string>

// The statements that create every back-office table and index (SQLite; each statement ends
// with ';' and may run again on an existing database).
const std::string& BackOfficeSchemaSql();
