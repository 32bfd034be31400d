// The crash drill: a child process saving documents is killed with SIGKILL
// at random moments, again and again. After every kill the database is
// sound (PRAGMA integrity_check on SQLite), every document holds all the
// lines of one save, and every save the child acknowledged is there.
//
// Size: STOCKBOOK_DRILL_CRASHES kills (20); scripts/drill runs the full form.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "store/check.h"
#include "tests/documents/fixture.h"

extern char** environ;

namespace sb::documents {
namespace {

using CrashDrill = DocumentTest;

// "c<seed>-<k>-<lines>" → {seed, k, lines}; nullopt for anything else.
std::optional<std::array<long, 3>> ParseRemark(const std::string& remark) {
  std::array<long, 3> v{};
  char c = 0, d1 = 0, d2 = 0;
  std::istringstream in(remark);
  if (!(in >> c >> v[0] >> d1 >> v[1] >> d2 >> v[2]) || c != 'c' || d1 != '-' || d2 != '-')
    return std::nullopt;
  return v;
}

TEST_P(CrashDrill, KilledSaverLosesNothingAcknowledged) {
  long crashes = 20;
  if (const char* v = std::getenv("STOCKBOOK_DRILL_CRASHES"); v && *v) crashes = std::atol(v);
  ASSERT_GT(crashes, 0) << "STOCKBOOK_DRILL_CRASHES must be a whole number above 0";
  const std::string ack = ::testing::TempDir() + "/crash_ack_" + db::EngineName(engine()) + "_" +
                          std::to_string(getpid());
  std::remove(ack.c_str());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("SB_DRILL_PASSWORD=" + params().password);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::mt19937 rng(20261212);
  long acknowledged_total = 0, killed_mid_run = 0, lost = 0;
  for (long round = 1; round <= crashes; ++round) {
    std::vector<std::string> args = {SB_CRASH_CHILD, db::EngineName(engine()), params().server,
                                     params().database, params().login, ack,
                                     std::to_string(round)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 300));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    killed_mid_run += WTERMSIG(status) == SIGKILL;

    SCOPED_TRACE("after kill " + std::to_string(round));
    if (engine() == db::Engine::kSqlite) {
      ASSERT_EQ(Rows("PRAGMA integrity_check"), (Table{{"ok"}}));
    }
    // Every document holds the lines of exactly one save, all of them.
    std::map<std::string, std::array<long, 3>> stored;  // by number
    for (const char* table : {"采购明细", "销售明细"}) {
      for (const auto& r : Rows(std::string("SELECT 单据编号, MIN(单据批注), MAX(单据批注), COUNT(*) FROM ") +
                                table + " GROUP BY 单据编号")) {
        ASSERT_EQ(r[1], r[2]) << r[0] << " holds lines of two saves";
        const auto remark = ParseRemark(r[1]);
        ASSERT_TRUE(remark) << r[0] << ": " << r[1];
        EXPECT_EQ(std::to_string((*remark)[2]), r[3]) << r[0] << " is incomplete";
        lost += std::to_string((*remark)[2]) != r[3];
        stored[r[0]] = *remark;
      }
    }
    // Every acknowledged save is there, or a later save of the same document.
    std::ifstream in(ack);
    std::string kind, number, remark;
    long acknowledged = 0;
    while (in >> kind >> number >> remark) {
      ++acknowledged;
      const auto saved = ParseRemark(remark);
      ASSERT_TRUE(saved) << remark;
      auto it = stored.find(number);
      const bool kept =
          it != stored.end() && it->second[0] == (*saved)[0] && it->second[1] >= (*saved)[1];
      EXPECT_TRUE(kept) << number << " lost its acknowledged save " << remark;
      lost += !kept;
    }
    acknowledged_total = acknowledged;
  }
  ExpectBalancesMatchLines();
  const store::CheckReport report = store::CheckDatabase(db());
  EXPECT_TRUE(report.Clean()) << store::FormatReport(report);
  EXPECT_GT(acknowledged_total, 0) << "no save was acknowledged before a kill";
  // The line scripts/drill puts in its table.
  std::printf("drill: crash %s %ld %ld %ld\n", db::EngineName(engine()), killed_mid_run,
              acknowledged_total, lost);
  std::remove(ack.c_str());
}

SB_BOTH_ENGINES(CrashDrill);

}  // namespace
}  // namespace sb::documents
