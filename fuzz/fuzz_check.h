// What the fuzz targets share: a check that stops the run with its reason
// (libFuzzer keeps the input that failed it), and the input as a text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sb::fuzz {

// Stops the run when `ok` is false; `what` says which rule broke.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace sb::fuzz
