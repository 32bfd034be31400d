// The .ods import reader (see import_file.h).
#include "fuzz/import_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sb::fuzz::FuzzImport(data, size, "ods");
  return 0;
}
