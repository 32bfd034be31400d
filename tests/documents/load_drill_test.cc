// The load drill: sessions posting at once on shared products — new
// documents, edits, audits, unaudits and deletes, on each other's documents
// too — and then the ledger must hold together: every number distinct and
// drawn once, every document exactly the lines of one acknowledged save of
// it, every acknowledged document present unless its deletion was
// acknowledged, every balance the sum of its lines, and no write failed.
//
// Size: STOCKBOOK_DRILL_SESSIONS sessions (4) × STOCKBOOK_DRILL_POSTINGS
// operations each (50); scripts/drill runs the full form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "dialogs/kit.h"
#include "store/check.h"
#include "tests/documents/fixture.h"

namespace sb::documents {
namespace {

using LoadDrill = DocumentTest;

// What the sessions acknowledged, shared between them.
struct Ledger {
  using Lines = std::vector<std::pair<std::string, double>>;  // product, quantity
  struct Write {
    std::string number;
    Lines lines;  // in grid order
  };
  std::mutex mu;
  std::map<std::string, Write> writes;             // by the remark each save carries
  std::vector<std::pair<Kind, std::string>> known;  // numbers to work on
  std::set<std::string> deleted;
  std::map<Kind, std::set<std::string>> drawn;      // numbers of new documents
  std::vector<std::string> failures;                // messages of failed writes
  long acknowledged = 0;
};

TEST_P(LoadDrill, ConcurrentPostingsKeepTheLedgerWhole) {
  const long sessions = SizeFromEnvironment("STOCKBOOK_DRILL_SESSIONS", 4);
  const long postings = SizeFromEnvironment("STOCKBOOK_DRILL_POSTINGS", 50);
  const std::vector<std::string> products = {"P1", "P2", "P3"};

  Ledger ledger;
  std::vector<std::unique_ptr<Session>> all;
  for (long i = 0; i < sessions; ++i) all.push_back(NewSession());
  auto work = [&](long index, Session& s) {
    std::mt19937 rng(static_cast<unsigned>(index) + 1);
    auto pick = [&](long n) { return static_cast<long>(rng() % static_cast<unsigned>(n)); };
    auto lines = [&] {
      std::vector<Line> out;
      for (long n = pick(4) + 1; n > 0; --n)
        out.push_back(L(products[pick(products.size())], pick(9) + 1, pick(20) + 1));
      return out;
    };
    auto known = [&]() -> std::optional<std::pair<Kind, std::string>> {
      std::lock_guard<std::mutex> lock(ledger.mu);
      if (ledger.known.empty()) return std::nullopt;
      return ledger.known[pick(ledger.known.size())];
    };
    // A save acknowledged: its lines are what the document must hold.
    auto saved = [&](const Document& d, bool fresh) {
      Ledger::Lines l;
      for (const Line& line : d.lines) l.emplace_back(line.product, line.quantity);
      std::lock_guard<std::mutex> lock(ledger.mu);
      ledger.writes[d.header.remark] = {d.header.number, std::move(l)};
      ++ledger.acknowledged;
      if (!fresh) return;
      ledger.known.emplace_back(d.kind, d.header.number);
      ledger.drawn[d.kind].insert(d.header.number);
    };
    for (long k = 0; k < postings; ++k) {
      const std::string remark = "s" + std::to_string(index) + "-" + std::to_string(k);
      s.lib->Entry([&] {
        const long op = pick(10);
        if (op < 4) {  // a new document
          Document d = NewDoc(pick(2) ? Kind::kInStock : Kind::kOutStock, lines());
          d.header.remark = remark;
          if (Save(*s.lib, d, s.clock.Now()) == SaveResult::kSaved) saved(d, true);
          return;
        }
        const auto target = known();
        if (!target) return;
        const auto [kind, number] = *target;
        bool done = false;
        switch (op) {
          case 4:
          case 5:
          case 6: {  // opened in the entry dialog: edited and saved, or audited
            std::optional<Document> d = Load(*s.lib, kind, number);
            if (!d) return;
            if (op == 6) {
              done = Audit(*s.lib, *d, s.clock.Now());
              break;
            }
            d->lines = lines();
            d->header.remark = remark;
            if (Save(*s.lib, *d, s.clock.Now()) == SaveResult::kSaved) saved(*d, false);
            return;
          }
          case 7: done = AuditByNumber(*s.lib, kind, number, s.clock.Now()); break;
          case 8: done = UnauditByNumber(*s.lib, kind, number); break;
          default:
            done = DeleteByNumber(*s.lib, kind, number);
            if (done) {
              std::lock_guard<std::mutex> lock(ledger.mu);
              ledger.deleted.insert(number);
            }
            break;
        }
        if (done) {
          std::lock_guard<std::mutex> lock(ledger.mu);
          ++ledger.acknowledged;
        }
      });
      // Refusals (audited, changed by another, gone) are expected; a failed
      // write is not.
      for (const std::string& p : s.ui.Prompts())
        if (p.rfind(dialogs::kWriteFailed, 0) == 0) {
          std::lock_guard<std::mutex> lock(ledger.mu);
          ledger.failures.push_back(remark + ": " + p);
        }
      s.ui.ClearMessages();
    }
  };
  std::vector<std::thread> threads;
  for (long i = 0; i < sessions; ++i) threads.emplace_back(work, i, std::ref(*all[i]));
  for (auto& t : threads) t.join();
  for (auto& s : all) {
    for (const std::string& e : s->lib->Swallowed()) ADD_FAILURE() << "swallowed: " << e;
    s->lib.reset();
  }
  for (const std::string& f : ledger.failures) ADD_FAILURE() << f;
  ASSERT_GT(ledger.acknowledged, 0);

  // Every number belongs to one document of one kind, and its lines agree on
  // the header.
  EXPECT_EQ(Rows("SELECT 单据编号 FROM (SELECT DISTINCT 单据编号 FROM 采购明细 UNION ALL"
                 " SELECT DISTINCT 单据编号 FROM 销售明细) x GROUP BY 单据编号 HAVING COUNT(*) > 1"),
            Table{});
  for (const char* table : {"采购明细", "销售明细"})
    EXPECT_EQ(Rows(std::string("SELECT 单据编号 FROM ") + table +
                   " GROUP BY 单据编号 HAVING COUNT(DISTINCT 单据批注) > 1 OR"
                   " COUNT(DISTINCT 创建时间) > 1 OR COUNT(DISTINCT 单据状态) > 1 OR"
                   " COUNT(DISTINCT 审核时间) > 1 OR COUNT(审核时间) NOT IN (0, COUNT(*))"),
              Table{})
        << table;

  // Every stored document holds exactly the lines of an acknowledged save of
  // that number; every acknowledged one is there unless it was deleted.
  std::set<std::string> present;
  long lost = 0;  // documents missing, or not as last saved
  for (Kind kind : {Kind::kInStock, Kind::kOutStock}) {
    std::map<std::string, std::pair<std::string, Ledger::Lines>> stored;  // by number
    // Lines are stored last grid line first.
    for (const auto& r : Rows(std::string("SELECT 单据编号, 单据批注, 商品编号, 数量 FROM ") +
                              LineTable(kind) + " ORDER BY ID DESC")) {
      auto& doc = stored[r[0]];
      doc.first = r[1];
      doc.second.emplace_back(r[2], text::Val(r[3]));
    }
    for (const auto& [number, doc] : stored) {
      present.insert(number);
      auto it = ledger.writes.find(doc.first);
      const bool whole = it != ledger.writes.end() && it->second.number == number &&
                         it->second.lines == doc.second;
      EXPECT_TRUE(whole) << number << " holds lines no save of it acknowledged";
      lost += !whole;
    }
    // The day's counter stands at the numbers drawn, and they run from 001.
    const std::set<std::string>& drawn = ledger.drawn[kind];
    std::set<std::string> expected;
    const std::string prefix = kind == Kind::kInStock ? "CG261212" : "XS261212";
    for (size_t n = 1; n <= drawn.size(); ++n) {
      std::string seq = std::to_string(n);
      expected.insert(prefix + std::string(seq.size() < 3 ? 3 - seq.size() : 0, '0') + seq);
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(Rows("SELECT 流水号 FROM 流水号 WHERE 类型 = ?", {KindText(kind)}),
              drawn.empty() ? Table{} : (Table{{std::to_string(drawn.size())}}));
  }
  for (const auto& [kind, number] : ledger.known) {
    EXPECT_EQ(present.count(number), ledger.deleted.count(number) ? 0u : 1u) << number;
    lost += present.count(number) != (ledger.deleted.count(number) ? 0u : 1u);
  }

  ExpectBalancesMatchLines();
  const store::CheckReport report = store::CheckDatabase(db());
  EXPECT_TRUE(report.Clean()) << store::FormatReport(report);
  // The line scripts/drill puts in its table.
  std::printf("drill: load %s %ldx%ld %ld %ld\n", db::EngineName(engine()), sessions, postings,
              ledger.acknowledged, lost);
}

SB_BOTH_ENGINES(LoadDrill);

}  // namespace
}  // namespace sb::documents
