// The system's settings, read from a JSON file at start-up. A missing file
// or a missing key gives the default; unknown keys are ignored; a file that
// is not valid JSON, or a known key of the wrong type or out of range, is a
// SettingsError naming the file and the key (never the value).
//
// Shape of the file, with the defaults:
//   {
//     "database": {
//       "engine":   "sqlite",   // "sqlite" or "postgres" ("postgresql" too)
//       "server":   "",         // the four connection texts, each enciphered
//       "name":     "",         //   with cipher.passphrase and written as hex;
//       "login":    "",         //   for SQLite an empty name means
//       "password": ""          //   <host.data_folder>/stockbook.db
//     },
//     "cipher":   { "passphrase": "kelmitun" },
//     "sheets":   { "protection_code": "8" },   // the sheets' protection code
//     "pictures": {
//       "base_url": "/pictures/",               // picture server address, ending
//                                               //   in "/"; a path: the host's own
//                                               //   picture service
//       "ca_file": "",                          // a further trusted certificate
//                                               //   authority (PEM file) for https
//       "timeout_seconds": 30                   // an upload's longest time, 1-3600
//     },
//     "host": {
//       "listen_address": "127.0.0.1",
//       "port": 8080,                           // 1-65535
//       "data_folder": "data",
//       "session_idle_minutes": 30,             // at least 1
//       "upload_limit_bytes": 20971520,         // 0 or more
//       "server_names": ""                      // names the browser may use for
//                                               //   the host besides localhost,
//                                               //   127.0.0.1, ::1 and the listen
//                                               //   address; comma-separated
//     }
//   }
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sb::config {

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DatabaseSettings {
  std::string engine = "sqlite";  // "sqlite" or "postgres"
  // Enciphered (hex) connection texts; see sb::cipher::DecipherText.
  std::string server;
  std::string name;
  std::string login;
  std::string password;
};

struct CipherSettings {
  std::string passphrase = "kelmitun";
};

struct SheetSettings {
  std::string protection_code = "8";
};

struct PictureSettings {
  std::string base_url = "/pictures/";
  std::string ca_file;       // extra trusted certificate authority; "" none
  int timeout_seconds = 30;  // of one upload
};

struct HostSettings {
  std::string listen_address = "127.0.0.1";
  int port = 8080;
  std::string data_folder = "data";
  int session_idle_minutes = 30;
  int64_t upload_limit_bytes = 20971520;  // 20 MiB
  std::string server_names;               // comma-separated host names
};

struct Settings {
  DatabaseSettings database;
  CipherSettings cipher;
  SheetSettings sheets;
  PictureSettings pictures;
  HostSettings host;
};

Settings DefaultSettings();

// Reads the settings file at `path`; the defaults when it does not exist.
// Throws SettingsError when it cannot be read or is malformed.
Settings LoadSettings(const std::filesystem::path& path);

// The same from JSON text; `source` names it in error texts.
Settings ParseSettings(const std::string& json_text, const std::string& source);

// The SQLite database file used when database.name is empty.
std::filesystem::path DefaultSqliteFile(const Settings& settings);

}  // namespace sb::config
