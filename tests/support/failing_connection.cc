/*
 * Wraps each connection a FailingOpener opens so that every statement and outermost commit first
 * asks the opener, which throws a DbError when the plan says so. All plan state lives in the
 * opener and every wrapper shares it by reference, so a countdown runs across all connections
 * opened here. A wrapper keeps the era it was opened in; once the opener's era moves on, it
 * reports itself closed and refuses statements.
 */
#include "tests/support/failing_connection.h"

namespace sb::testing {

class FailingConnection final : public db::Connection {
 public:
  FailingConnection(std::unique_ptr<db::Connection> real, FailingOpener& plan)
      : real_(std::move(real)), plan_(plan), era_(plan.era_) {}

  bool IsOpen() const override { return !Ended() && real_->IsOpen(); }
  // A connection inside a transaction is not handed out again.
  bool Reusable() const override { return depth_ == 0 && !Ended() && real_->Reusable(); }
  void Close() override { real_->Close(); }
  const db::Dialect& dialect() const override { return real_->dialect(); }

  db::Recordset Read(const db::Sql& sql) override {
    Statement();
    return real_->Read(sql);
  }
  long Execute(const db::Sql& sql) override {
    Statement();
    return real_->Execute(sql);
  }
  std::vector<long> ExecuteBatch(const std::vector<db::Sql>& batch) override {
    std::vector<long> changed;
    // One transaction around the whole batch: each statement still counts toward the statement
    // plan, and the batch's commit is planned like any outermost one.
    InTransaction([&] {
      for (const db::Sql& sql : batch) changed.push_back(Execute(sql));
    });
    return changed;
  }
  void InTransaction(const std::function<void()>& body) override {
    const bool outermost = depth_ == 0;
    ++depth_;
    // Restores depth_ even when the body or the commit throws, so a failed transaction leaves the
    // wrapper at depth 0.
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    // A commit that fails takes the transaction with it: the real
    // connection rolls back when the body throws.
    real_->InTransaction([&] {
      body();
      if (outermost) plan_.Commit();
    });
  }
  void Stream(const db::Sql& sql,
              const std::function<void(const std::vector<std::string>&)>& header,
              const std::function<bool(const std::vector<db::Value>&)>& row) override {
    Statement();
    real_->Stream(sql, header, row);
  }

 private:
  // Connections opened after EndConnections() carry the new era and stay live.
  bool Ended() const { return era_ != plan_.era_; }
  void Statement() {
    if (Ended()) throw db::DbError("server closed the connection unexpectedly (test fault)");
    plan_.Statement();
  }

  std::unique_ptr<db::Connection> real_;
  FailingOpener& plan_;
  const int era_;  // the opener's era when opened
  int depth_ = 0;
};

std::unique_ptr<db::Connection> FailingOpener::Open(db::Engine engine,
                                                    const db::ConnectionParameters& params) {
  auto conn = std::make_unique<FailingConnection>(real_.Open(engine, params), *this);
  ++opened_;
  return conn;
}

void FailingOpener::Statement() {
  // After FailStatement(2) the first call takes countdown_ from 2 to 1 and returns, and the second
  // takes it to 0 and throws; later calls pass unless statements_down_ was set from kFromThenOn.
  if (!statements_down_ && (countdown_ == 0 || --countdown_ > 0)) return;
  fired_ = true;
  statements_down_ = statements_last_;
  throw db::DbError("statement failed (test fault)");
}

void FailingOpener::Commit() {
  // Clashes are checked before the planned commit failure, and each uses up one outermost commit.
  if (clashes_ > 0) {
    --clashes_;
    throw db::DbError("deadlock detected (test fault)", db::DbError::Kind::kConflict);
  }
  if (!fail_commit_) return;
  // With kOnce this clears the plan, so the next commit succeeds.
  fail_commit_ = commits_last_;
  fired_ = true;
  throw db::DbError("commit failed (test fault)");
}

}  // namespace sb::testing
