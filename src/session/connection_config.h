// The configured database: which engine the settings name, and the four
// enciphered connection texts deciphered with the settings' pass phrase
// (for SQLite an empty name is the default database file). The command
// line, the login sheet and the library all read them here.
#pragma once

#include <string>

#include "platform/config/settings.h"
#include "platform/db/connection.h"

namespace sb::session {

db::Engine ConfiguredEngine(const config::Settings& settings);

// Deciphers the four texts into `p` in this order; throws
// cipher::CipherError for a damaged one (the ones before it are taken).
void DecipherParameters(const config::Settings& settings, const std::string& server,
                        const std::string& login, const std::string& password,
                        const std::string& name, db::ConnectionParameters& p);

// The settings' own four texts deciphered.
db::ConnectionParameters ConfiguredParameters(const config::Settings& settings);

}  // namespace sb::session
