// The host's event messages: what a browser posts to /api/event, parsed as
// the server parses it and handed to a browser session with the real
// workbook macros on a small SQLite database. Whatever arrives, the session
// answers JSON and keeps working; before a login nothing but the login sheet
// is shown; the changes sent to a browser that holds a version of the
// state turn it into the state itself.
//
// Input: a first line of flags ("L" logs in as the account's admin before
// the events, "D" asks for changes instead of whole states), then one event
// per line, at most kMaxEvents. Every input starts from the same database.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "host/macros.h"
#include "host/session.h"
#include "platform/cipher/cipher.h"
#include "platform/config/settings.h"
#include "platform/db/opener.h"
#include "session/accounts.h"
#include "store/schema.h"
#include "tests/support/test_util.h"

namespace {

using nlohmann::json;
using sb::fuzz::Check;
using Millis = std::chrono::milliseconds;

constexpr size_t kMaxEvents = 48;
constexpr Millis kWait{20000};

// The database every input starts from, the settings and the page layout;
// the folder goes when the program ends normally.
struct World {
  World();
  sb::testing::TempFolder folder{"sb_fuzz_host_" + std::to_string(::getpid())};
  std::filesystem::path pristine = folder.path() / "pristine.db";
  std::filesystem::path database = folder.path() / "data" / "stockbook.db";
  sb::config::Settings settings;
  json layout;
  sb::db::EngineOpener opener;  // the sessions', one after another
};

World::World() {
  std::filesystem::create_directories(folder.path() / "data");
  {
    auto conn = opener.Open(sb::db::Engine::kSqlite, {"", pristine.string(), "", ""});
    sb::store::Migrate(*conn);
    sb::session::CreateAccount(*conn, "demo", "演示公司", "pw-1", sb::session::HashCost::kMinimum);
    for (const char* name : {"甲客户", "乙客户", "丙客户"})
      conn->Execute(sb::db::Sql("INSERT INTO 客户信息 (客户名称, 禁用, 授权码) VALUES (?, 'False', 'demo')",
                                {std::string(name)}));
  }
  settings = sb::config::DefaultSettings();
  settings.database.engine = "sqlite";
  settings.host.data_folder = (folder.path() / "data").string();
  settings.database.name = sb::cipher::EncipherText(database.string(), settings.cipher.passphrase);
  std::ifstream in(SB_SOURCE_DIR "/host/workbook.json");
  std::stringstream text;
  text << in.rdbuf();
  layout = json::parse(text.str());
}

json Parse(const std::string& answer) {
  json j = json::parse(answer, nullptr, false);
  Check(!j.is_discarded() && j.is_object(), "the session answers a JSON object");
  return j;
}

// The rules every settled state keeps.
void CheckState(sb::host::BrowserSession& s, const json& state) {
  if (state.value("busy", true) || state.value("closed", false) || !state.contains("sheet")) return;
  if (!s.LoggedIn())
    Check(state["sheet"].value("name", "") == "登录", "before a login only the login sheet is shown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::string_view input = sb::fuzz::AsText(data, size);
  const size_t first = input.find('\n');
  const std::string_view flags = input.substr(0, first);
  input = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const bool login = flags.find('L') != std::string_view::npos;
  const bool deltas = flags.find('D') != std::string_view::npos;

  for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(world.database.string() + tail);
  std::filesystem::copy_file(world.pristine, world.database);

  sb::host::SessionOptions o;
  o.settings = world.settings;
  o.folder = world.folder.path() / "session";
  o.layout = world.layout;
  o.macros = sb::host::StockbookMacros;
  o.opener = &world.opener;
  auto session = std::make_unique<sb::host::BrowserSession>("fuzz", std::move(o));
  sb::host::BrowserSession& s = *session;

  if (login) {
    for (const auto& [name, text] : {std::pair{"TextBox3", "demo"}, {"TextBox1", "admin"}, {"TextBox2", "pw-1"}})
      s.Event({{"type", "control"}, {"name", name}, {"text", text}}, kWait);
    s.Event({{"type", "click"}, {"shape", "登录"}}, kWait);
    Check(s.LoggedIn(), "the admin logs in");
  }

  json held = Parse(s.State(kWait));
  uint64_t version = held.value("seq", uint64_t{0});
  for (size_t n = 0; n < kMaxEvents && !input.empty() && !s.Closed(); ++n) {
    const size_t nl = input.find('\n');
    const std::string line(input.substr(0, nl));
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    // As the server takes the body of POST /api/event.
    json ev = json::parse(line, nullptr, false);
    if (ev.is_discarded() || !ev.is_object()) continue;

    if (!deltas) {
      json state = Parse(s.Event(ev, kWait, "127.0.0.1"));
      Check(state.contains("reply") || state.value("busy", false) || state.value("closed", false),
            "a settled answer carries the event's reply");
      CheckState(s, state);
      continue;
    }
    json answer = Parse(s.Event(ev, kWait, "127.0.0.1", version));
    if (answer.contains("patch")) {
      Check(answer.value("base", uint64_t{1}) == version, "changes start from the version held");
      held = held.patch(answer["patch"]);
      version = answer["version"].get<uint64_t>();
    } else if (answer.contains("version")) {
      held = answer["state"];
      version = answer["version"].get<uint64_t>();
    } else {
      continue;  // busy or closed: the browser keeps what it holds
    }
    json whole = Parse(s.State(kWait));
    if (whole.value("seq", uint64_t{0}) == version)
      Check(whole == held, "the changes turn the held state into the state");
    CheckState(s, whole);
  }
  session.reset();
  return 0;
}
