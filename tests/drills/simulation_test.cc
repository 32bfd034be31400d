// The seeded simulation: two browser sessions (one per account) play
// operators through the library's own dialogs and operations — logins and
// re-logins, documents saved, edited, audited, unaudited and deleted,
// master records added in their dialogs, categories added and renamed in the
// category tree, imports (and dry runs) of customers, warehouses and
// products, the administrator's initialization, and reads of the other
// account's documents — in an order drawn from one seed, with statement and
// commit failures injected at a set rate. A shadow model in memory takes a
// step only when the library acknowledged it. Without a fault the library
// must also do exactly what the model predicts.
//
// What is checked when:
//  - after every step, in the step itself: what the user saw (a failure
//    message only with a fault injected, nothing unforeseen, nothing
//    swallowed), each session still in its own account and still logged in;
//  - after every step, what the step could have changed, against the model:
//    the documents it aimed at in either account (lines, states,
//    warehouses; absent where the model has none, so a number in both line
//    tables or a write into the other account shows), and when it touched
//    documents the account's balances and monthly sums as sums of the
//    model's lines; after a master-record, category, import or
//    initialization step the account's master records, categories,
//    products and operators;
//  - every STOCKBOOK_SIM_CHECK_EVERY steps and after the last: the whole
//    database — db check (integrity, balances and monthly sums against the
//    lines, kept row counts, counters), every document, balance, monthly
//    sum, master record, category, product and operator of both accounts
//    against the model, and no number used twice.
//
// A failing run is replayed from a fresh database with ever fewer steps
// (each candidate with the whole check after every step) and reported with
// the seed and the shortest step list that still fails.
// Environment: STOCKBOOK_SIM_STEPS (20000),
// STOCKBOOK_SIM_SEED (1),
// STOCKBOOK_SIM_FAULT_RATE (percent of steps with a planned fault, 10),
// STOCKBOOK_SIM_CHECK_EVERY (the whole check every N steps, 100),
// STOCKBOOK_SIM_REPLAY (the step numbers of a shrunk list, "3,17,40": only
// those steps of the seed's plan run), STOCKBOOK_SIM_TRACE (set: each step
// and what it showed, on standard error).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "admin/admin_dialogs.h"
#include "dialogs/kit.h"
#include "documents/document.h"
#include "masterdata/categories.h"
#include "masterdata/data_import.h"
#include "masterdata/record_dialogs.h"
#include "platform/text/number.h"
#include "platform/workbook/layout.h"
#include "session/main_window.h"
#include "session/permissions.h"
#include "store/check.h"
#include "tests/drills/shrink.h"
#include "tests/support/library_fixture.h"

