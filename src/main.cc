// stockbook: the command line. A small table maps each command to the code
// that runs it; "--settings FILE" (default data/settings.json) names the
// settings file for the commands that use it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/config/settings.h"
#include "session/commands.h"
#include "stockbook_version.h"

#if __has_include("host/server.h")
#include "host/server.h"
#define SB_HAVE_SERVER 1
#endif

namespace {

using Command = int (*)(const sb::session::CommandContext&, const std::vector<std::string>&);

struct Entry {
  const char* name;
  Command run;
  const char* usage;
};

const Entry kCommands[] = {
    {"db", sb::session::DbCommand, "db init"},
    {"account", sb::session::AccountCommand,
     "account create CODE --company NAME [--password P] | "
     "account reset-password CODE NAME [--password P]"},
    {"encipher", sb::session::EncipherCommand, "encipher TEXT"},
};

int Usage() {
  std::fprintf(stderr, "usage: stockbook [--settings FILE] <command> ...\n");
  std::fprintf(stderr, "       stockbook --version\n");
#ifdef SB_HAVE_SERVER
  std::fprintf(stderr, "       stockbook serve ...\n");
#endif
  for (const Entry& e : kCommands) std::fprintf(stderr, "       stockbook %s\n", e.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever the system creates (the database file, the data folder, session
  // files, exports) is readable by the operator's account alone.
  ::umask(077);
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("stockbook %s\n", STOCKBOOK_VERSION_TEXT);
    return 0;
  }
#ifdef SB_HAVE_SERVER
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return sb::host::ServeMain(argc, argv);
#endif

  std::string settings_file = "data/settings.json";
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--settings") == 0) {
      if (i + 1 >= argc) return Usage();
      settings_file = argv[++i];
    } else {
      words.emplace_back(argv[i]);
    }
  }
  if (words.empty()) return Usage();

  for (const Entry& e : kCommands) {
    if (words[0] != e.name) continue;
    sb::config::Settings settings;
    try {
      settings = sb::config::LoadSettings(settings_file);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "stockbook: %s\n", ex.what());
      return 1;
    }
    sb::session::CommandContext ctx{settings, std::cout, std::cerr};
    return e.run(ctx, std::vector<std::string>(words.begin() + 1, words.end()));
  }
  return Usage();
}
