// An opener whose connections pass everything to real ones but fail on
// demand: the k-th statement run after FailStatement(k), the commit of the
// next outermost transaction after FailCommit(), or the commits of the next n
// after ClashCommits(n). The failure is a DbError, as a real one would be
// (a clash as a deadlock is); a failed commit leaves nothing of the
// transaction.
#pragma once

#include <memory>

#include "platform/db/opener.h"

namespace sb::testing {

class FailingOpener : public db::Opener {
 public:
  // The k-th statement (1 = the next one) of any connection opened here fails.
  void FailStatement(int k) { countdown_ = k; }
  // The next outermost transaction fails at its commit.
  void FailCommit() { fail_commit_ = true; }
  // The next `n` outermost transactions fail at their commit with a clash.
  void ClashCommits(int n) { clashes_ = n; }
  int ClashesLeft() const { return clashes_; }
  // Whether the planned failure has happened (and no other is planned).
  bool Fired() const { return countdown_ == 0 && !fail_commit_ && fired_; }
  // Cancels whatever failure is still planned; returns whether one happened
  // since the last Disarm (or since the start).
  bool Disarm() {
    const bool fired = fired_;
    countdown_ = 0;
    fail_commit_ = false;
    clashes_ = 0;
    fired_ = false;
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

  int countdown_ = 0;  // statements left until the failing one; 0: none planned
  bool fail_commit_ = false;
  int clashes_ = 0;
  bool fired_ = false;
};

}  // namespace sb::testing