namespace sb::testing {
namespace {

using documents::Kind;
using forms::Form;
using forms::MsgAnswer;
using Table = std::vector<std::vector<std::string>>;

// --- Environment ------------------------------------------------------------

long long EnvNumber(const char* name, long long fallback, long long low, long long high) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  if (*end != '\0' || n < low || n > high) {
    ADD_FAILURE() << name << " must be a whole number from " << low << " to " << high
                  << ", not \"" << v << "\"";
    return fallback;
  }
  return n;
}

// --- Steps ------------------------------------------------------------------

enum class Op {
  kLogin,        // 注销重登 and a login of admin or clerk, right or wrong password
  kNewDocument,  // a new document through the document model
  kEditDocument, // loaded, lines replaced, saved
  kAuditLoaded,  // loaded and audited
  kAuditNumber,  // audit / unaudit / delete by number, as the list sheets do
  kUnauditNumber,
  kDeleteNumber,
  kOtherAccount, // a number of the other account: read, audit, delete
  kMasterRecord, // a record added in its dialog
  kCategory,     // the category tree: a category added (and named) or renamed
  kImport,       // an import or a dry run
  kInitialize,   // 系统初始化 by the administrator
};
constexpr int kOps = 12;
// How often each is drawn, out of the sum.
constexpr int kWeight[kOps] = {6, 22, 10, 8, 6, 4, 6, 4, 10, 8, 6, 1};

const char* OpName(Op op) {
  static const char* const names[kOps] = {
      "login",  "new document", "edit document", "audit loaded", "audit by number",
      "unaudit by number", "delete by number", "other account", "master record", "category",
      "import", "initialize"};
  return names[static_cast<int>(op)];
}

struct Step {
  long index = 0;        // place in the seed's plan
  Op op = Op::kLogin;
  int session = 0;       // 0: account A1, 1: account B2
  uint64_t draw = 0;     // the step's own choices
  int fault = 0;         // 0 none; k > 0: the k-th statement fails; -1: the commit
  int minutes = 0;       // the clock moves on by this before the step
};

std::string Describe(const Step& s) {
  std::ostringstream out;
  out << "#" << s.index << " session " << s.session << " " << OpName(s.op) << " draw " << s.draw;
  if (s.fault > 0) out << " (statement " << s.fault << " fails)";
  if (s.fault < 0) out << " (commit fails)";
  return out.str();
}

std::vector<Step> Plan(uint64_t seed, long count, int fault_percent) {
  std::mt19937_64 rng(seed);
  int total = 0;
  for (int w : kWeight) total += w;
  std::vector<Step> plan;
  for (long i = 0; i < count; ++i) {
    Step s;
    s.index = i;
    int pick = static_cast<int>(rng() % static_cast<uint64_t>(total));
    int op = 0;
    while (pick >= kWeight[op]) pick -= kWeight[op++];
    s.op = static_cast<Op>(op);
    s.session = static_cast<int>(rng() % 2);
    s.draw = rng();
    if (static_cast<int>(rng() % 100) < fault_percent)
      s.fault = rng() % 4 == 0 ? -1 : 1 + static_cast<int>(rng() % 12);
    const uint64_t move = rng() % 100;
    s.minutes = move < 90 ? static_cast<int>(move % 20) : move < 98 ? 60 * 20 : 60 * 24 * 12;
    plan.push_back(s);
  }
  return plan;
}

// --- The shadow model ---------------------------------------------------------

const char* const kAccounts[2] = {"A1", "B2"};
const char* const kPasswords[2] = {"pw-admin", "pw-clerk"};
const char* const kOperators[2] = {"admin", "clerk"};
const char* const kMasterTables[4] = {"仓库信息", "客户信息", "供应商信息", "员工信息"};
const char* const kNamePool[] = {"甲", "乙", "丙", "丁", "Ab", "aB", "东仓", "西仓", " ", "戊己"};
constexpr int kNamePoolSize = 10;
const char* const kCategoryPool[] = {"食品", "饮料", "文具", "Tea", "tea", "五金", "a\\b", ""};
constexpr int kCategoryPoolSize = 8;

// Names compare as the database compares texts: ASCII letters folded.
std::string Folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct ModelLine {
  std::string product;
  long quantity = 0;
  long amount = 0;
  bool operator==(const ModelLine&) const = default;
};
struct ModelDocument {
  Kind kind = Kind::kInStock;
  std::string month;  // of 单据日期, "YYYY-MM"
  std::string warehouse;
  std::vector<ModelLine> lines;  // in grid order
  bool audited = false;
};
struct ModelAccount {
  std::map<std::string, ModelDocument> documents;           // by number
  std::map<std::string, std::set<std::string>> names;       // table -> folded names
  std::map<std::string, std::string> categories;            // name -> parent name ("": root)
  std::map<std::string, std::string> products;              // number -> category name
  bool clerk = true;                                        // the clerk operator exists
};

struct Counts {
  long steps = 0, faults = 0, acknowledged = 0, refused = 0, failed = 0;
};

// What one step may have changed, per account: compared after the step.
struct Touched {
  std::set<std::string> numbers[2];    // documents aimed at (there or not)
  std::set<std::string> products[2];   // on their lines before the step
  bool documents[2] = {false, false};  // every document (initialization)
  bool records[2] = {false, false};    // master records, categories, products, operators
};

// --- One run: a fresh database, two sessions, the model ------------------------

class SimRun {
 public:
  SimRun(db::Engine engine, db::ConnectionParameters params, const config::Settings& settings)
      : params_(std::move(params)) {
    db_ = engines_.Open(engine, params_);
    for (int a = 0; a < 2; ++a) {
      InsertAccount(*db_, kAccounts[a], std::string("公司") + kAccounts[a]);
      // The clerk holds every grant; admin needs none.
      for (int o = 0; o < 2; ++o) {
        const long id = session::AddOperator(*db_, kAccounts[a], kOperators[o], kPasswords[o],
                                             false, session::HashCost::kMinimum);
        if (o == 1)
          for (const session::PermissionEntry& e : session::PermissionCatalogue())
            InsertGrant(*db_, kAccounts[a], id, e.path);
      }
      for (const char* p : {"P1", "P2", "P3"}) {
        db_->Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 预设进价, 预设售价, 授权码) "
                             "VALUES (?, ?, 5, 9, ?)",
                             {p, std::string("商品") + p, kAccounts[a]}));
        model_[a].products[p] = "";
      }
      Session& s = sessions_[a];
      workbook::LoadWorkbookFile(s.app, SB_SOURCE_DIR "/host/workbook.json",
                                 settings.sheets.protection_code);
      session::LibraryEnv env;
      env.ui = &s.ui;
      env.app = &s.app;
      env.clock = &clock_;
      env.opener = &faults_;
      env.settings = settings;
      env.password_hash_cost = session::HashCost::kMinimum;
      // What a session swallows is checked after each step (Swallowed()).
      env.log = [this](const std::string& line) {
        if (trace_) std::fprintf(stderr, "  log: %s\n", line.c_str());
      };
      s.lib = std::make_unique<session::Library>(std::move(env));
      s.lib->ConnectionParameters = params_;
    }
  }
  ~SimRun() {
    for (Session& s : sessions_) s.lib.reset();
  }

  // Runs the steps, comparing what each touched after it and the whole
  // database every `check_every` steps and after the last; the first thing
  // that went wrong, or nothing.
  std::optional<std::string> Play(const std::vector<Step>& steps, long check_every) {
    long since_check = 0;
    for (const Step& step : steps) {
      std::string wrong = Do(step);
      if (wrong.empty()) wrong = CompareTouched();
      if (wrong.empty() && (++since_check >= check_every || &step == &steps.back())) {
        since_check = 0;
        wrong = Compare();
      }
      if (!wrong.empty()) return Describe(step) + ": " + wrong;
    }
    return std::nullopt;
  }

  const Counts& counts() const { return counts_; }

 private:
  struct Session {
    forms::ScriptedUi ui;
    workbook::Application app;
    std::unique_ptr<session::Library> lib;
    bool logged_in = false;
    bool admin = false;
  };

  // --- Running a step ---

  std::string Do(const Step& step) {
    ++counts_.steps;
    escaped_what_.clear();
    touched_ = Touched();
    clock_.AdvanceSeconds(static_cast<int64_t>(step.minutes) * 60);
    Session& s = sessions_[step.session];
    ModelAccount& m = model_[step.session];
    std::mt19937_64 rng(step.draw);
    auto pick = [&](uint64_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
    if (step.fault > 0) faults_.FailStatement(step.fault);
    if (step.fault < 0) faults_.FailCommit();

    // The step's outcome as the library reports it, and what the model
    // expects without a fault; `Apply` runs when it was acknowledged.
    std::string wrong;
    bool escaped = false;
    auto run = [&](const std::function<void()>& body) {
      try {
        s.lib->Entry(body);
      } catch (const std::exception& e) {
        escaped = true;  // the host would show a run-time error
        escaped_what_ = e.what();
      }
    };
    auto expect = [&](bool got, bool predicted, const std::string& what) {
      if (got != predicted && wrong.empty() && !fired_now())
        wrong = what + (got ? " was done" : " was not done") + " against the model";
    };

    if (step.op == Op::kLogin || !s.logged_in) {
      Login(step, s, m, pick, run, wrong);
    } else {
      switch (step.op) {
        case Op::kNewDocument: {
          documents::Document d = NewDocument(m, pick);
          if (d.lines.empty()) break;
          documents::SaveResult r = documents::SaveResult::kFailed;
          run([&] { r = documents::Save(*s.lib, d, clock_.Now()); });
          if (!d.header.number.empty()) Touch(step.session, d.header.number);
          const bool saved = r == documents::SaveResult::kSaved && !escaped;
          expect(saved, true, "a new document");
          if (saved) {
            if (m.documents.count(d.header.number))
              wrong = "number " + d.header.number + " given twice";
            m.documents[d.header.number] = Shadow(d);
          }
          Tally(saved);
          break;
        }
        case Op::kEditDocument:
        case Op::kAuditLoaded: {
          const std::string number = SomeNumber(m, pick);
          if (number.empty()) break;
          Touch(step.session, number);
          const ModelDocument& was = m.documents.at(number);
          std::optional<documents::Document> d;
          run([&] { d = documents::Load(*s.lib, was.kind, number); });
          if (!d) {
            expect(false, true, "loading " + number);
            break;
          }
          // A load gives the lines in ID order: the grid's last line first.
          std::vector<ModelLine> loaded = Shadow(*d).lines;
          std::reverse(loaded.begin(), loaded.end());
          if (!fired_now() && loaded != was.lines)
            wrong = "document " + number + " loads other lines than saved";
          bool done = false;
          if (step.op == Op::kAuditLoaded) {
            run([&] { done = documents::Audit(*s.lib, *d, clock_.Now()); });
            done = done && !escaped;
            expect(done, !was.audited, "an audit");
            if (done) m.documents[number].audited = true;
          } else {
            const documents::Document fresh = NewDocument(m, pick);
            d->lines = fresh.lines;
            documents::SaveResult r = documents::SaveResult::kFailed;
            run([&] { r = documents::Save(*s.lib, *d, clock_.Now()); });
            done = r == documents::SaveResult::kSaved && !escaped;
            expect(done, !was.audited, "an edit");
            if (done) {
              if (d->header.number != number) wrong = "an edit renumbered " + number;
              m.documents[number] = Shadow(*d);
            }
          }
          Tally(done);
          break;
        }
        case Op::kAuditNumber:
        case Op::kUnauditNumber:
        case Op::kDeleteNumber: {
          std::string number = SomeNumber(m, pick);
          Kind kind = Kind::kInStock;
          if (pick(8) == 0 || number.empty()) {  // a number that is not there
            number = "CG000000" + std::to_string(pick(999));
          } else {
            kind = m.documents.at(number).kind;
          }
          Touch(step.session, number);
          const auto it = m.documents.find(number);
          const bool there = it != m.documents.end() && it->second.kind == kind;
          bool done = false, predicted = false;
          run([&] {
            if (step.op == Op::kAuditNumber) {
              done = documents::AuditByNumber(*s.lib, kind, number, clock_.Now());
            } else if (step.op == Op::kUnauditNumber) {
              done = documents::UnauditByNumber(*s.lib, kind, number);
            } else {
              done = documents::DeleteByNumber(*s.lib, kind, number);
            }
          });
          done = done && !escaped;
          if (step.op == Op::kAuditNumber) predicted = there && !it->second.audited;
          if (step.op == Op::kUnauditNumber) predicted = there && it->second.audited;
          if (step.op == Op::kDeleteNumber) predicted = there && !it->second.audited;
          expect(done, predicted, OpName(step.op));
          if (done && !there) wrong = "a write on " + number + ", which the account does not have";
          if (done && there) {
            if (step.op == Op::kDeleteNumber) m.documents.erase(number);
            else m.documents[number].audited = step.op == Op::kAuditNumber;
          }
          Tally(done);
          break;
        }
        case Op::kOtherAccount: {
          // Numbers are per account: one the other account has and this
          // one lacks must be out of reach.
          const ModelAccount& other = model_[1 - step.session];
          std::string number = SomeNumber(other, pick);
          if (number.empty() || m.documents.count(number)) break;
          Touch(step.session, number);
          Touch(1 - step.session, number);
          const Kind kind = other.documents.at(number).kind;
          std::optional<documents::Document> d;
          bool audited = false, deleted = false;
          run([&] {
            d = documents::Load(*s.lib, kind, number);
            audited = documents::AuditByNumber(*s.lib, kind, number, clock_.Now());
            deleted = documents::DeleteByNumber(*s.lib, kind, number);
          });
          if (d || audited || deleted)
            wrong = "session of " + std::string(kAccounts[step.session]) + " reached " + number +
                    " of the other account";
          break;
        }
        case Op::kMasterRecord:
          touched_.records[step.session] = true;
          MasterRecord(s, m, pick, wrong);
          break;
        case Op::kCategory:
          touched_.records[step.session] = true;
          Category(s, m, pick, wrong);
          break;
        case Op::kImport:
          touched_.records[step.session] = true;
          Import(s, m, pick, run, wrong);
          break;
        case Op::kInitialize:
          touched_.records[step.session] = touched_.documents[step.session] = true;
          Initialize(s, m, pick, wrong);
          break;
        default: break;
      }
    }
    const bool fired = faults_.Disarm();
    counts_.faults += fired;

    // What the user saw: a failure message only when a fault was injected;
    // nothing unforeseen; no error swallowed unless a fault was injected.
    if (trace_) {
      std::fprintf(stderr, "%s%s%s\n", Describe(step).c_str(), fired ? " [fault fired]" : "",
                   escaped_what_.empty() ? "" : (" [error: " + escaped_what_ + "]").c_str());
      for (const std::string& p : s.ui.Prompts()) std::fprintf(stderr, "  shown: %s\n", p.c_str());
    }
    if (!wrong.empty())  // what the user saw, for the report
      for (const std::string& p : s.ui.Prompts()) wrong += " [shown: " + p + "]";
    if (!wrong.empty())
      for (const std::string& e : s.ui.Errors()) wrong += " [unforeseen: " + e + "]";
    if (!wrong.empty() && !escaped_what_.empty()) wrong += " [error: " + escaped_what_ + "]";
    for (int i = 0; i < 2; ++i) {
      Session& t = sessions_[i];
      for (const std::string& p : t.ui.Prompts())
        if (p.starts_with(dialogs::kWriteFailed) && !fired && wrong.empty())
          wrong = "a write failed with no fault injected: " + p;
      for (const std::string& e : t.ui.Errors())
        if (!fired && wrong.empty()) wrong = "unforeseen: " + e;
      for (const std::string& e : t.lib->Swallowed())
        if (!fired && wrong.empty()) wrong = "swallowed: " + e;
      if (!escaped_what_.empty() && !fired && wrong.empty()) wrong = "run-time error: " + escaped_what_;
      t.ui.ClearMessages();
      t.ui.ClearErrors();
      t.ui.ForgetUnused();
      t.lib->ForgetSwallowed();
      // A session stays in the account it first logged in to.
      if (!t.lib->AccountCode.empty() && t.lib->AccountCode != kAccounts[i] && wrong.empty())
        wrong = "session " + std::to_string(i) + " is now in account " + t.lib->AccountCode;
      if (t.logged_in && t.lib->UserName.empty() && wrong.empty() && !fired)
        wrong = "session " + std::to_string(i) + " was logged out";
      t.logged_in = !t.lib->UserName.empty();
    }
    return wrong;
  }

  // A user's action in a dialog: an error that leaves the handler reaches the
  // host, which shows it as a run-time error and goes on with the dialog.
  template <class F>
  auto User(F&& action) -> decltype(action()) {
    try {
      return action();
    } catch (const std::exception& e) {
      escaped_what_ = std::string("in a dialog: ") + e.what();
      return decltype(action())();
    }
  }

  // Notes that the step aims at document `number` of account `a`, and the
  // products its lines have before the step.
  void Touch(int a, const std::string& number) {
    touched_.numbers[a].insert(number);
    if (auto it = model_[a].documents.find(number); it != model_[a].documents.end())
      for (const ModelLine& l : it->second.lines) touched_.products[a].insert(l.product);
  }

  // Whether the planned fault has happened so far in this step.
  bool fired_now() const { return faults_.Fired(); }

  void Tally(bool done) { done ? ++counts_.acknowledged : ++counts_.refused; }

  template <class Pick, class RunFn>
  void Login(const Step& step, Session& s, ModelAccount& m, Pick& pick, RunFn& run,
             std::string& wrong) {
    const int who = static_cast<int>(pick(2));
    const bool right = pick(8) != 0;
    // The account typed: the session's own, or (once it has logged in, when
    // the typed code no longer counts) the other one.
    const int typed = s.lib->AccountCode.empty() ? step.session : static_cast<int>(pick(2));
    if (s.logged_in) {
      s.ui.QueueAnswer(MsgAnswer::kYes, "是否注销重新登录？");
      run([&] { s.lib->Shared<session::SH_3>().注销重登(); });
      s.logged_in = !s.lib->UserName.empty();
    }
    bool in = false;
    run([&] {
      in = LogInOnSheet(*s.lib, kAccounts[typed], kOperators[who],
                        right ? kPasswords[who] : "wrong");
    });
    const bool exists = who == 0 || m.clerk;
    if (in != (right && exists) && !fired_now())
      wrong = std::string("login of ") + kOperators[who] + (in ? " let in" : " refused");
    if (in && s.lib->UserName != kOperators[who]) wrong = "logged in as " + s.lib->UserName;
    s.admin = in && who == 0;
    ++(in ? counts_.acknowledged : counts_.refused);
  }

  template <class Pick>
  documents::Document NewDocument(const ModelAccount& m, Pick& pick) {
    documents::Document d;
    d.kind = pick(2) ? Kind::kInStock : Kind::kOutStock;
    auto& h = d.header;
    text::DateTime day = clock_.Now();
    h.date = text::FormatDate(day);
    if (pick(4) == 0) {  // a day of an earlier month
      day.day = 1 + static_cast<int>(pick(28));
      day.month = day.month > 1 ? day.month - 1 : 12;
      if (day.month == 12) day.year -= 1;
      h.date = text::FormatDate(day);
    }
    h.partner = "往来" + std::to_string(pick(3));
    const auto& warehouses = NamesOf(m, "仓库信息");
    h.warehouse = warehouses.empty() || pick(3) == 0
                      ? "总仓"
                      : *std::next(warehouses.begin(), static_cast<long>(pick(warehouses.size())));
    h.handler = "经办";
    h.type = d.kind == Kind::kInStock ? "采购入库" : "销售出库";
    if (m.products.empty()) return d;
    for (size_t n = 1 + pick(3); n > 0; --n) {
      documents::Line l;
      l.product = std::next(m.products.begin(), static_cast<long>(pick(m.products.size())))->first;
      l.quantity = static_cast<double>(1 + pick(9));
      l.price = static_cast<double>(1 + pick(20));
      l.discounted = l.price;
      l.amount = l.quantity * l.price;
      d.lines.push_back(l);
    }
    return d;
  }

  static ModelDocument Shadow(const documents::Document& d) {
    ModelDocument out;
    out.kind = d.kind;
    out.month = d.header.date.substr(0, 7);
    out.warehouse = d.header.warehouse;
    for (const documents::Line& l : d.lines)
      out.lines.push_back({l.product, std::lround(l.quantity), std::lround(l.amount)});
    out.audited = d.header.state == documents::kAudited;
    return out;
  }

  template <class Pick>
  static std::string SomeNumber(const ModelAccount& m, Pick& pick) {
    if (m.documents.empty()) return "";
    return std::next(m.documents.begin(), static_cast<long>(pick(m.documents.size())))->first;
  }

  static const std::set<std::string>& NamesOf(const ModelAccount& m, const std::string& table) {
    static const std::set<std::string> none;
    auto it = m.names.find(table);
    return it == m.names.end() ? none : it->second;
  }

  template <class Pick>
  void MasterRecord(Session& s, ModelAccount& m, Pick& pick, std::string& wrong) {
    const int which = static_cast<int>(pick(4));
    const std::string table = kMasterTables[which];
    const std::string name = kNamePool[pick(kNamePoolSize)];
    bool closed = false;
    const char* form = masterdata::WordsOf(static_cast<masterdata::Record>(
                                               which == 0 ? 2 : which == 1 ? 1 : which == 2 ? 0 : 3))
                           .form_name;
    s.ui.OnShowOnce(form, [&](Form& f) {
      f.TextBox("TextBox1").SetText(name);
      User([&] { return f.FireClick("CommandButton3"); });
      closed = !f.Showing();
      if (f.Showing()) User([&] { return f.FireClick("CommandButton4"); });
    });
    try {
      switch (which) {
        case 0: s.lib->Shared<masterdata::A1_仓库信息>().Open(); break;
        case 1: s.lib->Shared<masterdata::A_客户信息>().Open(); break;
        case 2: s.lib->Shared<masterdata::A_供应商信息>().Open(); break;
        default: s.lib->Shared<masterdata::A1_员工信息>().Open(); break;
      }
    } catch (const std::exception& e) {
      escaped_what_ = e.what();
      closed = false;
    }
    const bool blank = dialogs::IsBlank(name);
    const bool predicted = !blank && !m.names[table].count(Folded(name));
    if (closed != predicted && !fired_now())
      wrong = table + " record " + name + (closed ? " added" : " refused") + " against the model";
    if (closed) m.names[table].insert(Folded(name));
    Tally(closed);
  }

  // The path of a category of the model.
  static std::string PathOf(const ModelAccount& m, const std::string& name) {
    if (name.empty()) return masterdata::kCategoryRoot;
    return PathOf(m, m.categories.at(name)) + "\\" + name;
  }

  template <class Pick>
  void Category(Session& s, ModelAccount& m, Pick& pick, std::string& wrong) {
    std::vector<std::string> names;
    for (const auto& [name, parent] : m.categories) names.push_back(name);
    const std::string typed = kCategoryPool[pick(kCategoryPoolSize)];
    const bool add = names.empty() || pick(2) == 0;
    std::string target;  // the category renamed; "" for the root
    if (!add) target = names[pick(names.size())];
    const std::string under = add && !names.empty() && pick(2) ? names[pick(names.size())] : "";
    const bool placeholder = m.categories.count(masterdata::kCategoryPlaceholder) != 0;
    bool added = false, renamed = false, tried = false;
    s.ui.OnShowOnce("A2_商品类别", [&](Form& f) {
      forms::TreeView& tree = f.TreeView("TreeView1");
      if (add) {
        User([&] { return f.FireNodeClick("TreeView1", PathOf(m, under)); });
        const int before = tree.Nodes().Count();
        User([&] { return f.FireButtonClick("Toolbar1", "新增"); });
        added = tree.Nodes().Count() == before + 1;
        if (added) target = masterdata::kCategoryPlaceholder;
      } else {
        User([&] { return f.FireNodeClick("TreeView1", PathOf(m, target)); });
      }
      if (!target.empty() && (added || !add) && !(added && pick(4) == 0)) {
        const std::string key = added ? PathOf(m, under) + "\\" + target : PathOf(m, target);
        // The toolbar follows the node clicked.
        User([&] { return f.FireNodeClick("TreeView1", key); });
        User([&] { return f.FireButtonClick("Toolbar1", "修改"); });
        tried = true;
        renamed = User([&] { return f.FireAfterLabelEdit("TreeView1", key, typed); });
      }
      User([&] { return f.FireButtonClick("Toolbar1", "退出"); });
    });
    try {
      s.lib->Shared<masterdata::A2_商品类别>().Maintain();
    } catch (const std::exception& e) {
      escaped_what_ = e.what();
      added = renamed = false;
    }
    if (add && added == placeholder && !fired_now())
      wrong = std::string("a new category ") + (added ? "added beside the placeholder" : "refused");
    if (added) m.categories[masterdata::kCategoryPlaceholder] = under;
    if (tried) {
      bool known = Folded(typed) == Folded(masterdata::kCategoryRoot);
      for (const auto& [name, parent] : m.categories) known = known || Folded(name) == Folded(typed);
      const bool predicted =
          !dialogs::IsBlank(typed) && typed.find('\\') == std::string::npos && !known;
      if (renamed != predicted && !fired_now())
        wrong = "renaming " + target + " to " + typed + (renamed ? " done" : " refused") +
                " against the model";
      if (renamed) {
        m.categories[typed] = m.categories.at(target);
        m.categories.erase(target);
        for (auto& [name, parent] : m.categories)
          if (parent == target) parent = typed;
        for (auto& [number, category] : m.products)
          if (category == target) category = typed;
      }
    }
    Tally(added || renamed);
  }

  template <class Pick, class RunFn>
  void Import(Session& s, ModelAccount& m, Pick& pick, RunFn& run, std::string& wrong) {
    const int which = static_cast<int>(pick(3));
    const std::string table = which == 0 ? "客户信息" : which == 1 ? "仓库信息" : "商品信息";
    const bool dry = pick(3) == 0;
    std::vector<std::string> fields;
    masterdata::ImportRows rows;
    const size_t n = 1 + pick(5);
    for (size_t i = 0; i < n; ++i) {
      if (table == "商品信息") {
        fields = {"商品编号", "商品名称", "商品类别"};
        const std::string number = pick(5) == 0 ? " " : "M" + std::to_string(pick(12));
        rows.values.push_back(
            {number, "导入" + number, pick(2) ? kCategoryPool[pick(3)] : std::string()});
      } else {
        fields = {table == "客户信息" ? "客户名称" : "仓库名称"};
        rows.values.push_back({kNamePool[pick(kNamePoolSize)]});
      }
      rows.sheet_rows.push_back(static_cast<long>(i + 1));
    }
    // The results the model expects.
    std::vector<std::string> predicted;
    std::set<std::string> seen;
    for (const auto& r : rows.values) {
      const std::string key = Folded(r[0]);
      const bool exists = table == "商品信息" ? m.products.count(r[0]) != 0
                                              : m.names[table].count(key) != 0;
      if (dialogs::IsBlank(r[0])) predicted.push_back(masterdata::kKeyEmpty);
      else if (exists) predicted.push_back(masterdata::kKeyExists);
      else if (!seen.insert(key).second) predicted.push_back(masterdata::kKeyRepeated);
      else predicted.push_back(dry ? masterdata::kImportable : masterdata::kImported);
    }
    masterdata::ImportOutcome out;
    out.failed = true;
    run([&] { out = masterdata::ImportRecords(*s.lib, table, fields, rows, dry); });
    const bool stored = !out.failed && !dry && out.inserted > 0;
    if (!out.failed && out.results != predicted && !fired_now())
      wrong = "import results differ from the model";
    if (out.failed && !fired_now()) wrong = "an import failed with no fault";
    if (stored) {
      for (size_t i = 0; i < rows.values.size(); ++i) {
        if (out.results[i] != masterdata::kImported) continue;
        const auto& r = rows.values[i];
        if (table != "商品信息") {
          m.names[table].insert(Folded(r[0]));
          continue;
        }
        std::string category;
        if (!dialogs::IsBlank(r[2])) {
          category = r[2];
          for (const auto& [name, parent] : m.categories)
            if (Folded(name) == Folded(r[2])) category = name;
          if (!m.categories.count(category)) m.categories[category] = "";
        }
        m.products[r[0]] = r[2];
      }
    }
    Tally(stored);
  }

  template <class Pick>
  void Initialize(Session& s, ModelAccount& m, Pick& pick, std::string& wrong) {
    if (!s.admin) return;
    const bool everything = pick(3) == 0;
    s.ui.QueueAnswer(MsgAnswer::kYes, everything ? "是否清空系统所有数据！将无法恢复！"
                                                 : "是否清空出入库业务数据！将无法恢复！");
    s.ui.OnShowOnce("Z_初始化", [&](Form& f) {
      f.OptionButton(everything ? "OptionButton2" : "OptionButton1").SetValue(true);
      User([&] { return f.FireClick("CommandButton3"); });
      User([&] { return f.FireClick("CommandButton4"); });
    });
    try {
      s.lib->Shared<admin::Z_初始化>().Open();
    } catch (const std::exception& e) {
      escaped_what_ = e.what();
    }
    bool done = false;
    for (const std::string& p : s.ui.Prompts()) done = done || p.starts_with("执行完成！");
    if (!done && !fired_now()) wrong = "initialization not done";
    if (done) {
      m.documents.clear();
      if (everything) {
        m.names.clear();
        m.categories.clear();
        m.products.clear();
        m.clerk = false;
      }
    }
    Tally(done);
  }

  // --- Comparing the database with the model ---

  Table Rows(const std::string& text, std::vector<db::Value> params = {}) {
    return TextRows(*db_, text, std::move(params));
  }

  static std::string Show(const Table& t) {
    std::string out;
    for (const auto& r : t) {
      out += "\n   ";
      for (const std::string& v : r) out += " " + v;
    }
    return out;
  }
  static std::string Differ(const char* what, const Table& stored, const Table& model) {
    return std::string(what) + " differ from the model; stored:" + Show(stored) +
           "\n  model:" + Show(model);
  }

  // After every step: what it touched. The documents it aimed at (lines,
  // states, warehouses; absent when the model has none), the balances and
  // monthly sums of the products on their lines before and after the step
  // (of the whole account after an initialization), and the account's master
  // records, categories, products and operators when it touched those. All
  // of it is read in one statement.
  std::string CompareTouched() {
    std::vector<Part> parts;
    for (int a = 0; a < 2; ++a) {
      if (touched_.documents[a]) {
        parts.push_back({Part::kDocuments, a, std::nullopt});
        parts.push_back({Part::kLedgers, a, std::nullopt});
      } else if (!touched_.numbers[a].empty()) {
        parts.push_back({Part::kDocuments, a, touched_.numbers[a]});
        std::set<std::string> products = touched_.products[a];
        for (const std::string& number : touched_.numbers[a])
          if (auto it = model_[a].documents.find(number); it != model_[a].documents.end())
            for (const ModelLine& l : it->second.lines) products.insert(l.product);
        if (!products.empty()) parts.push_back({Part::kLedgers, a, std::move(products)});
      }
      if (touched_.records[a]) parts.push_back({Part::kRecords, a, std::nullopt});
    }
    return CompareParts(parts);
  }

  // Every `check_every` steps and at the end: the whole database (db check:
  // integrity, balances and monthly sums against the lines, kept counts,
  // counters) and everything of both accounts against the model.
  std::string Compare() {
    const store::CheckReport report = store::CheckDatabase(*db_);
    if (!report.Clean()) return "db check: " + store::FormatReport(report);
    std::vector<Part> parts;
    for (int a = 0; a < 2; ++a)
      for (Part::What what : {Part::kDocuments, Part::kLedgers, Part::kRecords})
        parts.push_back({what, a, std::nullopt});
    if (std::string wrong = CompareParts(parts); !wrong.empty()) return wrong;
    for (const std::string account : kAccounts) {
      // Every number belongs to one document.
      const Table twice = Rows(
          "SELECT 单据编号 FROM (SELECT DISTINCT 单据编号 FROM 采购明细 WHERE 授权码 = ? UNION ALL "
          "SELECT DISTINCT 单据编号 FROM 销售明细 WHERE 授权码 = ?) x GROUP BY 单据编号 HAVING COUNT(*) > 1",
          {account, account});
      if (!twice.empty()) return Differ("numbers used twice", twice, {});
    }
    return "";
  }

  // One comparison with the model: the documents, the balances and monthly
  // sums, or the master records (with categories, products and operators)
  // of account `a`; `among` narrows documents to those numbers and ledgers
  // to those products (all when unset).
  struct Part {
    enum What { kDocuments, kLedgers, kRecords } what;
    int a = 0;
    std::optional<std::set<std::string>> among;
  };
  // Every row read has this many columns: the part's place in the list,
  // then its columns as texts, padded with empty ones.
  static constexpr size_t kReadColumns = 9;

  // Reads what `parts` need in one statement (one round trip) and compares
  // them in order; the first difference, or "".
  std::string CompareParts(const std::vector<Part>& parts) {
    if (parts.empty()) return "";
    std::string text;
    std::vector<db::Value> params;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::vector<std::string> arms;
      switch (parts[i].what) {
        case Part::kDocuments: arms = DocumentReads(parts[i], params); break;
        case Part::kLedgers: arms = LedgerReads(parts[i], params); break;
        case Part::kRecords: arms = RecordReads(parts[i], params); break;
      }
      for (const std::string& arm : arms)
        text += (text.empty() ? "SELECT '" : " UNION ALL SELECT '") + std::to_string(i) + "', " + arm;
    }
    std::vector<Table> rows(parts.size());
    for (auto& r : Rows(text, params)) {
      const size_t i = std::stoul(r[0]);
      r.erase(r.begin());
      rows.at(i).push_back(std::move(r));
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string wrong;
      switch (parts[i].what) {
        case Part::kDocuments: wrong = CompareDocuments(parts[i], std::move(rows[i])); break;
        case Part::kLedgers: wrong = CompareLedgers(parts[i], std::move(rows[i])); break;
        case Part::kRecords: wrong = CompareRecords(parts[i], std::move(rows[i])); break;
      }
      if (!wrong.empty()) return wrong;
    }
    return "";
  }

  // `columns` (texts of SQL) each cast to text, padded to the width of a
  // read, for one arm of the union after its tag.
  static std::string AsTexts(const std::vector<std::string>& columns) {
    std::string out;
    for (size_t i = 0; i + 1 < kReadColumns; ++i)
      out += std::string(i ? ", " : "") +
             (i < columns.size() ? "CAST(" + columns[i] + " AS TEXT)" : std::string("''"));
    return out;
  }

  // " AND column IN (?, ...)" for `values` (appended to `params`); "" for
  // none.
  static std::string AmongThem(const char* column, const std::optional<std::set<std::string>>& values,
                               std::vector<db::Value>& params) {
    if (!values) return "";
    std::string out;
    for (const std::string& v : *values) {
      out += out.empty() ? std::string(" AND ") + column + " IN (?" : ", ?";
      params.emplace_back(v);
    }
    return out + ")";
  }

  // The documents of the part's account with its numbers, line for line in
  // either line table; a number in both tables differs from any model.
  static std::vector<std::string> DocumentReads(const Part& p, std::vector<db::Value>& params) {
    std::vector<std::string> arms;
    for (Kind kind : {Kind::kInStock, Kind::kOutStock}) {
      params.emplace_back(std::string(kAccounts[p.a]));
      arms.push_back(AsTexts({kind == Kind::kInStock ? "0" : "1", "单据编号", "ID", "商品编号", "数量",
                              "金额", "单据状态", "仓库"}) +
                     " FROM " + documents::LineTable(kind) + " WHERE 授权码 = ?" +
                     AmongThem("单据编号", p.among, params));
    }
    return arms;
  }
  std::string CompareDocuments(const Part& p, Table stored) {
    const ModelAccount& m = model_[p.a];
    const std::string account = kAccounts[p.a];
    // Lines are stored last grid line first: grid order is by ID downwards.
    std::sort(stored.begin(), stored.end(), [](const auto& x, const auto& y) {
      if (x[0] != y[0] || x[1] != y[1]) return std::tie(x[0], x[1]) < std::tie(y[0], y[1]);
      return std::stoll(x[2]) > std::stoll(y[2]);
    });
    for (auto& r : stored) {
      const Kind kind = r[0] == "0" ? Kind::kInStock : Kind::kOutStock;
      r = {r[1], r[3], text::Fixed(text::Val(r[4]), 2), text::Fixed(text::Val(r[5]), 2), r[6], r[7],
           documents::KindText(kind)};
    }
    Table expected;
    for (Kind kind : {Kind::kInStock, Kind::kOutStock}) {
      for (const auto& [number, d] : m.documents) {
        if (d.kind != kind || (p.among && !p.among->count(number))) continue;
        for (const ModelLine& l : d.lines)
          expected.push_back({number, l.product, text::Fixed(static_cast<double>(l.quantity), 2),
                              text::Fixed(static_cast<double>(l.amount), 2),
                              d.audited ? documents::kAudited : documents::kUnaudited, d.warehouse,
                              documents::KindText(kind)});
      }
    }
    if (stored != expected) return Differ(("documents of " + account).c_str(), stored, expected);
    return "";
  }

  // The balances (every line) and the monthly sums (audited lines) of the
  // part's account for its products: the sums of the model's lines.
  static std::vector<std::string> LedgerReads(const Part& p, std::vector<db::Value>& params) {
    const std::vector<std::string> sums = {"入库数量", "出库数量", "入库金额", "出库金额"};
    std::vector<std::string> arms;
    for (const bool month : {false, true}) {
      std::vector<std::string> columns = {month ? "'月'" : "'余'", month ? "月份" : "''", "仓库",
                                          "商品编号"};
      columns.insert(columns.end(), sums.begin(), sums.end());
      params.emplace_back(std::string(kAccounts[p.a]));
      arms.push_back(AsTexts(columns) + " FROM " + (month ? "库存月汇总" : "库存余额") +
                     " WHERE 授权码 = ? AND 入库行数 + 出库行数 > 0" +
                     AmongThem("商品编号", p.among, params));
    }
    return arms;
  }
  std::string CompareLedgers(const Part& p, Table stored) {
    const ModelAccount& m = model_[p.a];
    const std::string account = kAccounts[p.a];
    std::map<std::vector<std::string>, std::array<long, 4>> sums;
    for (const auto& [number, d] : m.documents)
      for (const ModelLine& l : d.lines) {
        if (p.among && !p.among->count(l.product)) continue;
        const int at = d.kind == Kind::kInStock ? 0 : 1;
        for (const bool month : {false, true}) {
          if (month && !d.audited) continue;
          auto& s = sums[{month ? "月" : "余", month ? d.month : "", d.warehouse, l.product}];
          s[at] += l.quantity;
          s[at + 2] += l.amount;
        }
      }
    Table model;
    for (const auto& [key, s] : sums) {
      model.push_back(key);
      for (long v : s) model.back().push_back(text::Fixed(static_cast<double>(v), 2));
    }
    for (auto& r : stored)
      for (size_t i = 4; i < r.size(); ++i) r[i] = text::Fixed(text::Val(r[i]), 2);
    std::sort(stored.begin(), stored.end());
    if (stored != model)
      return Differ(("balances (余) and monthly sums (月) of " + account).c_str(), stored, model);
    return "";
  }

  // The master records, categories, products and operators of the part's
  // account: per row the table, then the columns compared.
  static std::vector<std::string> RecordReads(const Part& p, std::vector<db::Value>& params) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> reads = {
        {"仓库信息", {"仓库名称"}}, {"客户信息", {"客户名称"}}, {"供应商信息", {"供应商名称"}},
        {"员工信息", {"员工姓名"}}, {"商品类别", {"商品类别", "关键字", "上节点关键字"}},
        {"商品信息", {"商品编号", "COALESCE(商品类别, '')"}}, {"用户管理", {"用户名"}}};
    std::vector<std::string> arms;
    for (const auto& [table, columns] : reads) {
      std::vector<std::string> all = {"'" + table + "'"};
      all.insert(all.end(), columns.begin(), columns.end());
      while (all.size() < 4) all.push_back("''");
      params.emplace_back(std::string(kAccounts[p.a]));
      arms.push_back(AsTexts(all) + " FROM " + table + " WHERE 授权码 = ?");
    }
    return arms;
  }
  std::string CompareRecords(const Part& p, const Table& read) {
    const ModelAccount& m = model_[p.a];
    const std::string account = kAccounts[p.a];
    // Per table: what the model has, in the columns read.
    std::map<std::string, Table> model;
    for (const char* table : kMasterTables) {
      model[table];
      for (const std::string& n : NamesOf(m, table)) model[table].push_back({n, "", ""});
    }
    for (const auto& [name, parent] : m.categories)
      model["商品类别"].push_back({name, PathOf(m, name), PathOf(m, parent)});
    for (const auto& [number, category] : m.products) model["商品信息"].push_back({number, category, ""});
    model["用户管理"].push_back({"admin", "", ""});
    if (m.clerk) model["用户管理"].push_back({"clerk", "", ""});

    std::map<std::string, Table> stored;
    for (const auto& [table, rows] : model) stored[table];
    for (const auto& r : read) stored[r[0]].push_back({r[1], r[2], r[3]});
    for (auto& [table, rows] : stored) {
      const bool master = std::find(std::begin(kMasterTables), std::end(kMasterTables), table) !=
                          std::end(kMasterTables);
      // Master names compare as the database compares them; a name twice is a fault.
      if (master)
        for (auto& r : rows) r[0] = Folded(r[0]);
      std::sort(rows.begin(), rows.end());
      if (master && std::adjacent_find(rows.begin(), rows.end()) != rows.end())
        return table + " of " + account + " holds a name twice:" + Show(rows);
      std::sort(model[table].begin(), model[table].end());
      if (rows != model[table]) return Differ((table + " of " + account).c_str(), rows, model[table]);
    }
    return "";
  }

  db::ConnectionParameters params_;
  db::EngineOpener engines_;  // the run's: its sessions queue at one gate
  std::unique_ptr<db::Connection> db_;
  text::FakeClock clock_{{2026, 12, 12, 9, 0, 0}};
  FailingOpener faults_{engines_};
  Session sessions_[2];
  ModelAccount model_[2];
  Counts counts_;
  Touched touched_;  // by the step running
  std::string escaped_what_;
  const bool trace_ = std::getenv("STOCKBOOK_SIM_TRACE") != nullptr;
};

