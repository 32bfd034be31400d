// `stockbook serve` as its own process on the test database, driven by
// browsers made of plain HTTP requests that send what the page sends: a
// server killed in the middle of a save and started again on the same data
// folder and port, and two servers on one database under sessions posting
// documents at once. Afterwards every document is whole or absent, the
// numbers are distinct, no document holds another's lines and
// `stockbook db check` finds nothing.
//
// Size of the two-server drill: STOCKBOOK_DRILL_SERVE_SESSIONS sessions per
// server (2) × STOCKBOOK_DRILL_SERVE_POSTINGS postings each (20);
// scripts/drill runs the full form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <semaphore>
#include <set>
#include <thread>

#include "dialogs/kit.h"
#include "platform/cipher/cipher.h"
#include "store/check.h"
#include "tests/host/child_process.h"
#include "tests/host/test_server.h"
#include "tests/documents/fixture.h"

namespace sb::host {
namespace {

using documents::SizeFromEnvironment;
using documents::Table;
using nlohmann::json;
using testing::Browser;
using testing::Child;
using testing::FreePort;
using testing::OpenBrowser;
using testing::ReadUntil;
using testing::Spawn;
using testing::WaitExit;

constexpr const char* kEntry = "B_单据登记";
constexpr int kProducts = 12;

std::string Barcode(int i) { return "69000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i); }
std::string Product(int i) { return "SP" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

// One `stockbook serve` process on a data folder and port; SIGTERM at the end
// unless it was killed before.
class ServeProcess {
 public:
  ServeProcess(std::filesystem::path data, int port) : data_(std::move(data)), port_(port) {}
  ~ServeProcess() {
    if (child_.pid > 0) {
      ::kill(child_.pid, SIGTERM);
      WaitExit(child_.pid, 20000);
    }
    if (child_.out >= 0) ::close(child_.out);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // Starts it and waits until it listens; returns what it said otherwise.
  std::string Start() {
    child_ = Spawn({SB_STOCKBOOK_EXE, "serve", "--data", data_.string(), "--port", std::to_string(port_),
                    "--log", (data_ / "requests.log").string()});
    std::string said = ReadUntil(child_.out, "listening", 30000);
    return said.find("listening") != std::string::npos ? "" : "serve did not start: " + said;
  }
  void Kill() {
    ::kill(child_.pid, SIGKILL);
    int status = 0;
    ::waitpid(child_.pid, &status, 0);
    ::close(child_.out);
    child_ = {};
  }
  int port() const { return port_; }

 private:
  std::filesystem::path data_;
  int port_;
  Child child_;
};

// An operator at a browser: the events the page sends for a login, the entry
// dialog's barcode box, its toolbar and message boxes.
class Clerk {
 public:
  explicit Clerk(int port) : b_(OpenBrowser(port)) {}

  Browser& browser() { return b_; }

  // A login page the server ended meanwhile (idle too long, or replaced by
  // newer ones of the same address) answers "expired" and shows a fresh one:
  // the operator types the login again, as at the page's notice, a few times
  // at most.
  bool Login(const std::string& account, const std::string& name, const std::string& password) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      bool ended = false;
      for (const auto& [box, text] : {std::pair{"TextBox3", account}, {"TextBox1", name}, {"TextBox2", password}}) {
        b_.Post({{"type", "control"}, {"sheet", "登录"}, {"name", box}, {"text", text}});
        ended = ended || b_.expired;
      }
      if (!ended) b_.Post({{"type", "click"}, {"sheet", "登录"}, {"shape", "登录"}});
      if (!ended && !b_.expired) break;
    }
    return b_.SheetName() == "主窗口";
  }
  // The entry dialog of in-stock or out-stock documents, from the main window.
  bool OpenEntry(bool in_stock) {
    const std::string sheet = in_stock ? "入库单据" : "出库单据";
    b_.Post({{"type", "click"}, {"sheet", "主窗口"}, {"shape", sheet}});
    if (b_.SheetName() != sheet) return false;
    b_.Post({{"type", "click"}, {"sheet", sheet}, {"shape", "新增"}});
    return TopForm() == kEntry;
  }
  // The header a save asks for: partner, and the first handler and type.
  void Header(const std::string& partner) {
    Type("TextBox2", partner);
    for (const char* combo : {"ComboBox2", "ComboBox3"}) Form({{"control", combo}, {"event", "Change"}, {"index", 0}});
  }
  void Type(const std::string& box, const std::string& text) {
    Form({{"control", box}, {"event", "Change"}, {"text", text}});
  }
  // A scan: the code in the barcode box and Enter.
  void Scan(const std::string& code) {
    Type("TextBox12", code);
    Form({{"control", "TextBox12"}, {"event", "KeyPress"}, {"keyAscii", 13}});
  }
  void Tool(const std::string& key) { Form({{"control", "Toolbar4"}, {"event", "ButtonClick"}, {"key", key}}); }
  // The event that presses a toolbar button, for a request sent without
  // waiting for the session to settle.
  static json ToolEvent(const std::string& key) {
    return {{"type", "form"}, {"form", kEntry}, {"control", "Toolbar4"}, {"event", "ButtonClick"}, {"key", key}};
  }
  // The message shown, answered with OK; "" when none is shown.
  std::string Acknowledge() {
    std::string prompt = b_.Prompt();
    if (!prompt.empty()) b_.Post({{"type", "msgbox"}, {"answer", "OK"}});
    return prompt;
  }
  std::string TopForm() const {
    if (!b_.state.contains("modals") || b_.state["modals"].empty()) return "";
    const json& top = b_.state["modals"].back();
    return top.value("type", "") == "form" ? top.value("name", "") : "";
  }

 private:
  void Form(json ev) {
    ev["type"] = "form";
    ev["form"] = kEntry;
    b_.Post(ev);
  }
  Browser b_;
};

// "单据编号:<number>保存成功！" → number; "" for any other text.
std::string SavedNumber(const std::string& prompt) {
  const std::string head = "单据编号:", tail = "保存成功！";
  if (prompt.rfind(head, 0) != 0 || prompt.size() < head.size() + tail.size() ||
      prompt.compare(prompt.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  return prompt.substr(head.size(), prompt.size() - head.size() - tail.size());
}

class ServeDrill : public documents::DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().InTransaction([&] {
      db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES "
                           "('主仓库', 'True', 'False', ?)", {kAccount}));
      db().Execute(db::Sql("INSERT INTO 员工信息 (员工姓名, 禁用, 授权码) VALUES ('张三', 'False', ?)", {kAccount}));
      db().Execute(db::Sql("INSERT INTO 入库单类型设置 (入库单类型, 默认, 排序码, 授权码) VALUES "
                           "('采购入库', 'True', 1, ?)", {kAccount}));
      db().Execute(db::Sql("INSERT INTO 出库单类型设置 (出库单类型, 默认, 排序码, 授权码) VALUES "
                           "('销售出库', 'True', 1, ?)", {kAccount}));
      for (int i = 1; i <= kProducts; ++i)
        db().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 商品条码, 商品类别, 单位, 预设进价, 预设售价, "
                             "禁用, 授权码) VALUES (?, ?, ?, '', '个', ?, ?, 'False', ?)",
                             {Product(i), "商品" + std::to_string(i), Barcode(i), double(i), double(i) + 0.5,
                              kAccount}));
    });
    root_ = data_folder() / "served";
  }

  // A data folder whose settings name the test database.
  std::filesystem::path DataFolder(const std::string& name) {
    const std::filesystem::path dir = root_ / name;
    std::filesystem::create_directories(dir);
    const std::string& phrase = settings().cipher.passphrase;
    json database = {{"engine", settings().database.engine},
                     {"server", cipher::EncipherText(params().server, phrase)},
                     {"name", cipher::EncipherText(params().database, phrase)},
                     {"login", cipher::EncipherText(params().login, phrase)},
                     {"password", cipher::EncipherText(params().password, phrase)}};
    std::ofstream(dir / "settings.json") << json{{"database", database}, {"host", {{"data_folder", dir.string()}}}}.dump();
    return dir;
  }

  // `stockbook db check` on the data folder's settings: its exit status.
  int CommandCheck(const std::filesystem::path& dir) {
    Child c = Spawn({SB_STOCKBOOK_EXE, "--settings", (dir / "settings.json").string(), "db", "check"});
    std::string said = ReadUntil(c.out, "\x04", 60000);  // everything, until it closes
    const int status = WaitExit(c.pid, 60000);
    ::close(c.out);
    if (status != 0) ADD_FAILURE() << "stockbook db check:\n" << said;
    return status;
  }

  void ExpectCheckClean() {
    const store::CheckReport report = store::CheckDatabase(db());
    EXPECT_TRUE(report.Clean()) << store::FormatReport(report);
  }

  // Lines by document number for one kind: product → quantity, and the
  // remarks the lines carry.
  struct Stored {
    std::map<std::string, double> lines;
    std::set<std::string> remarks;
  };
  std::map<std::string, Stored> StoredDocuments(bool in_stock) {
    std::map<std::string, Stored> out;
    for (const auto& r : Rows(std::string("SELECT 单据编号, 单据批注, 商品编号, 数量 FROM ") +
                              (in_stock ? "采购明细" : "销售明细"))) {
      Stored& s = out[r[0]];
      s.lines[r[2]] += text::Val(r[3]);
      s.remarks.insert(r[1]);
    }
    return out;
  }

  std::filesystem::path root_;
};

