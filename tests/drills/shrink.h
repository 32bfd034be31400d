// Shrinks a failing list of steps to a short one that still fails, by delta
// debugging: it tries ever smaller pieces of the list and their
// complements, keeps whatever still fails, and stops when no single step can
// be left out (or the run budget is spent). The predicate replays a list
// from scratch and says whether it fails; it must be deterministic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace sb::testing {

template <class T>
struct Shrunk {
  std::vector<T> steps;  // still fails
  long runs = 0;         // replays spent
  bool minimal = false;  // no single step can be left out (budget not spent)
};

template <class T>
Shrunk<T> ShrinkFailing(std::vector<T> failing,
                        const std::function<bool(const std::vector<T>&)>& fails, long max_runs) {
  Shrunk<T> out;
  auto still_fails = [&](const std::vector<T>& candidate) {
    ++out.runs;
    return fails(candidate);
  };
  size_t parts = 2;
  bool spent = false;
  while (failing.size() >= 2 && !spent) {
    const size_t size = failing.size();
    parts = std::min(parts, size);
    const size_t chunk = (size + parts - 1) / parts;
    bool reduced = false;
    // A piece alone, then everything but a piece.
    for (int complement = 0; complement < 2 && !reduced && !spent; ++complement) {
      for (size_t start = 0; start < size && !reduced; start += chunk) {
        if (out.runs >= max_runs) {
          spent = true;
          break;
        }
        const size_t end = std::min(size, start + chunk);
        std::vector<T> candidate;
        if (complement) {
          candidate.assign(failing.begin(), failing.begin() + start);
          candidate.insert(candidate.end(), failing.begin() + end, failing.end());
        } else {
          candidate.assign(failing.begin() + start, failing.begin() + end);
        }
        if (candidate.empty() || candidate.size() == size || !still_fails(candidate)) continue;
        failing = std::move(candidate);
        parts = complement ? std::max<size_t>(parts - 1, 2) : 2;
        reduced = true;
      }
    }
    if (reduced || spent) continue;
    if (parts >= size) break;  // every single step is needed
    parts = std::min(size, parts * 2);
  }
  out.minimal = !spent;
  out.steps = std::move(failing);
  return out;
}

}  // namespace sb::testing