// --- The test -------------------------------------------------------------------

class Simulation : public LibraryTest {
 protected:
  // SQLite databases of the runs live in memory-backed /dev/shm where there
  // is one: the simulation is about what the library does, and a commit's
  // wait for the disk would be most of its time.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (std::filesystem::is_directory("/dev/shm")) {
      restore_ = std::make_unique<AtScopeEnd>([saved = old ? std::optional<std::string>(old)
                                                            : std::nullopt] {
        if (saved) setenv("TMPDIR", saved->c_str(), 1);
        else unsetenv("TMPDIR");
      });
      setenv("TMPDIR", "/dev/shm", 1);
    }
    LibraryTest::SetUp();
  }
  void TearDown() override {
    LibraryTest::TearDown();
    restore_.reset();
  }

  // Plays `steps` on a fresh database; the first fault found, or nothing.
  std::optional<std::string> Play(const std::vector<Step>& steps, long check_every, Counts* counts) {
    SimRun run(engine(), FreshDatabaseMigrated(), settings());
    auto wrong = run.Play(steps, check_every);
    if (counts) *counts = run.counts();
    return wrong;
  }

  db::ConnectionParameters FreshDatabaseMigrated() {
    OpenMigrated();  // the connection closes; the database stays until the test ends
    return last();
  }

 private:
  std::unique_ptr<AtScopeEnd> restore_;
};

