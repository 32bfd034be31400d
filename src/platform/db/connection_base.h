// The part of a connection both backends share: splitting texts into
// statements and checking their parameter counts, transactions (with
// savepoints when nested), and error texts scrubbed of the password.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace sb::db::internal {

// Refusal of a text parameter holding a NUL character.
inline constexpr const char* kNulInText = "文字中含有空字符（NUL），不能保存。";

// One statement with "?" placeholders and exactly its parameters.
struct Statement {
  std::string text;
  std::vector<Value> params;
};

class ConnectionBase : public Connection {
 public:
  bool Reusable() const override { return depth_ == 0 && IsOpen() && Idle(); }
  Recordset Read(const Sql& sql) override;
  long Execute(const Sql& sql) override;
  std::vector<long> ExecuteBatch(const std::vector<Sql>& batch) override;
  void Send(const Sql& sql) override;
  std::vector<Recordset> ReadAll(const std::vector<Sql>& batch) override;
  void InTransaction(const std::function<void()>& body) override;
  void Stream(const Sql& sql,
              const std::function<void(const std::vector<std::string>&)>& header,
              const std::function<bool(const std::vector<Value>&)>& row) override;

 protected:
  explicit ConnectionBase(std::string password) : password_(std::move(password)) {}

  virtual Recordset ReadOne(const Statement& s) = 0;
  // Reads each statement inside a transaction; by default one at a time.
  virtual std::vector<Recordset> ReadEach(const std::vector<Statement>& statements);
  virtual long ExecuteOne(const Statement& s) = 0;
  virtual void StreamOne(const Statement& s,
                         const std::function<void(const std::vector<std::string>&)>& header,
                         const std::function<bool(const std::vector<Value>&)>& row) = 0;
  // Statement that opens a transaction ("BEGIN IMMEDIATE" / "BEGIN").
  virtual const char* BeginText() const = 0;
  // Whether a text ending in ";" is a whole statement (see SplitStatements);
  // empty when every top-level semicolon ends one.
  virtual std::function<bool(const std::string&)> StatementComplete() const { return nullptr; }
  // Runs a statement whose result nobody reads, one that opens a
  // transaction or a savepoint or releases one. A backend may hold it back
  // and send it with the next statement; a failure of it is then reported
  // there.
  virtual void Hold(const Statement& s) { ExecuteOne(s); }
  // Called before an outermost transaction opens, and once after it ended
  // (committed, rolled back, or failed to open).
  virtual void TransactionStarting() {}
  virtual void TransactionEnded() {}
  // Whether the engine's own side is outside any transaction with nothing
  // pending (Reusable adds that no transaction of this class is open).
  virtual bool Idle() const = 0;

  // The error to throw: `message` and the statement text, password removed.
  DbError Error(const std::string& message, const std::string& statement = "",
                DbError::Kind kind = DbError::Kind::kOther) const;
  std::string Scrub(std::string text) const;
  void RequireOpen() const;

 private:
  std::vector<Statement> Split(const Sql& sql) const;
  void Plain(const std::string& text) { ExecuteOne({text, {}}); }
  void Outermost(const std::function<void()>& body);
  void Nested(const std::function<void()>& body);

  std::string password_;
  int depth_ = 0;  // open transaction levels (savepoints above 1)
};

// Replaces every occurrence of `secret` (when not empty) with "***".
std::string ScrubSecret(std::string text, const std::string& secret);

}  // namespace sb::db::internal
