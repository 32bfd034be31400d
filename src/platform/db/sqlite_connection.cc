// SQLite backend: one database file shared by the sessions of a process,
// in WAL mode with a busy timeout so that several connections can write;
// transactions take the write lock at BEGIN (BEGIN IMMEDIATE), and the
// writers of one owner (db::WriteGates) queue for it in order at the file's
// write gate.
// The last statement that wrote is kept prepared, so that a run of writes
// with one text (an import's inserts) compiles it once.
#include <sqlite3.h>

#include <deque>

#include "platform/db/backends.h"
#include "platform/db/connection_base.h"
#include "platform/db/write_gate.h"

namespace sb::db::internal {

namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr const char* kGateTimedOut = "数据库正忙：等候其他操作写入已超过10秒，请稍后再试。";

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement() { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  sqlite3_stmt** out() { return &stmt_; }
  sqlite3_stmt* get() const { return stmt_; }
  void Reset() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The texts bound to one run of a statement, bound without a copy of
// SQLite's own; they must outlive the run (until the statement is reset or
// finalized). A deque keeps each text where it is while more are added.
using BoundTexts = std::deque<std::string>;

class SqliteConnection : public ConnectionBase {
 public:
  SqliteConnection(sqlite3* db, std::string password, std::shared_ptr<WriteGate> gate)
      : ConnectionBase(std::move(password)), db_(db), gate_(std::move(gate)) {}
  ~SqliteConnection() override { Close(); }

  bool IsOpen() const override { return db_ != nullptr; }
  void Close() override {
    kept_.Reset();
    kept_text_.clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  const Dialect& dialect() const override { return DialectFor(Engine::kSqlite); }

 protected:
  const char* BeginText() const override { return "BEGIN IMMEDIATE"; }
  void TransactionStarting() override {
    if (gate_ && !gate_->Enter(std::chrono::milliseconds(kBusyTimeoutMs))) throw Error(kGateTimedOut);
  }
  void TransactionEnded() override {
    if (gate_) gate_->Leave();
  }
  bool Idle() const override { return sqlite3_get_autocommit(db_) != 0; }
  std::function<bool(const std::string&)> StatementComplete() const override {
    return [](const std::string& text) { return sqlite3_complete(text.c_str()) != 0; };
  }

  Recordset ReadOne(const Statement& s) override {
    std::vector<std::string> fields;
    std::vector<std::vector<Value>> rows;
    Run(s, [&](sqlite3_stmt* st) { fields = Fields(st); },
        [&](sqlite3_stmt* st) {
          rows.push_back(Row(st));
          return true;
        });
    return Recordset(std::move(fields), std::move(rows));
  }

  long ExecuteOne(const Statement& s) override {
    BoundTexts texts;  // declared first: outlives the statement's use
    if (kept_.get() != nullptr && s.text == kept_text_) {
      // Nothing runs between the step and the reset, so the kept statement
      // is never in use twice.
      struct Again {
        sqlite3_stmt* st;
        ~Again() {
          sqlite3_reset(st);
          sqlite3_clear_bindings(st);
        }
      } again{kept_.get()};
      for (size_t i = 0; i < s.params.size(); ++i)
        Bind(kept_.get(), static_cast<int>(i + 1), s.params[i], texts);
      Step(s, kept_.get(), [](sqlite3_stmt*) { return true; });
      return static_cast<long>(sqlite3_changes64(db_));
    }
    bool read_only = true;
    sqlite3_stmt* done = nullptr;
    SqliteStatement st;
    Run(s, st, texts, [&](sqlite3_stmt* p) { read_only = sqlite3_stmt_readonly(done = p) != 0; },
        [](sqlite3_stmt*) { return true; });
    if (read_only) return 0;
    const long changed = static_cast<long>(sqlite3_changes64(db_));
    if (sqlite3_reset(done) == SQLITE_OK && sqlite3_clear_bindings(done) == SQLITE_OK) {
      kept_.Reset();
      std::swap(*kept_.out(), *st.out());
      kept_text_ = s.text;
    }
    return changed;
  }

  void StreamOne(const Statement& s,
                 const std::function<void(const std::vector<std::string>&)>& header,
                 const std::function<bool(const std::vector<Value>&)>& row) override {
    Run(s, [&](sqlite3_stmt* st) { header(Fields(st)); },
        [&](sqlite3_stmt* st) { return row(Row(st)); });
  }

 private:
  // Prepares and binds `s`, calls `prepared` once, then `row` for each row
  // until it returns false.
  template <typename Prepared, typename OnRow>
  void Run(const Statement& s, Prepared prepared, OnRow row) {
    BoundTexts texts;
    SqliteStatement st;
    Run(s, st, texts, prepared, row);
  }
  // The same with the statement prepared into `st` and its texts bound from
  // `texts`, which the caller owns (`texts` to outlive the statement's use).
  template <typename Prepared, typename OnRow>
  void Run(const Statement& s, SqliteStatement& st, BoundTexts& texts, Prepared prepared,
           OnRow row) {
    if (sqlite3_prepare_v2(db_, s.text.c_str(), static_cast<int>(s.text.size()), st.out(),
                           nullptr) != SQLITE_OK)
      throw Error(sqlite3_errmsg(db_), s.text);
    if (st.get() == nullptr) {  // only comments
      prepared(nullptr);
      return;
    }
    for (size_t i = 0; i < s.params.size(); ++i)
      Bind(st.get(), static_cast<int>(i + 1), s.params[i], texts);
    prepared(st.get());
    Step(s, st.get(), row);
  }

  // Steps the bound statement `st` of `s`, calling `row` for each row until
  // it returns false.
  template <typename OnRow>
  void Step(const Statement& s, sqlite3_stmt* st, OnRow row) {
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) return;
      if (rc != SQLITE_ROW) throw Error(sqlite3_errmsg(db_), s.text);
      if (!row(st)) return;
    }
  }

  void Bind(sqlite3_stmt* st, int i, const Value& v, BoundTexts& texts) {
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case Value::Kind::kNull: rc = sqlite3_bind_null(st, i); break;
      case Value::Kind::kInteger: rc = sqlite3_bind_int64(st, i, v.ToInt()); break;
      case Value::Kind::kReal: rc = sqlite3_bind_double(st, i, v.ToDouble()); break;
      case Value::Kind::kText: {
        const std::string& text = texts.emplace_back(v.ToText());
        rc = sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        break;
      }
    }
    if (rc != SQLITE_OK) throw Error(sqlite3_errmsg(db_), sqlite3_sql(st));
  }