// Killed while a save is under way (held up by a lock on the lines, or at a
// random moment around it) and started again: the browser that was saving
// meets the login sheet, and the document is all there or not at all.
TEST_P(ServeDrill, KilledDuringASaveAndRestartedTheBrowserMeetsTheLoginSheetAndNothingIsHalfWritten) {
  const std::filesystem::path data = DataFolder("one");
  const int port = FreePort();
  std::mt19937 rng(20261213);
  std::set<std::string> acknowledged;  // remarks whose save was answered
  const int rounds = 6;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ServeProcess serve(data, port);
    ASSERT_EQ(serve.Start(), "");
    Clerk clerk(port);
    ASSERT_TRUE(clerk.Login(kAccount, "admin", "pw")) << clerk.browser().body;
    ASSERT_TRUE(clerk.OpenEntry(true)) << clerk.browser().state.dump();
    const std::string remark = "crash-" + std::to_string(round);
    clerk.Header("供应商甲");
    clerk.Type("TextBox4", remark);
    const size_t lines = 4 + rng() % (kProducts - 4);
    for (size_t i = 1; i <= lines; ++i) clerk.Scan(Barcode(static_cast<int>(i)));

    // Round 0 holds the lines' table so that the save waits inside its
    // transaction (on SQLite: at its start), the others kill at random.
    const bool held = round == 0;
    std::promise<void> release;
    std::promise<void> holding;
    std::thread holder;
    std::unique_ptr<db::Connection> other;
    if (held) {
      other = OpenAgain();
      holder = std::thread([&] {
        other->InTransaction([&] {
          if (engine() == db::Engine::kPostgres) other->Execute(db::Sql("LOCK TABLE 采购明细 IN SHARE MODE"));
          holding.set_value();
          release.get_future().wait();
        });
      });
      holding.get_future().wait();
    }
    Browser& b = clerk.browser();
    bool answered_busy = false;
    std::thread saver([&] {
      auto r = b.http->Post("/api/event", b.Headers(), Clerk::ToolEvent("保存").dump(), "application/json");
      if (r && r->status == 200) {
        json env = json::parse(r->body, nullptr, false);
        answered_busy = env.is_object() && env["state"].is_object() && env["state"].value("busy", false);
        if (env.is_object() && env["state"].is_object() && env["state"].contains("modals") &&
            !env["state"]["modals"].empty() &&
            !SavedNumber(env["state"]["modals"].back().value("prompt", "")).empty())
          acknowledged.insert(remark);
      }
    });
    if (held) {
      saver.join();
      EXPECT_TRUE(answered_busy) << "the save did not wait for the lock";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
    }
    serve.Kill();
    if (!held) saver.join();
    if (held) {
      release.set_value();
      holder.join();
      other.reset();
    }

    ServeProcess again(data, port);
    ASSERT_EQ(again.Start(), "");
    b.Get();
    EXPECT_EQ(b.status, 200);
    EXPECT_TRUE(b.expired);
    EXPECT_EQ(b.SheetName(), "登录");
    EXPECT_TRUE(b.state["modals"].empty()) << b.state.dump();

    // Whole or absent; present when the save was answered.
    std::optional<std::string> number;
    for (const auto& [n, doc] : StoredDocuments(true)) {
      if (!doc.remarks.count(remark)) continue;
      EXPECT_FALSE(number.has_value()) << remark << " saved twice: " << *number << " and " << n;
      number = n;
      EXPECT_EQ(doc.remarks.size(), 1u) << n << " holds lines of two saves";
      EXPECT_EQ(doc.lines.size(), lines) << n << " is incomplete";
    }
    if (held) {
      EXPECT_FALSE(number.has_value()) << "a save held up by the lock was still written";
    }
    if (acknowledged.count(remark)) {
      EXPECT_TRUE(number.has_value()) << remark << " was acknowledged but is gone";
    }
    ExpectCheckClean();
  }
  EXPECT_EQ(CommandCheck(data), 0);

  // The restarted server takes a save from a new login.
  ServeProcess serve(data, port);
  ASSERT_EQ(serve.Start(), "");
  Clerk clerk(port);
  ASSERT_TRUE(clerk.Login(kAccount, "admin", "pw"));
  ASSERT_TRUE(clerk.OpenEntry(true));
  clerk.Header("供应商甲");
  clerk.Scan(Barcode(1));
  clerk.Tool("保存");
  EXPECT_NE(SavedNumber(clerk.Acknowledge()), "");
  ExpectCheckClean();
}

