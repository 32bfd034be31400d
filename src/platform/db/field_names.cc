/*
 * Restores the spelling of result field names that came back without ASCII capitals. A
 * process-wide registry maps each name's ASCII lower case to its first registered spelling, under
 * a shared mutex: registration locks it exclusively, lookups share it. SpellFieldNames scans the
 * statement's identifiers once and prefers them over the registry.
 */
#include "platform/db/field_names.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/db/sql_text.h"

namespace sb::db {

namespace {

struct Registry {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::string> by_lower;
};

Registry& TheRegistry() {
  static Registry* r = new Registry();  // lives for the whole process
  return *r;
}

bool HasAsciiCapital(const std::string& s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

}  // namespace

void RegisterCanonicalNames(const std::vector<std::string>& names) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  for (const auto& n : names) r.by_lower.emplace(internal::AsciiLower(n), n);
}

std::vector<std::string> SpellFieldNames(std::string_view statement,
                                         std::vector<std::string> returned) {
  bool any = false;
  // When every name already holds an ASCII capital, none would change, so the statement is not
  // scanned.
  for (const auto& n : returned) any = any || !HasAsciiCapital(n);
  if (!any) return returned;

  std::unordered_map<std::string, std::string> spelled;
  // Emplace keeps the first spelling when the statement writes a name several ways: Qty then QTY
  // both lower to qty, which maps to Qty.
  for (auto& id : internal::Identifiers(statement)) {
    std::string lower = internal::AsciiLower(id);
    spelled.emplace(std::move(lower), std::move(id));
  }
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mu);
  for (auto& n : returned) {
    if (HasAsciiCapital(n)) continue;
    if (auto it = spelled.find(n); it != spelled.end()) {
      n = it->second;
    } else if (auto jt = r.by_lower.find(n); jt != r.by_lower.end()) {
      n = jt->second;
    }
  }
  return returned;
}

std::string SpellFieldName(std::string_view statement, const std::string& returned) {
  return SpellFieldNames(statement, {returned}).front();
}

}  // namespace sb::db
