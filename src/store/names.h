// Canonical spellings of every table, column and view name the schema
// creates, for the database layer to restore names PostgreSQL folds to
// lower case (ID -> id, MAC地址 -> mac地址).
#pragma once

#include <string>
#include <vector>

namespace sb::store {

// Every name the schema defines: tables, their columns, views and the
// names the views' statements spell.
std::vector<std::string> CanonicalNames();

// Registers CanonicalNames() with db::RegisterCanonicalNames. Cheap after
// the first call; the host calls it at start, Migrate calls it too.
void RegisterNames();

}  // namespace sb::store
