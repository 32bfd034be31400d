// GET /health follows the database without restarting the host, and the
// request log writes one line per request without what the user typed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/server.h"
#include "platform/cipher/cipher.h"
#include "store/schema.h"
#include "tests/host/fake_macros.h"
#include "tests/support/db/engines.h"
#include "tests/support/test_util.h"

namespace sb::host {
namespace {

namespace fs = std::filesystem;

// Runs once per engine; if the engine is skipped or SetUp already failed, it returns early and
// leaves dir_ empty. The fresh database is migrated first, so /health can report the latest schema
// version.
class HealthTest : public sb::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = fs::temp_directory_path() / ("sb_health_" + RandomToken(4));
    fs::create_directories(dir_ / "web");
    params_ = FreshDatabase();
    store::Migrate(*engines().Open(engine(), params_));
  }
  // Stop must come before join, or join waits forever on Run. The test body may already have
  // joined, which the joinable check allows.
  void TearDown() override {
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    EngineTest::TearDown();
  }

  // Port 0 lets Bind pick a free port and return it. Each database setting is enciphered with the
  // settings' passphrase. A health_reuse of 0 makes the first /health after Unplug see the change.
  int Start() {
    ServeOptions o;
    o.settings.host.port = 0;
    o.settings.host.data_folder = (dir_ / "data").string();
    auto& d = o.settings.database;
    const std::string& phrase = o.settings.cipher.passphrase;
    d.engine = db::EngineName(engine());
    d.server = cipher::EncipherText(params_.server, phrase);
    d.login = cipher::EncipherText(params_.login, phrase);
    d.password = cipher::EncipherText(params_.password, phrase);
    d.name = cipher::EncipherText(params_.database, phrase);
    o.web_folder = dir_ / "web";
    o.layout = testing::TinyLayout();
    o.macros = testing::Fake([](MacrosEnv&, const workbook::EventOutcome&) {});
    o.health_reuse = std::chrono::milliseconds(0);
    o.request_log = RequestLog::Open((dir_ / "requests.log").string());
    server_ = std::make_unique<Server>(std::move(o));
    int port = server_->Bind();
    thread_ = std::thread([this] { server_->Run(); });
    return port;
  }

  // Takes the database away (renames it, or on SQLite its folder) and
  // brings it back.
  void Unplug() { Rename(false); }
  void PlugIn() { Rename(true); }
  // With back false, "name" becomes "name_off"; with back true it goes the other way. On SQLite
  // the file's parent folder is renamed instead of the file.
  void Rename(bool back) {
    std::string name = params_.database;
    if (engine() == db::Engine::kSqlite) name = fs::path(name).parent_path().string();
    std::string from = back ? name + "_off" : name, to = back ? name : name + "_off";
    if (engine() == db::Engine::kSqlite) {
      fs::rename(from, to);
      return;
    }
    // Every engine other than SQLite goes through a PostgreSQL admin connection built from the
    // environment.
    auto admin = engines().Open(db::Engine::kPostgres, sb::testing::PostgresFromEnvironment().params);
    // Both names are made of letters, digits and "_" by the fixture.
    admin->Execute("ALTER DATABASE " + from + " RENAME TO " + to);
  }

  fs::path dir_;
  db::ConnectionParameters params_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

TEST_P(HealthTest, FollowsTheDatabaseWithoutARestart) {
  if (engine() == db::Engine::kSqlite) {
    // The folder goes away with the file: keep the file alone in its own.
    fs::path own = fs::path(params_.database).parent_path() / "own";
    fs::create_directories(own);
    fs::rename(params_.database, own / "stock.db");
    // The moved path is stored before Start, so the server is given the file's new place.
    params_.database = (own / "stock.db").string();
  }
  const int port = Start();
  ASSERT_GT(port, 0);
  httplib::Client http("127.0.0.1", port);
  auto health = [&] {
    auto r = http.Get("/health");
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  };
  // The server answers from its own thread and may not be listening yet, so the first 200 is
  // waited for.
  ASSERT_TRUE(sb::testing::WaitUntil([&] { return health().first == 200; })) << health().second;
  auto up = nlohmann::json::parse(health().second);
  EXPECT_EQ(up["schema_version"], store::LatestSchemaVersion());
  EXPECT_EQ(up["database"], "reachable");

  Unplug();
  // This is checked at once, without waiting, which relies on the zero reuse set in Start.
  auto down = health();
  EXPECT_EQ(down.first, 503);
  EXPECT_EQ(nlohmann::json::parse(down.second)["database"], "unreachable");
  EXPECT_EQ(down.second.find(params_.database), std::string::npos);  // no detail to the caller
  PlugIn();
  EXPECT_EQ(health().first, 200);

  // One line per request, the failure's reason noted in the log.
  server_->Stop();
  // The server thread is ended before the log is read, so no request is still being handled.
  thread_.join();
  std::ifstream in(dir_ / "requests.log");
  std::stringstream log;
  log << in.rdbuf();
  // The request carried no account or operator, and each shows as "-".
  EXPECT_NE(log.str().find("account=- operator=- op=\"GET /health\" status=503 ms="), std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("note=\"health: "), std::string::npos) << log.str();
}

SB_BOTH_ENGINES(HealthTest);

// Only the method, the path and, for an event body, its type and shape or name make up the
// operation. What was typed is never part of it, and a body that is not JSON gives just the method
// and path.
TEST(RequestLogTest, OperationsNameTheEventButNotWhatWasTyped) {
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    const char* op;
  } cases[] = {
      {"GET", "/api/state", "", "GET /api/state"},
      {"POST", "/api/event", R"({"type":"click","shape":"刷新"})", "POST /api/event click 刷新"},
      {"POST", "/api/event", R"({"type":"control","name":"密码","text":"s3cret"})",
       "POST /api/event control 密码"},
      {"POST", "/api/event", "not json", "POST /api/event"},
  };
  for (const Case& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.body = c.body;
    EXPECT_EQ(OperationOf(req), c.op);
  }

  const fs::path file = fs::temp_directory_path() / ("sb_log_" + RandomToken(4));
  {
    auto log = RequestLog::Open(file.string());
    httplib::Request req;
    req.method = "POST";
    req.path = "/api/event";
    req.body = R"({"type":"control","name":"密码","text":"s3cret"})";
    httplib::Response res;
    res.status = 200;
    // Marking the start right before Write is what makes the expected duration ms=0.
    RequestLog::MarkStart();
    log->Write(req, res, "ACME", "张 三\n");
  }
  // The log is closed at the end of the block above, before the file is read back.
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("account=ACME operator=\"张 三\\x0a\" op=\"POST /api/event control 密码\" "
                      "status=200 ms=0"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
  // The log file must give no access at all to others.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_all, fs::perms::none);
  fs::remove(file);
}

}  // namespace
}  // namespace sb::host