// What the sessions acknowledged, shared between them.
struct Ledger {
  std::mutex mu;
  std::map<std::string, std::map<std::string, double>> documents;  // number → product → quantity
  std::map<std::string, std::string> remarks;                      // number → remark of its save
  std::vector<std::string> failures;
  long postings = 0;
};

// Sessions on two servers of one database post in-stock and out-stock
// documents on shared products, edit some and audit some.
TEST_P(ServeDrill, TwoServersOnOneDatabaseKeepTheLedgerWhole) {
  const long sessions = SizeFromEnvironment("STOCKBOOK_DRILL_SERVE_SESSIONS", 2);
  const long postings = SizeFromEnvironment("STOCKBOOK_DRILL_SERVE_POSTINGS", 20);
  const std::vector<std::filesystem::path> folders = {DataFolder("a"), DataFolder("b")};
  std::vector<std::unique_ptr<ServeProcess>> servers;
  for (const auto& dir : folders) {
    servers.push_back(std::make_unique<ServeProcess>(dir, FreePort()));
    ASSERT_EQ(servers.back()->Start(), "");
  }

  Ledger ledger;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(ledger.mu);
    ledger.failures.push_back(what);
  };
  // Every browser here comes from one address, of which a server keeps only
  // so many login pages (a further one replaces the oldest, even while its
  // login runs): no more than that stand at a server's login page at once.
  std::vector<std::unique_ptr<std::counting_semaphore<>>> login_pages;
  for (size_t i = 0; i < servers.size(); ++i)
    login_pages.push_back(std::make_unique<std::counting_semaphore<>>(
        static_cast<std::ptrdiff_t>(ServeOptions().max_anonymous_per_address)));
  auto work = [&](long index) {
    const std::string who = "session " + std::to_string(index);
    std::counting_semaphore<>& page = *login_pages[index % servers.size()];
    page.acquire();
    Clerk clerk(servers[index % servers.size()]->port());
    const bool in = clerk.Login(kAccount, "admin", "pw");
    page.release();
    const bool in_stock = index / servers.size() % 2 == 0;
    if (!in) return fail(who + ": no login: " + clerk.browser().body);
    if (!clerk.OpenEntry(in_stock)) return fail(who + ": no entry dialog: " + clerk.browser().state.dump());
    std::mt19937 rng(static_cast<unsigned>(index) + 7);
    std::map<std::string, double> grid;
    auto scan = [&](int n) {
      for (; n > 0; --n) {
        const int i = 1 + static_cast<int>(rng() % kProducts);
        clerk.Scan(Barcode(i));
        grid[Product(i)] += 1;
      }
    };
    // Saves what the grid holds; the number, or "" after a message noted.
    auto save = [&](const std::string& remark) -> std::string {
      clerk.Tool("保存");
      const std::string prompt = clerk.Acknowledge();
      const std::string number = SavedNumber(prompt);
      if (number.empty()) {
        fail(who + " " + remark + ": " + (prompt.empty() ? clerk.browser().state.dump() : prompt));
        return "";
      }
      std::lock_guard<std::mutex> lock(ledger.mu);
      ledger.documents[number] = grid;
      ledger.remarks[number] = remark;
      ++ledger.postings;
      return number;
    };
    for (long k = 0; k < postings; ++k) {
      const std::string remark = "s" + std::to_string(index) + "-" + std::to_string(k);
      clerk.Tool("新增");
      if (!clerk.Acknowledge().empty()) return fail(who + ": a question at 新增");
      grid.clear();
      clerk.Header(in_stock ? "供应商甲" : "客户乙");
      clerk.Type("TextBox4", remark);
      scan(1 + static_cast<int>(rng() % 4));
      const std::string number = save(remark);
      if (number.empty()) continue;
      const unsigned next = rng() % 4;
      if (next == 0) {  // edited: one more line, saved again under its number
        clerk.Tool("修改");
        scan(1);
        const std::string again = save(remark);
        if (!again.empty() && again != number) fail(who + ": " + number + " saved again as " + again);
      } else if (next == 1) {
        clerk.Tool("审核");
        const std::string prompt = clerk.Acknowledge();
        if (prompt != "单据编号:" + number + "审核成功！") fail(who + ": audit of " + number + ": " + prompt);
      }
    }
  };
  std::vector<std::thread> threads;
  for (long i = 0; i < sessions * static_cast<long>(servers.size()); ++i) threads.emplace_back(work, i);
  for (auto& t : threads) t.join();
  for (const std::string& f : ledger.failures) ADD_FAILURE() << f;
  ASSERT_GT(ledger.postings, 0);

  // Every number belongs to one document, whose lines come from one save and
  // are exactly what that save acknowledged.
  EXPECT_EQ(Rows("SELECT 单据编号 FROM (SELECT DISTINCT 单据编号 FROM 采购明细 UNION ALL"
                 " SELECT DISTINCT 单据编号 FROM 销售明细) x GROUP BY 单据编号 HAVING COUNT(*) > 1"),
            Table{});
  long lost = 0;
  std::set<std::string> present;
  for (bool in_stock : {true, false}) {
    for (const auto& [number, doc] : StoredDocuments(in_stock)) {
      present.insert(number);
      auto it = ledger.documents.find(number);
      const bool whole = it != ledger.documents.end() && it->second == doc.lines &&
                         doc.remarks == std::set<std::string>{ledger.remarks[number]};
      EXPECT_TRUE(whole) << number << " holds lines no save of it acknowledged";
      lost += !whole;
    }
  }
  for (const auto& [number, lines] : ledger.documents) {
    EXPECT_TRUE(present.count(number)) << number << " was acknowledged but is gone";
    lost += !present.count(number);
  }
  ExpectCheckClean();
  servers.clear();
  EXPECT_EQ(CommandCheck(folders[0]), 0);
  // The line scripts/drill puts in its table.
  std::printf("drill: serve %s 2x%ldx%ld %ld %ld\n", db::EngineName(engine()), sessions, postings,
              ledger.postings, lost);
}

SB_BOTH_ENGINES(ServeDrill);

}  // namespace
}  // namespace sb::host
