// An opener whose connections pass everything to real ones but fail on
// demand: the k-th statement run after FailStatement(k), the commit of the
// next outermost transaction after FailCommit(), or the commits of the next n
// after ClashCommits(n); a failure planned to last (Failing::kFromThenOn)
// goes on until Heal(), as a database gone away would. The failure is a
// DbError, as a real one would be (a clash as a deadlock is); a failed commit
// leaves nothing of the transaction. EndConnections() makes the connections
// opened so far act as ones the server has ended.
#pragma once

#include <memory>

#include "platform/db/opener.h"

namespace sb::testing {

class FailingOpener : public db::Opener {
 public:
  // Wraps the connections `real` opens (it outlives this opener).
  explicit FailingOpener(db::Opener& real) : real_(real) {}

  enum class Failing {
    kOnce,        // the planned statement or commit fails, the rest run
    kFromThenOn,  // it and every later statement (or commit) fail
  };
  // The k-th statement (1 = the next one) of any connection opened here
  // fails; k = 0 plans nothing.
  void FailStatement(int k, Failing how = Failing::kOnce) {
    Heal();
    countdown_ = k;
    statements_last_ = how == Failing::kFromThenOn;
  }
  // The next outermost transaction fails at its commit.
  void FailCommit(Failing how = Failing::kOnce) {
    Heal();
    fail_commit_ = true;
    commits_last_ = how == Failing::kFromThenOn;
  }
  // Ends every planned or lasting failure (clashes apart).
  void Heal() {
    countdown_ = 0;
    fail_commit_ = statements_last_ = commits_last_ = statements_down_ = fired_ = false;
  }
  // Every connection opened so far acts as one the server ended while it
  // was idle: it reports itself closed and each statement on it fails.
  void EndConnections() { ++era_; }
  // Connections opened here so far.
  int Opened() const { return opened_; }
  // The next `n` outermost transactions fail at their commit with a clash.
  void ClashCommits(int n) { clashes_ = n; }
  int ClashesLeft() const { return clashes_; }
  // Whether the planned failure has happened (and no other is planned).
  bool Fired() const { return fired_ && countdown_ == 0 && (!fail_commit_ || commits_last_); }
  // Cancels whatever failure is still planned or lasting, clashes included;
  // returns whether one happened since the last Disarm (or since the start).
  bool Disarm() {
    const bool fired = fired_;
    Heal();
    clashes_ = 0;
    return fired;
  }

  std::unique_ptr<db::Connection> Open(db::Engine engine,
                                       const db::ConnectionParameters& params) override;

 private:
  friend class FailingConnection;
  // Called before each statement; throws when it is the one to fail.
  void Statement();
  // Called before an outermost commit; throws when it is to fail.
  void Commit();

  db::Opener& real_;
  int countdown_ = 0;  // statements left until the failing one; 0: none planned
  bool statements_last_ = false;  // the failing statement is followed by failing ones
  bool statements_down_ = false;  // it was: every statement fails
  bool fail_commit_ = false;
  bool commits_last_ = false;     // the failing commit is followed by failing ones
  int clashes_ = 0;
  bool fired_ = false;
  int era_ = 0;     // connections opened in an earlier era have been ended
  int opened_ = 0;
};

}  // namespace sb::testing
