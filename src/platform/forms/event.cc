/*
 * Converts between EventKind values and their names, which are the enumerator names without the k
 * prefix, using one fixed table searched linearly in both directions.
 */
#include "platform/forms/event.h"

#include <array>
#include <utility>

namespace sb::forms {

namespace {

// The array size must match the number of rows. A kind without a row prints as "?" and its name
// cannot be parsed.
constexpr std::array<std::pair<EventKind, std::string_view>, 18> kNames{{
    {EventKind::kClick, "Click"},
    {EventKind::kDblClick, "DblClick"},
    {EventKind::kChange, "Change"},
    {EventKind::kKeyPress, "KeyPress"},
    {EventKind::kEnter, "Enter"},
    {EventKind::kExit, "Exit"},
    {EventKind::kAfterLabelEdit, "AfterLabelEdit"},
    {EventKind::kNodeCheck, "NodeCheck"},
    {EventKind::kNodeClick, "NodeClick"},
    {EventKind::kButtonClick, "ButtonClick"},
    {EventKind::kItemClick, "ItemClick"},
    {EventKind::kItemCheck, "ItemCheck"},
    {EventKind::kDateClick, "DateClick"},
    {EventKind::kTimer, "Timer"},
    {EventKind::kInitialize, "Initialize"},
    {EventKind::kActivate, "Activate"},
    {EventKind::kQueryClose, "QueryClose"},
    {EventKind::kTerminate, "Terminate"},
}};

}  // namespace

std::string_view EventName(EventKind kind) {
  for (const auto& [k, n] : kNames)
    if (k == kind) return n;
  // Kinds missing from the table print as "?".
  return "?";
}

std::optional<EventKind> EventKindFromName(std::string_view name) {
  // Names must match exactly, including case; anything else gives nullopt.
  for (const auto& [k, n] : kNames)
    if (n == name) return k;
  return std::nullopt;
}

}  // namespace sb::forms
