// The host as someone on the network meets it, with plain HTTP requests:
// nothing but the login sheet before a login, the operator's grants on
// every sheet, session ids renewed at login and logout, slowed password
// guessing, and a server that slow, idle or bursty clients cannot take over.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/server.h"
#include "platform/cipher/cipher.h"
#include "session/permissions.h"
#include "tests/host/child_process.h"
#include "tests/host/fake_macros.h"
#include "tests/host/test_server.h"
#include "tests/support/library_fixture.h"

namespace sb::host {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

using testing::Browser;
using testing::Child;
using testing::FreePort;
using testing::ReadUntil;
using testing::Spawn;
using testing::WaitExit;
using testing::OpenBrowser;

// Reads the host workbook layout from host/workbook.json, found by climbing three levels from this
// source file's directory, so the tests meet the same sheets the product serves.
nlohmann::json HostLayout() {
  auto source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream in(source / "host" / "workbook.json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// --- The stock-keeping workbook behind a real server, on both engines --------

class HostSecurityTest : public sb::testing::LibraryTest {
 protected:
  // Each test gets two accounts with 70 customers and 70 warehouses apiece, an admin and a clerk
  // in demo, and a server wired to the test database.
  void SetUp() override {
    LibraryTest::SetUp();
    // Stops here when the base fixture skipped the engine or already failed, since there is no
    // database to fill.
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount("demo", "演示公司");
    CreateAccount("other", "别家公司");
    AddOperator("demo", "admin", "pw-admin");
    // Only the clerk's id is kept, for the grant given partway through a test.
    clerk_ = AddOperator("demo", "clerk", "pw-clerk");
    db().InTransaction([&] {
      for (int i = 1; i <= 70; ++i) {
        for (const char* account : {"demo", "other"}) {
          // Names start with a prefix per account, which is what Leaks looks for.
          std::string name = std::string(account == std::string("demo") ? "甲方客户" : "乙方客户") +
                             std::to_string(i);
          db().Execute(db::Sql(
              "INSERT INTO 客户信息 (客户名称, 禁用, 授权码) VALUES (?, 'False', ?)", {name, account}));
          db().Execute(db::Sql(
              "INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES (?, 'False', 'False', ?)",
              {name + "仓", account}));
        }
      }
    });

    const config::Settings base = settings();
    const db::ConnectionParameters& p = params();
    host_ = std::make_unique<testing::TestServer>([&](ServeOptions& o) {
      o.settings.database = base.database;
      // The server reads its connection fields enciphered with its own passphrase, so the plain
      // test parameters are enciphered with that same phrase here.
      const std::string& phrase = o.settings.cipher.passphrase;
      o.settings.database.server = cipher::EncipherText(p.server, phrase);
      o.settings.database.name = cipher::EncipherText(p.database, phrase);
      o.settings.database.login = cipher::EncipherText(p.login, phrase);
      o.settings.database.password = cipher::EncipherText(p.password, phrase);
      o.layout = HostLayout();
      o.macros = StockbookMacros;
      o.settle_wait = std::chrono::seconds(5);
      // Failed-login throttling reads this clock, so a test moves time forward by bumping
      // fake_seconds_ instead of sleeping; it is atomic because server threads read it.
      o.login_clock = [this] { return Clock::time_point(std::chrono::seconds(fake_seconds_.load())); };
    });
    port_ = host_->port();
  }
  void TearDown() override {
    // The server goes first so no request still uses the database when the base fixture tears it
    // down.
    host_.reset();
    LibraryTest::TearDown();
  }

  Browser Open() { return OpenBrowser(port_); }
  void Type(Browser& b, const std::string& name, const std::string& text) {
    b.Post({{"type", "control"}, {"sheet", "登录"}, {"name", name}, {"text", text}});
  }
  // TextBox3 takes the account code, TextBox1 the operator and TextBox2 the password; the click on
  // the login shape submits them.
  void Login(Browser& b, const std::string& name, const std::string& password,
             const std::string& account = "demo") {
    Type(b, "TextBox3", account);
    Type(b, "TextBox1", name);
    Type(b, "TextBox2", password);
    b.Post({{"type", "click"}, {"sheet", "登录"}, {"shape", "登录"}});
  }
  // The list sheets of the host workbook (those with the paging box).
  std::vector<std::string> ListSheets() {
    std::vector<std::string> out;
    const json layout = HostLayout();
    for (const auto& s : layout["sheets"]) {
      std::string name = s["name"];
      // Every sheet but the login sheet and the main window counts as a list sheet.
      if (name != "登录" && name != "主窗口") out.push_back(name);
    }
    return out;
  }
  // True when either account's customer rows appear anywhere in the browser's state.
  static bool Leaks(const Browser& b) {
    std::string all = b.state.dump();
    return all.find("甲方客户") != std::string::npos || all.find("乙方客户") != std::string::npos;
  }

  long clerk_ = 0;
  std::atomic<int64_t> fake_seconds_{1000000};
  std::unique_ptr<testing::TestServer> host_;
  int port_ = 0;
};

TEST_P(HostSecurityTest, BeforeALoginNothingButTheLoginSheetLeaves) {
  Browser b = Open();
  // With another company's code already typed, any query that ran would have that account to use.
  Type(b, "TextBox3", "other");  // another company's code in the account box
  std::vector<json> events;
  for (const std::string& sheet : ListSheets()) {
    events.push_back({{"type", "activate"}, {"sheet", sheet}});
    // Refresh, query, export, print and next page, then a page size, Enter (key 13) in the page
    // box and a row selection, each of which could list or send data.
    for (const char* shape : {"刷新", "查询", "导出", "打印", "下一页"})
      events.push_back({{"type", "click"}, {"sheet", sheet}, {"shape", shape}});
    events.push_back({{"type", "control"}, {"sheet", sheet}, {"name", "每页数"}, {"text", "600"}});
    events.push_back({{"type", "key"}, {"sheet", sheet}, {"name", "当前页"}, {"key", 13}});
    events.push_back({{"type", "select"}, {"sheet", sheet}, {"row", 3}});
    events.push_back({{"type", "activate"}, {"sheet", sheet}});  // and once more after all that
  }
  for (const json& ev : events) {
    b.Post(ev);
    ASSERT_EQ(b.status, 200) << ev.dump();
    EXPECT_EQ(b.SheetName(), "登录") << ev.dump();
    EXPECT_FALSE(Leaks(b)) << ev.dump();
    // Not even a permission prompt may appear: before a login these events are dropped silently.
    EXPECT_TRUE(b.state["modals"].empty()) << ev.dump() << b.Prompt();
    // Re-reading the state checks that no event moved the session off the login sheet in a later
    // answer.
    b.Get();
    EXPECT_EQ(b.SheetName(), "登录") << ev.dump();
  }
  EXPECT_TRUE(b.state["downloads"].empty());
}

TEST_P(HostSecurityTest, AnOperatorWithoutAGrantSeesNoSheetOfIt) {
  Browser b = Open();
  Login(b, "clerk", "pw-clerk");
  ASSERT_EQ(b.SheetName(), "主窗口") << b.Prompt();
  for (const std::string& sheet : ListSheets()) {
    // These two sheets are open to every operator, so they cannot show a refusal.
    if (sheet == "库存报警" || sheet == "默认打印模板") continue;  // open to every operator
    b.Post({{"type", "activate"}, {"sheet", sheet}});
    EXPECT_EQ(b.Prompt(), session::kNoPermissionMessage) << sheet;
    // Answering the no-permission message returns the clerk to the main window.
    b.Post({{"type", "msgbox"}, {"answer", "OK"}});
    EXPECT_EQ(b.SheetName(), "主窗口") << sheet;
    // Events naming the sheet while it is not shown reach nothing.
    for (const char* shape : {"刷新", "查询", "导出", "打印"}) {
      b.Post({{"type", "click"}, {"sheet", sheet}, {"shape", shape}});
      EXPECT_EQ(b.SheetName(), "主窗口") << sheet << " " << shape;
      EXPECT_FALSE(Leaks(b)) << sheet << " " << shape;
    }
  }
  EXPECT_TRUE(b.state["downloads"].empty());

  // With the grant the same requests list the rows (of its own account only).
  Grant("demo", clerk_, "客户信息");
  b.Post({{"type", "activate"}, {"sheet", "客户信息"}});
  ASSERT_EQ(b.SheetName(), "客户信息") << b.Prompt();
  b.Post({{"type", "click"}, {"sheet", "客户信息"}, {"shape", "刷新"}});
  EXPECT_NE(b.state.dump().find("甲方客户"), std::string::npos);
  // Rows of the other account never reach it, even with the grant.
  EXPECT_EQ(b.state.dump().find("乙方客户"), std::string::npos);
}

TEST_P(HostSecurityTest, LoginAndLogoutEachGiveANewSessionIdAndEndTheOld) {
  Browser b = Open();
  const std::string before = b.cookie;
  Login(b, "admin", "pw-admin");
  ASSERT_EQ(b.SheetName(), "主窗口") << b.Prompt();
  const std::string in = b.cookie;
  EXPECT_NE(in, before);

  // The id known before the login is dead.
  Browser stale;
  stale.http = std::make_unique<httplib::Client>("127.0.0.1", port_);
  stale.cookie = before;
  stale.Get();
  // 409 rather than a fresh login page, and nothing of the logged-in data.
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body.find("甲方客户"), std::string::npos);

  b.Post({{"type", "activate"}, {"sheet", "客户信息"}});
  b.Post({{"type", "click"}, {"sheet", "客户信息"}, {"shape", "刷新"}});
  ASSERT_TRUE(Leaks(b));  // admin sees the rows

  // Logout first asks for confirmation; only the Yes answer ends the session and issues another
  // id.
  b.Post({{"type", "logout"}});
  EXPECT_EQ(b.Prompt(), "是否注销重新登录？");
  b.Post({{"type", "msgbox"}, {"answer", "Yes"}});
  EXPECT_EQ(b.SheetName(), "登录");
  const std::string out = b.cookie;
  EXPECT_NE(out, in);
  EXPECT_FALSE(Leaks(b));

  stale.cookie = in;
  stale.Get();
  EXPECT_EQ(stale.status, 409);
  // A stale id is refused on event posts as well as on state reads.
  stale.Take(stale.http->Post("/api/event", stale.Headers(),
                              json{{"type", "activate"}, {"sheet", "客户信息"}}.dump(),
                              "application/json"));
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body.find("甲方客户"), std::string::npos);

  // The new session holds nothing of the old one.
  b.Post({{"type", "activate"}, {"sheet", "客户信息"}});
  // The new session starts at the login sheet and cannot open a list sheet.
  EXPECT_EQ(b.SheetName(), "登录");
  EXPECT_FALSE(Leaks(b));
}

TEST_P(HostSecurityTest, RepeatedFailedLoginsAreSlowedDown) {
  Browser b = Open();
  // Six wrong passwords in a row, each answered with the ordinary failure message.
  for (int i = 0; i < 6; ++i) {
    Login(b, "admin", "wrong-" + std::to_string(i));
    EXPECT_EQ(b.Prompt(), "账号或密码错误!或不存在") << i;
    b.Post({{"type", "msgbox"}, {"answer", "OK"}});
  }
  // Once throttled, even the right password is refused with a wait message, and the login sheet
  // stays.
  Login(b, "admin", "pw-admin");  // the right password, too soon
  EXPECT_EQ(b.Prompt(), "登录失败次数过多，请1秒后再试。");
  b.Post({{"type", "msgbox"}, {"answer", "OK"}});
  EXPECT_EQ(b.SheetName(), "登录");
  // Throttling follows the client's address, not the operator name, so another operator is held
  // back too.
  Login(b, "clerk", "pw-clerk");  // the same address, another name
  EXPECT_EQ(b.Prompt(), "登录失败次数过多，请1秒后再试。");
  b.Post({{"type", "msgbox"}, {"answer", "OK"}});

  // Two fake seconds exceed the one-second wait shown, and the correct login then succeeds.
  fake_seconds_ += 2;  // the wait is over: never a lasting lockout
  Login(b, "admin", "pw-admin");
  EXPECT_EQ(b.SheetName(), "主窗口") << b.Prompt();
}

// Instantiates every HostSecurityTest case for each database engine.
SB_BOTH_ENGINES(HostSecurityTest);

// --- The HTTP server itself, with a workbook of one sheet --------------------------

class HostGuardTest : public ::testing::Test {
 protected:
  // A one-sheet workbook whose "Go" shape throws an error carrying SQL text and a server path;
  // adjust runs last so a test can replace any option, including the macros.
  void Start(const std::function<void(ServeOptions&)>& adjust = {}) {
    host_ = std::make_unique<testing::TestServer>([&](ServeOptions& o) {
      o.layout = testing::TinyLayout();
      o.macros = testing::Fake([](MacrosEnv&, const workbook::EventOutcome& e) {
        if (e.name == "Go") throw std::runtime_error("SELECT secret FROM t in /srv/stockbook/data");
      });
      if (adjust) adjust(o);
    });
    port_ = host_->port();
    server_ = &host_->server();
    dir_ = host_->dir();
  }
  void TearDown() override { host_.reset(); }

