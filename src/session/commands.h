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


// `args` are the words after the command's name.
int DbCommand(const CommandContext& ctx, const std::vector<std::string>& args);
int AccountCommand(const CommandContext& ctx, const std::vector<std::string>& args);
int EncipherCommand(const CommandContext& ctx, const std::vector<std::string>& args);

}  // namespace sb::session