  static std::vector<std::string> Fields(sqlite3_stmt* st) {
    std::vector<std::string> out;
    if (st == nullptr) return out;
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(st, i);
      out.emplace_back(name ? name : "");
    }
    return out;
  }

  static std::vector<Value> Row(sqlite3_stmt* st) {
    int n = sqlite3_column_count(st);
    std::vector<Value> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
          out.emplace_back(static_cast<long long>(sqlite3_column_int64(st, i)));
          break;
        case SQLITE_FLOAT:
          out.emplace_back(sqlite3_column_double(st, i));
          break;
        case SQLITE_NULL:
          out.emplace_back();
          break;
        default: {  // text, or a blob taken as its bytes
          const void* p = sqlite3_column_blob(st, i);
          int len = sqlite3_column_bytes(st, i);
          out.emplace_back(std::string(p ? static_cast<const char*>(p) : "", static_cast<size_t>(len)));
        }
      }
    }
    return out;
  }

  sqlite3* db_;
  SqliteStatement kept_;   // the last statement that wrote, reset
  std::string kept_text_;  // and its text
  std::shared_ptr<WriteGate> gate_;  // none for an in-memory database
};

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const ConnectionParameters& params, WriteGates& gates) {
  if (params.database.empty()) throw DbError("could not open the SQLite database: no file given");
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(params.database.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw DbError(ScrubSecret("could not open the SQLite database \"" + params.database + "\": " + message,
                              params.password));
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  std::shared_ptr<WriteGate> gate;
  if (params.database != ":memory:") gate = gates.For(params.database);
  auto conn = std::make_unique<SqliteConnection>(db, params.password, std::move(gate));
  try {
    // WAL lets readers go on while one connection writes.
    conn->Read("PRAGMA journal_mode=WAL");
  } catch (const DbError& e) {
    throw DbError("could not open the SQLite database \"" +
                  ScrubSecret(params.database, params.password) + "\": " + e.what());
  }
  return conn;
}

}  // namespace sb::db::internal
