/*
 * Builds connection parameters from the settings' database section: the engine comes from its
 * name, and the four stored texts are deciphered with the settings' pass phrase.
 */
#include "session/connection_config.h"

#include "platform/cipher/cipher.h"

namespace sb::session {

// Only the exact text "sqlite" selects SQLite; any other value, empty included, means PostgreSQL.
db::Engine ConfiguredEngine(const config::Settings& settings) {
  return settings.database.engine == "sqlite" ? db::Engine::kSqlite : db::Engine::kPostgres;
}

void DecipherParameters(const config::Settings& settings, const std::string& server,
                        const std::string& login, const std::string& password,
                        const std::string& name, db::ConnectionParameters& p) {
  const std::string& phrase = settings.cipher.passphrase;
  p.server = cipher::DecipherText(server, phrase);
  p.login = cipher::DecipherText(login, phrase);
  p.password = cipher::DecipherText(password, phrase);
  p.database = cipher::DecipherText(name, phrase);
  // Under SQLite, a name that deciphers to empty becomes the default file path; PostgreSQL keeps
  // the empty name.
  if (ConfiguredEngine(settings) == db::Engine::kSqlite && p.database.empty())
    p.database = config::DefaultSqliteFile(settings).string();
}

db::ConnectionParameters ConfiguredParameters(const config::Settings& settings) {
  const config::DatabaseSettings& d = settings.database;
  db::ConnectionParameters p;
  DecipherParameters(settings, d.server, d.login, d.password, d.name, p);
  return p;
}

}  // namespace sb::session
