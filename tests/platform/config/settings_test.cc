/*
 * Checks how settings are read from a JSON file. It starts from built-in defaults, overrides only
 * the keys that are present, ignores unknown keys, and normalises the engine name. Invalid files
 * or values raise SettingsError, and the message names the file path and the dotted key while
 * never quoting the value. SettingsFileTest writes each sample into a temporary folder that is
 * removed after every test.
 */
#include "platform/config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace sb::config {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs from sharing one folder.
    dir_ = fs::temp_directory_path() / ("sb_settings_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& text) {
    fs::path p = dir_ / "stockbook.json";
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  fs::path dir_;
};

TEST(SettingsTest, Defaults) {
  Settings s = DefaultSettings();
  EXPECT_EQ(s.database.engine, "sqlite");
  EXPECT_EQ(s.database.server, "");
  EXPECT_EQ(s.database.name, "");
  EXPECT_EQ(s.database.login, "");
  EXPECT_EQ(s.database.password, "");
  EXPECT_EQ(s.cipher.passphrase, "kelmitun");
  EXPECT_EQ(s.sheets.protection_code, "8");
  EXPECT_EQ(s.pictures.base_url, "/pictures/");
  EXPECT_EQ(s.pictures.ca_file, "");
  EXPECT_EQ(s.pictures.timeout_seconds, 30);
  EXPECT_EQ(s.host.listen_address, "127.0.0.1");
  EXPECT_EQ(s.host.port, 8080);
  EXPECT_EQ(s.host.data_folder, "data");
  EXPECT_EQ(s.host.session_idle_minutes, 30);
  EXPECT_EQ(s.host.upload_limit_bytes, 20971520);
  // The database file lies in data_folder under the name stockbook.db.
  EXPECT_EQ(DefaultSqliteFile(s), fs::path("data") / "stockbook.db");
}

TEST_F(SettingsFileTest, MissingFileGivesDefaults) {
  Settings s = LoadSettings(dir_ / "absent.json");
  EXPECT_EQ(s.cipher.passphrase, "kelmitun");
  EXPECT_EQ(s.host.port, 8080);
}

TEST_F(SettingsFileTest, ReadsEveryKeyAndIgnoresUnknownOnes) {
  // "pool" and "comment" are unknown keys and must be ignored rather than rejected.
  Settings s = LoadSettings(Write(R"({
    "database": {"engine": "postgresql", "server": "AB", "name": "CD", "login": "EF",
                 "password": "0123", "pool": 4},
    "cipher": {"passphrase": "other"},
    "sheets": {"protection_code": "x"},
    "pictures": {"base_url": "http://pictures.example/", "ca_file": "/etc/ca.pem",
                 "timeout_seconds": 7},
    "host": {"listen_address": "0.0.0.0", "port": 9090, "data_folder": "/var/sb",
             "session_idle_minutes": 5, "upload_limit_bytes": 0},
    "comment": "anything"
  })"));
  // The engine name "postgresql" is expected to be read as "postgres".
  EXPECT_EQ(s.database.engine, "postgres");
  EXPECT_EQ(s.database.server, "AB");
  EXPECT_EQ(s.database.name, "CD");
  EXPECT_EQ(s.database.login, "EF");
  EXPECT_EQ(s.database.password, "0123");
  EXPECT_EQ(s.cipher.passphrase, "other");
  EXPECT_EQ(s.sheets.protection_code, "x");
  EXPECT_EQ(s.pictures.base_url, "http://pictures.example/");
  EXPECT_EQ(s.pictures.ca_file, "/etc/ca.pem");
  EXPECT_EQ(s.pictures.timeout_seconds, 7);
  EXPECT_EQ(s.host.listen_address, "0.0.0.0");
  EXPECT_EQ(s.host.port, 9090);
  EXPECT_EQ(s.host.data_folder, "/var/sb");
  EXPECT_EQ(s.host.session_idle_minutes, 5);
  EXPECT_EQ(s.host.upload_limit_bytes, 0);
  EXPECT_EQ(DefaultSqliteFile(s), fs::path("/var/sb/stockbook.db"));
}

TEST_F(SettingsFileTest, MissingKeysKeepTheirDefaults) {
  // An empty database object is valid and leaves every database default in place.
  Settings s = LoadSettings(Write(R"({"host": {"port": 1}, "database": {}})"));
  EXPECT_EQ(s.host.port, 1);
  EXPECT_EQ(s.host.listen_address, "127.0.0.1");
  EXPECT_EQ(s.database.engine, "sqlite");
  EXPECT_EQ(s.cipher.passphrase, "kelmitun");
}

TEST_F(SettingsFileTest, MalformedFilesAreErrorsNamingFileAndKey) {
  struct Case {
    const char* text;
    const char* expected;  // part of the error text
  } cases[] = {
      {"", "not valid JSON at line 1"},
      {"{\"cipher\": {\"passphrase\": \"secret-value\"", "not valid JSON at line 1"},
      {"{\n\"a\": 1,\n\"b\": }", "not valid JSON at line 3"},
      {"[1, 2]", "must hold a JSON object"},
      {R"({"host": 5})", "\"host\" must be an object"},
      {R"({"host": {"port": "8080"}})", "\"host.port\" must be a whole number from 1 to 65535"},
      {R"({"host": {"port": 0}})", "\"host.port\""},
      {R"({"host": {"port": 65536}})", "\"host.port\""},
      {R"({"host": {"port": 80.5}})", "\"host.port\""},
      {R"({"host": {"session_idle_minutes": 0}})", "\"host.session_idle_minutes\""},
      {R"({"host": {"upload_limit_bytes": -1}})", "\"host.upload_limit_bytes\""},
      {R"({"host": {"upload_limit_bytes": 18446744073709551615}})", "\"host.upload_limit_bytes\""},
      {R"({"database": {"engine": "mysql"}})", "\"database.engine\""},
      {R"({"pictures": {"timeout_seconds": 0}})", "\"pictures.timeout_seconds\""},
      {R"({"database": {"password": 1234}})", "\"database.password\" must be a text"},
      {R"({"cipher": {"passphrase": null}})", "\"cipher.passphrase\" must be a text"},
  };
  for (const auto& c : cases) {
    fs::path p = Write(c.text);
    try {
      LoadSettings(p);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const SettingsError& e) {
      std::string what = e.what();
      // Each message must name the file it came from.
      EXPECT_NE(what.find(p.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.expected), std::string::npos) << what;
      // The secret passphrase and the numeric password appear in the samples but must not appear
      // in any message.
      EXPECT_EQ(what.find("secret-value"), std::string::npos) << what;
      EXPECT_EQ(what.find("1234"), std::string::npos) << what;
    }
  }
}

TEST_F(SettingsFileTest, UnreadablePathIsAnError) {
  // A folder exists but cannot be read as a file, so it is an error rather than the missing-file
  // case that falls back to defaults.
  EXPECT_THROW(LoadSettings(dir_), SettingsError);  // a folder, not a file
}

}  // namespace
}  // namespace sb::config
