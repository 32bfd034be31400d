/*
 * Implements the engine-independent part of a connection: each public call splits its Sql into
 * statements that carry their own parameters, then hands them to the backend's ReadOne,
 * ExecuteOne, StreamOne and Hold. A text of several statements runs inside InTransaction so it
 * applies whole. depth_ counts open levels (0 outside, 1 in the outermost transaction, one
 * savepoint per level above), and Send and ReadAll consult it to let a backend batch. Errors pass
 * through Error, which adds the statement and scrubs the password.
 */
#include "platform/db/connection_base.h"

#include "platform/db/sql_text.h"

namespace sb::db::internal {

// For secret "ab", "x=ab;y=ab" becomes "x=***;y=***".
std::string ScrubSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(secret, pos)) != std::string::npos) {
    text.replace(pos, secret.size(), "***");
    // Searching resumes after the inserted "***", so a secret such as "*" cannot match its own
    // replacement again.
    pos += 3;
  }
  return text;
}

std::string ConnectionBase::Scrub(std::string text) const {
  return ScrubSecret(std::move(text), password_);
}

DbError ConnectionBase::Error(const std::string& message, const std::string& statement,
                              DbError::Kind kind) const {
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!statement.empty()) text += " [statement: " + statement + "]";
  // Scrubbed after the statement is added, so a password inside the statement text is hidden too.
  return DbError(Scrub(std::move(text)), kind);
}

void ConnectionBase::RequireOpen() const {
  if (!IsOpen()) throw DbError("the database connection is closed");
}

std::vector<Statement> ConnectionBase::Split(const Sql& sql) const {
  std::vector<Statement> out;
  size_t next = 0;
  for (auto& piece : SplitStatements(sql.text, StatementComplete())) {
    // Too few parameters stops the split here; the count check below then reports the mismatch.
    if (next + piece.placeholders > sql.params.size()) break;
    Statement s{std::move(piece.text), {}};
    s.params.assign(sql.params.begin() + next, sql.params.begin() + next + piece.placeholders);
    next += piece.placeholders;
    out.push_back(std::move(s));
  }
  // PostgreSQL takes a text parameter only up to its first NUL and SQLite
  // would keep it: neither is the text given, so it is refused on both.
  for (const Value& v : sql.params)
    if (v.kind() == Value::Kind::kText && v.ToText().find('\0') != std::string::npos)
      throw Error(kNulInText);
  // For "a=?; b=?" with one parameter, wanted is 2 and the call throws, naming the whole text.
  size_t wanted = CountPlaceholders(sql.text);
  if (wanted != sql.params.size())
    throw Error("the statement has " + std::to_string(wanted) + " placeholders but " +
                    std::to_string(sql.params.size()) + " parameters were given",
                sql.text);
  // A text with no statement in it, such as only whitespace, is refused here.
  if (out.empty()) throw Error("empty statement", sql.text);
  return out;
}

Recordset ConnectionBase::Read(const Sql& sql) {
  RequireOpen();
  auto statements = Split(sql);
  // A single statement runs without opening a transaction.
  if (statements.size() == 1) return ReadOne(statements.front());
  Recordset last;
  // All statements but the last only execute; the rows of the last one are returned.
  InTransaction([&] {
    for (size_t i = 0; i + 1 < statements.size(); ++i) ExecuteOne(statements[i]);
    last = ReadOne(statements.back());
  });
  return last;
}

long ConnectionBase::Execute(const Sql& sql) {
  RequireOpen();
  auto statements = Split(sql);
  if (statements.size() == 1) return ExecuteOne(statements.front());
  // Several statements in one text (e.g. DELETE then INSERT) apply together.
  long changed = 0;
  InTransaction([&] {
    for (const auto& s : statements) changed += ExecuteOne(s);
  });
  return changed;
}

