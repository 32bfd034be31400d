// The administrative commands of the command line: preparing the configured
// database, provisioning accounts and their operators, and enciphering a
// connection text for the settings file. Each returns the exit status: 0
// done (also for "--help" or "-h", which print the usage on `out`), 1
// failed, 2 a usage error (the usage goes to `err`).
//
//   stockbook [--settings FILE] db init | backup FILE | restore FILE [--force]
//                                  | check [--repair] | copy --to SETTINGS
//   stockbook [--settings FILE] account create CODE --company NAME [--password P]
//   stockbook [--settings FILE] account reset-password CODE NAME [--password P]
//   stockbook [--settings FILE] encipher TEXT
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "session/connection_config.h"
#include "platform/config/settings.h"
#include "platform/db/connection.h"
#include "session/accounts.h"

namespace sb::session {

struct CommandContext {
  config::Settings settings;
  std::ostream& out;
  std::ostream& err;
  HashCost hash_cost = HashCost::kInteractive;
};


// Where automatic backups go (before a schema upgrade, before 系统初始化
// deletes anything): <host.data_folder>/backups.
std::filesystem::path BackupFolder(const config::Settings& settings);

// `args` are the words after the command's name.
int DbCommand(const CommandContext& ctx, const std::vector<std::string>& args);
int AccountCommand(const CommandContext& ctx, const std::vector<std::string>& args);
int EncipherCommand(const CommandContext& ctx, const std::vector<std::string>& args);

// The commands above by name, with their usage lines.
struct CommandEntry {
  const char* name;
  int (*run)(const CommandContext& ctx, const std::vector<std::string>& args);
  const char* usage;  // after "stockbook ", one or more lines
};
const std::vector<CommandEntry>& Commands();

// The words of a command line (without the program's name) split into the
// options before the command, the command and its own words:
//   [--settings FILE] <command> ...  |  --help  |  -h  |  --version
// The administrative commands also take "--settings FILE" among their own
// words; `serve` parses its own words.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kUsageError;
  std::string error;  // for kUsageError; empty when no words were given
  std::optional<std::string> settings_file;
  std::string command;
  std::vector<std::string> args;
};
CommandLine ParseCommandLine(const std::vector<std::string>& words);

// Whether a command's words ask for its usage ("--help" or "-h" before any
// "--").
bool AsksForHelp(const std::vector<std::string>& args);

}  // namespace sb::session