  // A raw connection to the server from `from` (another loopback address
  // stands for another machine).
  int Connect(const char* from) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    // Binding the source address before connecting is what makes the server see the chosen
    // address; either failure closes the socket and returns -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      ::close(fd);
      return -1;
    }
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &s.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&s), sizeof(s)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  static void Send(int fd, const std::string& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // The head of the answer, "" on a reset or when none came in time.
  static std::string ReadHead(int fd, int timeout_ms, int* error = nullptr) {
    std::string got;
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Reads until the blank line that ends the head; each poll waits only for the time left, so
    // the whole read stays within timeout_ms.
    while (got.find("\r\n\r\n") == std::string::npos) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      // A failed recv records errno, a reset being ECONNRESET; a return of 0 means the server
      // closed the connection, and both end the loop with whatever was read.
      if (n < 0 && error) *error = errno;
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // How long a normal request from 127.0.0.1 takes to be answered.
  std::chrono::milliseconds TimeNormalRequest() {
    auto start = Clock::now();
    httplib::Client c("127.0.0.1", port_);
    // Thirty-second timeouts let a starved server show up as a long time rather than as a failed
    // request.
    c.set_connection_timeout(30, 0);
    c.set_read_timeout(30, 0);
    auto r = c.Get("/api/state");
    EXPECT_TRUE(r);
    if (r) {
      EXPECT_EQ(r->status, 200);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

  std::unique_ptr<testing::TestServer> host_;
  Server* server_ = nullptr;
  std::filesystem::path dir_;
  int port_ = 0;
};

// Without the guard, 40 such clients hold every worker and a normal request
// waits for them to give up, many seconds later.
TEST_F(HostGuardTest, SlowAndIdleClientsDoNotStarveOthers) {
  Start();
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    int fd = Connect("127.0.0.2");
    ASSERT_GE(fd, 0);
    Send(fd, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    slow.push_back(fd);
  }
  std::atomic<bool> trickle{true};
  // A header on every connection about every 500 ms keeps each one active; sleeping in 100 ms
  // steps lets the thread stop within 100 ms of trickle turning false.
  std::thread t([&] {  // one header line now and then, never the end
    for (int n = 0; trickle; ++n) {
      for (int fd : slow) Send(fd, "X-Slow-" + std::to_string(n) + ": 1\r\n");
      for (int i = 0; i < 5 && trickle; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(TimeNormalRequest().count(), 2000);
  trickle = false;
  t.join();
  for (int fd : slow) ::close(fd);

  // Kept-alive connections that say nothing more, likewise.
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int fd = Connect("127.0.0.2");
    ASSERT_GE(fd, 0);
    // Complete requests this time, after which each connection stays open and silent.
    Send(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(TimeNormalRequest().count(), 2000);
  for (int fd : idle) ::close(fd);
}

TEST_F(HostGuardTest, ABurstOfNewConnectionsIsAnsweredWithoutResets) {
  Start();
  // One hundred threads connect at the same moment: each counts itself ready and spins until all
  // have, so the connects arrive as one burst.
  constexpr int kClients = 100;
  std::vector<std::string> heads(kClients);
  std::vector<int> errors(kClients, 0);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      int fd = Connect("127.0.0.1");
      if (fd < 0) {
        errors[i] = errno;
        return;
      }
      // Connection: close, so the server ends the connection after answering and the head is all
      // there is to read.
      Send(fd, "POST /api/event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
      heads[i] = ReadHead(fd, 30000, &errors[i]);
      ::close(fd);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) {
    // Any errno means a failed connect or a reset, and each thread must have received a status
    // line.
    EXPECT_EQ(errors[i], 0) << i << ": " << std::strerror(errors[i]);
    EXPECT_EQ(heads[i].rfind("HTTP/1.1 ", 0), 0u) << i;
  }
  EXPECT_EQ(server_->SessionCount(), 0u);  // no cookie, no session
}

TEST_F(HostGuardTest, SessionsNobodyLoggedIntoAreCappedAndExpireSoon) {
  // Anonymous sessions expire after 300 ms idle, so the wait below stays short.
  Start([](ServeOptions& o) { o.anonymous_idle = std::chrono::milliseconds(300); });
  // A new client per request carries no cookie, so each request asks for a new session.
  for (int i = 0; i < 30; ++i) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Get("/api/state");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  // Both the live sessions and their folders under data/sessions stay at or below 8, however many
  // were asked for.
  EXPECT_LE(server_->SessionCount(), 8u);
  size_t folders = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "data" / "sessions")) {
    (void)e;
    ++folders;
  }
  EXPECT_LE(folders, 8u);
  // Waits up to 20 seconds for every anonymous session to expire.
  auto until = Clock::now() + std::chrono::seconds(20);
  while (server_->SessionCount() > 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server_->SessionCount(), 0u);
}

// Lets a held event go and waits for its request, also when a test stops early.
struct Release {
  std::atomic<bool>& go;
  std::thread& t;
  ~Release() {
    go = true;
    if (t.joinable()) t.join();
  }
};

// A new login page from an address with its share of them in use replaces
// the one idle longest, never one still handling an event: a login in hand
// would otherwise answer with the main window of a session already gone.
TEST_F(HostGuardTest, ALoginPageHandlingAnEventIsNeverReplaced) {
  std::atomic<bool> entered{false}, go{false};
  Start([&](ServeOptions& o) {
    // Two login pages per address, so each of the three opens below must replace an existing one.
    o.max_anonymous_per_address = 2;
    o.macros = testing::Fake([&](MacrosEnv&, const workbook::EventOutcome& e) {
      if (e.name != "Go") return;
      entered = true;
      // Holds the "Go" event inside the macro until the test sets go, keeping a's session busy.
      sb::testing::WaitUntil([&] { return go.load(); }, std::chrono::seconds(30));
    });
  });
  Browser a = OpenBrowser(port_);
  std::thread click([&] { a.Post({{"type", "click"}, {"shape", "Go"}}); });
  Release release{go, click};
  ASSERT_TRUE(sb::testing::WaitUntil([&] { return entered.load(); }));

  std::vector<Browser> others;
  // Three more pages from the same address: each must push out the idle page of longest standing,
  // never a.
  for (int i = 0; i < 3; ++i) {
    others.push_back(OpenBrowser(port_));
    EXPECT_EQ(others.back().status, 200) << i;
  }
  EXPECT_EQ(server_->SessionCount(), 2u);  // a and the newest page
  go = true;
  click.join();
  EXPECT_EQ(a.status, 200);
  // a's held click still answers normally and a's session lives on.
  EXPECT_FALSE(a.expired);
  a.Get();
  EXPECT_FALSE(a.expired);
  others.front().Get();  // the first of the others gave way
  EXPECT_TRUE(others.front().expired);
}

TEST_F(HostGuardTest, NoLoginPageIsFreeWhenEveryOneIsHandlingAnEvent) {
  std::atomic<bool> entered{false}, go{false};
  Start([&](ServeOptions& o) {
    // One login page per address, and it will be busy.
    o.max_anonymous_per_address = 1;
    o.macros = testing::Fake([&](MacrosEnv&, const workbook::EventOutcome& e) {
      if (e.name != "Go") return;
      entered = true;
      sb::testing::WaitUntil([&] { return go.load(); }, std::chrono::seconds(30));
    });
  });
  Browser a = OpenBrowser(port_);
  std::thread click([&] { a.Post({{"type", "click"}, {"shape", "Go"}}); });
  Release release{go, click};
  ASSERT_TRUE(sb::testing::WaitUntil([&] { return entered.load(); }));
  Browser b = OpenBrowser(port_);
  // With the only slot busy, a new page is refused with 503 instead of replacing it.
  EXPECT_EQ(b.status, 503);
  go = true;
  click.join();
  EXPECT_FALSE(a.expired);
  Browser c = OpenBrowser(port_);  // a is free again: it gives way
  EXPECT_EQ(c.status, 200);
}

TEST_F(HostGuardTest, OnlyTheServersOwnNamesAndOriginAreServed) {
  Start();
  httplib::Client c("127.0.0.1", port_);
  // A Host header naming any other server is answered with 421, whether for the page or the API;
  // localhost with the server's port is accepted.
  EXPECT_EQ(c.Get("/", {{"Host", "evil.example:8080"}})->status, 421);
  EXPECT_EQ(c.Get("/api/state", {{"Host", "rebound.example"}})->status, 421);
  EXPECT_EQ(c.Get("/", {{"Host", "localhost:" + std::to_string(port_)}})->status, 200);

  Browser b = OpenBrowser(port_);
  json ev = {{"type", "control"}, {"name", "TextBox1"}, {"text", "x"}};
  auto h = b.Headers();
  // An Origin from elsewhere is refused with 403 even with a valid session; the server's own
  // origin is accepted.
  h.emplace("Origin", "http://evil.example");
  EXPECT_EQ(b.http->Post("/api/event", h, ev.dump(), "application/json")->status, 403);
  auto own = b.Headers();
  own.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(b.http->Post("/api/event", own, ev.dump(), "application/json")->status, 200);
}

TEST_F(HostGuardTest, ControlCharactersAreRefusedAndErrorsShowNoDetails) {
  Start();
  Browser b = OpenBrowser(port_);
  // A NUL inside the text is refused with a prompt instead of being stored.
  b.Post({{"type", "control"}, {"name", "TextBox1"}, {"text", std::string("a\0b", 3)}});
  EXPECT_EQ(b.Prompt(), kControlCharacterMessage);
  b.Post({{"type", "msgbox"}, {"answer", "OK"}});
  b.Post({{"type", "control"}, {"name", "TextBox1"}, {"text", "a\tb\r\nc"}});  // these are fine
  EXPECT_TRUE(b.state["modals"].empty());
  // The text is stored as typed; the dump shows the tab, carriage return and line feed in their
  // JSON escapes.
  EXPECT_NE(b.state.dump().find("a\\tb\\r\\nc"), std::string::npos);

  // The macro throws an error carrying SQL text and a path; the prompt shows a reference number
  // but neither detail.
  b.Post({{"type", "click"}, {"shape", "Go"}});
  std::string prompt = b.Prompt();
  EXPECT_NE(prompt.find("参考号"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("SELECT"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("/srv"), std::string::npos) << prompt;
}

TEST(HostServerTest, AStopBeforeRunKeepsItFromStarting) {
  ServeOptions o;
  o.settings.host.port = 0;
  o.settings.host.data_folder = (std::filesystem::temp_directory_path() / ("sb_stop_" + RandomToken(4))).string();
  o.layout = testing::TinyLayout();
  o.macros = testing::Fake({});
  Server server(std::move(o));
  // Bind with port 0 returns the port picked, so a value above zero means the socket is bound.
  ASSERT_GT(server.Bind(), 0);
  // Stop comes before Run, so Run must return at once rather than serve.
  server.Stop();
  std::atomic<bool> returned{false};
  std::thread run([&] {
    server.Run();
    returned = true;
  });
  // Waits up to 10 seconds (200 steps of 50 ms); a second Stop keeps the join from hanging if Run
  // did not return.
  for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(returned);
  if (!returned) server.Stop();
  run.join();
}

// --- The command: one server per port and data folder ------------------------------

TEST(HostCommandTest, ASecondServerOnThePortOrTheDataFolderStopsAndTouchesNothing) {
  auto dir = std::filesystem::temp_directory_path() / ("sb_serve_" + RandomToken(4));
  auto data = dir / "data", other = dir / "other";
  std::string port = std::to_string(FreePort());
  // Starts the real executable as a child, then waits up to 20 seconds for it to say it is
  // listening.
  Child first = Spawn({SB_STOCKBOOK_EXE, "serve", "--data", data.string(), "--port", port});
  ASSERT_GT(first.pid, 0);
  std::string said = ReadUntil(first.out, "listening", 20000);
  ASSERT_NE(said.find("listening"), std::string::npos) << said;

  // Its files are the operator's alone.
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  // The data folder is open only to its owner, and the lock file is readable and writable only by
  // its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data / "serve.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A file of one of its sessions, say an export under way.
  std::filesystem::create_directories(data / "sessions" / "s1" / "exports");
  std::ofstream(data / "sessions" / "s1" / "exports" / "列表.xlsx") << "half";

  Child same = Spawn({SB_STOCKBOOK_EXE, "serve", "--data", data.string(), "--port", port});
  // Same data folder and port: the second server exits with status 1 and says the folder is in
  // use.
  EXPECT_EQ(WaitExit(same.pid, 20000), 1);
  EXPECT_NE(ReadUntil(same.out, "\n", 1000).find("in use"), std::string::npos);
  // Another data folder on the taken port also exits with 1, saying it cannot listen.
  Child port_taken = Spawn({SB_STOCKBOOK_EXE, "serve", "--data", other.string(), "--port", port});
  EXPECT_EQ(WaitExit(port_taken.pid, 20000), 1);
  EXPECT_NE(ReadUntil(port_taken.out, "\n", 1000).find("cannot listen"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data / "sessions" / "s1" / "exports" / "列表.xlsx"));

  // The first one still answers.
  httplib::Client c("127.0.0.1", std::stoi(port));
  auto r = c.Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  ::kill(first.pid, SIGTERM);
  EXPECT_EQ(WaitExit(first.pid, 20000), 0);
  for (int fd : {first.out, same.out, port_taken.out}) ::close(fd);
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace sb::host
