// stockbook: the command line. "--settings FILE" (default
// data/settings.json) comes first and names the settings file for every
// command; session::Commands() maps the administrative commands to the code
// that runs them, and `serve` starts the browser workbook host. "--help" or
// "-h" prints the usage on standard output; a usage error prints it on
// standard error and exits with status 2.
#include <sys/stat.h>

#include <cstdio>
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

using sb::session::CommandLine;

int Usage(std::FILE* to, int status) {
  std::fprintf(to, "usage: stockbook [--settings FILE] <command> ...\n");
  std::fprintf(to, "       stockbook --version | --help\n");
#ifdef SB_HAVE_SERVER
  std::fprintf(
      to, "       stockbook [--settings FILE] serve [--port N] [--data DIR] [--idle-seconds N]\n"
      "                 [--log FILE]\n");
#endif
  for (const sb::session::CommandEntry& e : sb::session::Commands())
    std::fprintf(to, "       %s\n", e.usage);
  std::fprintf(to, "A command followed by --help prints its own usage.\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever the system creates (the database file, the data folder, session
  // files, exports) is readable by the operator's account alone.
  ::umask(077);
  const CommandLine line =
      sb::session::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case CommandLine::Action::kVersion:
      std::printf("stockbook %s\n", STOCKBOOK_VERSION_TEXT);
      return 0;
    case CommandLine::Action::kHelp:
      return Usage(stdout, 0);
    case CommandLine::Action::kUsageError:
      if (!line.error.empty()) std::fprintf(stderr, "stockbook: %s\n", line.error.c_str());
      return Usage(stderr, 2);
    case CommandLine::Action::kRun:
      break;
  }

  if (line.command == "serve") {
#ifdef SB_HAVE_SERVER
    // The server reads its own words; a settings file named first is handed
    // on ahead of them, so one named after `serve` still wins.
    std::vector<std::string> words = {argv[0], "serve"};
    if (line.settings_file) words.insert(words.end(), {"--settings", *line.settings_file});
    words.insert(words.end(), line.args.begin(), line.args.end());
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return sb::host::ServeMain(static_cast<int>(words.size()), pointers.data());
#else
    std::fprintf(stderr, "stockbook: this build has no server\n");
    return Usage(stderr, 2);
#endif
  }

  for (const sb::session::CommandEntry& e : sb::session::Commands()) {
    if (line.command != e.name) continue;
    sb::config::Settings settings = sb::config::DefaultSettings();
    // The usage needs no settings, so a damaged file does not hide it.
    if (!sb::session::AsksForHelp(line.args)) {
      try {
        settings = sb::config::LoadSettings(line.settings_file.value_or("data/settings.json"));
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "stockbook: %s\n", ex.what());
        return 1;
      }
    }
    sb::session::CommandContext ctx{settings, std::cout, std::cerr};
    return e.run(ctx, line.args);
  }
  return Usage(stderr, 2);  // not reached: ParseCommandLine knows the commands
}
