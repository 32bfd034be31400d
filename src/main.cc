// stockbook: the command line. Sub-commands grow with the system.
#include <cstdio>
#include <cstring>
#include <string>

#include "stockbook_version.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("stockbook %s\n", STOCKBOOK_VERSION_TEXT);
    return 0;
  }
  std::fprintf(stderr, "usage: stockbook <command> [options]   (stockbook --version)\n");
  return 2;
}