std::vector<long> ConnectionBase::ExecuteBatch(const std::vector<Sql>& batch) {
  RequireOpen();
  std::vector<std::vector<Statement>> all;
  for (const auto& sql : batch) all.push_back(Split(sql));  // check all before running any
  std::vector<long> changed(all.size(), 0);
  InTransaction([&] {
    for (size_t i = 0; i < all.size(); ++i)
      for (const auto& s : all[i]) changed[i] += ExecuteOne(s);
  });
  return changed;
}

void ConnectionBase::Send(const Sql& sql) {
  RequireOpen();
  // Outside a transaction nothing can be held back, so it runs at once.
  if (depth_ == 0) {
    Execute(sql);
    return;
  }
  for (const Statement& s : Split(sql)) Hold(s);
}

std::vector<Recordset> ConnectionBase::ReadAll(const std::vector<Sql>& batch) {
  RequireOpen();
  std::vector<Statement> statements;
  for (const Sql& sql : batch) {
    std::vector<Statement> split = Split(sql);
    // Each Sql must yield exactly one statement, so results line up with the batch.
    if (split.size() != 1) throw Error("ReadAll takes one statement at a time", sql.text);
    statements.push_back(std::move(split.front()));
  }
  // Inside a transaction the backend may send them together through ReadEach.
  if (depth_ > 0) return ReadEach(statements);
  std::vector<Recordset> out;
  for (const Statement& s : statements) out.push_back(ReadOne(s));
  return out;
}

std::vector<Recordset> ConnectionBase::ReadEach(const std::vector<Statement>& statements) {
  std::vector<Recordset> out;
  for (const Statement& s : statements) out.push_back(ReadOne(s));
  return out;
}

void ConnectionBase::InTransaction(const std::function<void()>& body) {
  RequireOpen();
  if (depth_ > 0) {
    Nested(body);
    return;
  }
  // TransactionEnded runs once on both paths, also when BEGIN itself fails.
  TransactionStarting();
  try {
    Outermost(body);
  } catch (...) {
    TransactionEnded();
    throw;
  }
  TransactionEnded();
}

void ConnectionBase::Outermost(const std::function<void()>& body) {
  // BEGIN goes through Hold, so a backend may send it with the body's first statement.
  Hold({BeginText(), {}});
  depth_ = 1;
  try {
    body();
  } catch (...) {
    // depth_ is reset before ROLLBACK, so the rollback and anything after run as outside a
    // transaction.
    depth_ = 0;
    try {
      Plain("ROLLBACK");
    } catch (...) {
      // The body's error is the one worth reporting.
    }
    throw;
  }
  depth_ = 0;
  try {
    // A failed COMMIT is followed by a ROLLBACK attempt, then the commit error is rethrown.
    Plain("COMMIT");
  } catch (...) {
    try {
      Plain("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

void ConnectionBase::Nested(const std::function<void()>& body) {
  const int level = depth_;
  // Named after the level it opens from: a nested call at depth 1 uses "sb_level_1", one inside it
  // "sb_level_2".
  const std::string savepoint = "sb_level_" + std::to_string(level);
  Hold({"SAVEPOINT " + savepoint, {}});
  ++depth_;
  try {
    body();
  } catch (...) {
    depth_ = level;
    try {
      Plain("ROLLBACK TO SAVEPOINT " + savepoint);
      // After rolling back to it, the savepoint is released so the outer transaction goes on as
      // before the nested call.
      Hold({"RELEASE SAVEPOINT " + savepoint, {}});
    } catch (...) {
      // The body's error is the one worth reporting.
    }
    throw;
  }
  depth_ = level;
  Hold({"RELEASE SAVEPOINT " + savepoint, {}});
}

void ConnectionBase::Stream(const Sql& sql,
                            const std::function<void(const std::vector<std::string>&)>& header,
                            const std::function<bool(const std::vector<Value>&)>& row) {
  RequireOpen();
  auto statements = Split(sql);
  // Every statement but the last is executed first; only the last one's rows are streamed.
  for (size_t i = 0; i + 1 < statements.size(); ++i) ExecuteOne(statements[i]);
  StreamOne(statements.back(), header, row);
}

}  // namespace sb::db::internal
