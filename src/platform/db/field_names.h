// Field names as the statement spells them. PostgreSQL folds unquoted
// identifiers to lower case (ID -> id, MAC地址 -> mac地址); SQLite keeps
// them. Names are restored from the statement's own identifiers first, then
// from a process-wide registry of canonical table and column names, which
// the schema code fills with every name it creates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sb::db {

// Adds canonical spellings (thread-safe; the first spelling of a name wins).
void RegisterCanonicalNames(const std::vector<std::string>& names);

// The spelling of a result field name `returned` by PostgreSQL for the
// statement `statement`: a name with an ASCII capital came from a quoted
// identifier and is kept; otherwise the statement's identifier whose ASCII
// lower case equals it, else the registered canonical name, else `returned`.
std::string SpellFieldName(std::string_view statement, const std::string& returned);

// Same for every field of a result (the statement is scanned once).
std::vector<std::string> SpellFieldNames(std::string_view statement,
                                         std::vector<std::string> returned);

}  // namespace sb::db
