// The administrative commands of the command line: preparing the configured
// database, provisioning accounts and their operators, and enciphering a
// connection text for the settings file. Each returns the exit status.
//
//   stockbook db init
//   stockbook account create CODE --company NAME [--password P]
//   stockbook account reset-password CODE NAME [--password P]
//   stockbook encipher TEXT
#pragma once

#include <ostream>
#include <string>
#include <vector>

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

// The configured database: the settings' four enciphered texts deciphered
// with the settings' pass phrase; for SQLite an empty name is the default
// database file. Throws cipher::CipherError for a damaged text.
db::ConnectionParameters ConfiguredParameters(const config::Settings& settings);
db::Engine ConfiguredEngine(const config::Settings& settings);

// `args` are the words after the command's name.
int DbCommand(const CommandContext& ctx, const std::vector<std::string>& args);
int AccountCommand(const CommandContext& ctx, const std::vector<std::string>& args);
int EncipherCommand(const CommandContext& ctx, const std::vector<std::string>& args);

}  // namespace sb::session
