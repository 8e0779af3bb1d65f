#pragma once
// README's table of configuration keys held to the schema of the keys, so that the table
// and the manual pages made from it say what the program does.

#include <string>
#include <vector>

#include "tools/manual_page.h"

// Where the rows differ from the schema, a line each: the keys and their order, each
// default, "(required)" on the required keys, "**enciphered**" on the passwords, and
// what -config accepts of numbers and flags. Empty when they agree.
std::vector<std::string> KeyTableDifferences(const std::vector<TKeyRow>& rows);
