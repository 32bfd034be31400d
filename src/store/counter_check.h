// The counters of 流水号 against the numbers already used: a document
// counter of a day below the highest sequence of that day's documents, or
// the category counter below the highest category code, would hand out a
// number that is taken.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace sb::store {

struct CounterProblem {
  std::string account;
  std::string kind;   // 流水号.类型
  std::string day;    // "YYYY-MM-DD" for a document counter, "" otherwise
  long long counter;  // -1: no counter row
  long long used;     // the highest number in use
  std::string Text() const;
};

// Counters that stand below a number in use; document counters only of the
// days from `from_day` ("YYYY-MM-DD"; "" for every day).
std::vector<CounterProblem> CompareCounters(db::Connection& conn, const std::string& from_day = "");

// Raises each counter of `problems` to the number in use (creating missing
// rows), inside the caller's transaction.
void RepairCounters(db::Connection& conn, const std::vector<CounterProblem>& problems);

}  // namespace sb::store
