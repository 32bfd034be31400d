/*
 * Turns the JSON settings file into a Settings value, starting from the struct defaults and
 * overwriting only the keys present. LoadSettings deals with the file system (a missing file gives
 * the defaults; an unreadable or non-regular one throws) and passes the text to ParseSettings,
 * which walks each known section through a Reader. Reader checks types and ranges and raises every
 * failure as a SettingsError prefixed with the source, naming the key but never its value.
 */
#include "platform/config/settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace sb::config {

namespace {

using nlohmann::json;

// Holds the source name so that every Fail message starts with "settings file <source>: ".
class Reader {
 public:
  explicit Reader(const std::string& source) : source_(source) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw SettingsError("settings file " + source_ + ": " + what);
  }

  // The object under `key` of `parent`, or nullptr when absent.
  const json* Section(const json& parent, const char* key) const {
    auto it = parent.find(key);
    if (it == parent.end()) return nullptr;
    // A present key of any other type is an error, not a missing section.
    if (!it->is_object()) Fail(std::string("\"") + key + "\" must be an object");
    return &*it;
  }

  void Text(const json* section, const char* section_name, const char* key,
            std::string& out) const {
    // A null section (an absent one) leaves `out` at its default.
    if (section == nullptr) return;
    auto it = section->find(key);
    if (it == section->end()) return;
    if (!it->is_string()) Fail(Name(section_name, key) + " must be a text");
    out = it->get<std::string>();
  }

  template <typename Int>
  void Integer(const json* section, const char* section_name, const char* key, int64_t min,
               int64_t max, Int& out) const {
    if (section == nullptr) return;
    auto it = section->find(key);
    if (it == section->end()) return;
    // With min 1 and max 65535 the text is " must be a whole number from 1 to 65535"; with the
    // int64_t maximum it reads " from 0 up".
    std::string range = " must be a whole number from " + std::to_string(min) +
                        (max == std::numeric_limits<int64_t>::max() ? " up" : " to " + std::to_string(max));
    // Non-integer numbers such as 30.5, and any non-number, fail here.
    if (!it->is_number_integer()) Fail(Name(section_name, key) + range);
    int64_t v;
    if (it->is_number_unsigned()) {
      uint64_t u = it->get<uint64_t>();
      // Unsigned values above the int64_t maximum would wrap in the cast, so they fail instead.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        Fail(Name(section_name, key) + range);
      v = static_cast<int64_t>(u);
    } else {
      v = it->get<int64_t>();
    }
    if (v < min || v > max) Fail(Name(section_name, key) + range);
    // The callers' bounds fit Int, so the narrowing cast keeps the value.
    out = static_cast<Int>(v);
  }

 private:
  static std::string Name(const char* section, const char* key) {
    return std::string("\"") + section + "." + key + "\"";
  }

  std::string source_;
};

// Line and column (from 1) of a byte offset, for parse errors.
std::string Position(const std::string& text, size_t byte) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

Settings DefaultSettings() { return Settings{}; }

Settings ParseSettings(const std::string& json_text, const std::string& source) {
  Reader r(source);
  json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::parse_error& e) {
    // The parser's own text may quote the file, which holds secrets.
    r.Fail("not valid JSON at " + Position(json_text, e.byte == 0 ? 0 : e.byte - 1));
  }
  if (!doc.is_object()) r.Fail("must hold a JSON object");

  Settings s;
  if (const json* db = r.Section(doc, "database")) {
    r.Text(db, "database", "engine", s.database.engine);
    // "postgresql" is accepted and stored as "postgres".
    if (s.database.engine == "postgresql") s.database.engine = "postgres";
    // Also checked when the key is absent; the default "sqlite" passes.
    if (s.database.engine != "sqlite" && s.database.engine != "postgres")
      r.Fail("\"database.engine\" must be \"sqlite\" or \"postgres\"");
    r.Text(db, "database", "server", s.database.server);
    r.Text(db, "database", "name", s.database.name);
    r.Text(db, "database", "login", s.database.login);
    r.Text(db, "database", "password", s.database.password);
  }
  // Section returns nullptr for an absent "cipher", and Text then keeps the default.
  r.Text(r.Section(doc, "cipher"), "cipher", "passphrase", s.cipher.passphrase);
  r.Text(r.Section(doc, "sheets"), "sheets", "protection_code", s.sheets.protection_code);
  if (const json* pictures = r.Section(doc, "pictures")) {
    r.Text(pictures, "pictures", "base_url", s.pictures.base_url);
    r.Text(pictures, "pictures", "ca_file", s.pictures.ca_file);
    r.Integer(pictures, "pictures", "timeout_seconds", 1, 3600, s.pictures.timeout_seconds);
  }
  if (const json* host = r.Section(doc, "host")) {
    r.Text(host, "host", "listen_address", s.host.listen_address);
    r.Integer(host, "host", "port", 1, 65535, s.host.port);
    r.Text(host, "host", "data_folder", s.host.data_folder);
    r.Integer(host, "host", "session_idle_minutes", 1, std::numeric_limits<int>::max(),
              s.host.session_idle_minutes);
    r.Integer(host, "host", "upload_limit_bytes", 0, std::numeric_limits<int64_t>::max(),
              s.host.upload_limit_bytes);
    r.Text(host, "host", "server_names", s.host.server_names);
  }
  return s;
}

Settings LoadSettings(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // Tested before `ec`, so a file that does not exist gives the defaults rather than an error.
  if (status.type() == std::filesystem::file_type::not_found) return DefaultSettings();
  const std::string source = path.string();
  if (ec) throw SettingsError("settings file " + source + ": cannot be read (" + ec.message() + ")");
  if (!std::filesystem::is_regular_file(status))
    throw SettingsError("settings file " + source + ": is not a file");
  // Binary mode keeps the bytes unchanged, so parse positions match the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError("settings file " + source + ": cannot be read (" + std::strerror(errno) + ")");
  std::ostringstream text;
  text << in.rdbuf();
  // Copying the stream sets bad() on a read failure, and that failure is reported here.
  if (in.bad()) throw SettingsError("settings file " + source + ": cannot be read");
  return ParseSettings(text.str(), source);
}

std::filesystem::path DefaultSqliteFile(const Settings& settings) {
  // A relative data_folder such as the default "data" resolves against the current working
  // directory.
  return std::filesystem::path(settings.host.data_folder) / "stockbook.db";
}

}  // namespace sb::config