std::vector<long> ReplayList() {
  std::vector<long> out;
  const char* v = std::getenv("STOCKBOOK_SIM_REPLAY");
  if (!v) return out;
  std::stringstream in(v);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(std::stol(item));
  return out;
}

TEST_P(Simulation, SeededStepsKeepTheLedgerAndTheModelEqual) {
  // Measured in Release on the shared 2-core machine: a SQLite step costs
  // about 0.5 ms of CPU, a PostgreSQL one about 2.8 ms of client and server
  // CPU together (a third of it the pg_dump backup each initialization takes,
  // ~100 ms a backup), so scripts/test runs 20 000 steps on either engine:
  // ~11 s and ~55 s of CPU, one step after the other.
  const long long steps = EnvNumber("STOCKBOOK_SIM_STEPS", 20000, 1, 100000000);
  const uint64_t seed = static_cast<uint64_t>(EnvNumber("STOCKBOOK_SIM_SEED", 1, 0, INT64_MAX));
  const int rate = static_cast<int>(EnvNumber("STOCKBOOK_SIM_FAULT_RATE", 10, 0, 100));
  const long check_every = static_cast<long>(EnvNumber("STOCKBOOK_SIM_CHECK_EVERY", 100, 1, 1000000));
  std::vector<Step> plan = Plan(seed, steps, rate);
  if (const std::vector<long> only = ReplayList(); !only.empty()) {
    std::vector<Step> chosen;
    for (long i : only)
      if (i >= 0 && i < steps) chosen.push_back(plan[static_cast<size_t>(i)]);
    plan = std::move(chosen);
  }

  const auto start = std::chrono::steady_clock::now();
  Counts counts;
  const std::optional<std::string> wrong = Play(plan, check_every, &counts);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (wrong) {
    // The shortest list that still fails: first cut after the failing
    // step, then delta debugging, each candidate replayed from scratch.
    std::vector<Step> prefix;
    for (const Step& s : plan) {
      prefix.push_back(s);
      if (wrong->starts_with(Describe(s) + ":")) break;
    }
    const Shrunk<Step> shrunk = ShrinkFailing<Step>(
        prefix, [&](const std::vector<Step>& c) { return Play(c, 1, nullptr).has_value(); }, 300);
    std::string list, indices;
    for (const Step& s : shrunk.steps) {
      list += "\n  " + Describe(s);
      indices += (indices.empty() ? "" : ",") + std::to_string(s.index);
    }
    const auto last = Play(shrunk.steps, 1, nullptr);
    ADD_FAILURE() << "seed " << seed << " (" << steps << " steps, faults " << rate
                  << "%) fails:\n  " << *wrong << "\nshortest failing list ("
                  << shrunk.steps.size() << " steps" << (shrunk.minimal ? "" : ", budget spent")
                  << "):" << list << "\nwhich fails with: " << (last ? *last : "(passed)")
                  << "\nreplay: STOCKBOOK_SIM_SEED=" << seed << " STOCKBOOK_SIM_STEPS=" << steps
                  << " STOCKBOOK_SIM_FAULT_RATE=" << rate << " STOCKBOOK_SIM_REPLAY=" << indices;
  }
  // The line scripts/drill puts in its table: engine, steps, faults
  // injected, rows lost (steps whose result the database did not keep).
  std::printf("drill: sim %s %ld %ld %d\n", db::EngineName(engine()), counts.steps, counts.faults,
              wrong ? 1 : 0);
  std::printf("sim: %ld steps in %.1f s, %ld acknowledged, %ld refused\n", counts.steps, seconds,
              counts.acknowledged, counts.refused);
}

SB_BOTH_ENGINES(Simulation);

}  // namespace
}  // namespace sb::testing
