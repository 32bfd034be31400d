// PostgreSQL backend over libpq. Parameters travel as text with no declared
// type, so the server infers each one's type from its context as it would a
// quoted literal; results are converted by column type.
#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

#include "platform/db/backends.h"
#include "platform/db/connection_base.h"
#include "platform/db/field_names.h"
#include "platform/db/sql_text.h"
#include "platform/text/number.h"

namespace sb::db::internal {

namespace {

// Type OIDs of pg_type that get a numeric or flag conversion.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

void IgnoreNotice(void*, const char*) {}

// Statements with parameters run inside transactions are kept prepared on
// the server, per connection, keyed by their text, so a write run again (a
// document saved again, a record edited again) skips parsing and, once the
// server finds a generic plan good enough, planning. At most kMaxPrepared
// statements with kMaxKeptParams parameters among them are kept; the one
// used longest ago makes room. A statement with more than
// kMaxPreparedParams parameters (a bulk insert) is run unprepared: its plan
// would hold much server memory. A statement reading "*" is never kept: a
// prepared statement's result columns are fixed, and it would fail once its
// table gained or lost a column.
constexpr size_t kMaxPrepared = 64;
constexpr size_t kMaxPreparedParams = 3000;
constexpr size_t kMaxKeptParams = 12000;

// Deadlocks (40P01) and serialization failures (40001) are conflicts.
DbError::Kind ErrorKind(const PGresult* r) {
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  const std::string code = state ? state : "";
  return code == "40001" || code == "40P01" ? DbError::Kind::kConflict : DbError::Kind::kOther;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Parameter texts kept alive for one call.
struct ParamTexts {
  explicit ParamTexts(const std::vector<Value>& params) {
    texts.reserve(params.size());
    for (const auto& v : params) {
      switch (v.kind()) {
        case Value::Kind::kNull: texts.emplace_back(); break;
        case Value::Kind::kInteger: texts.push_back(std::to_string(v.ToInt())); break;
        case Value::Kind::kReal: texts.push_back(text::NumberText(v.ToDouble())); break;
        case Value::Kind::kText: texts.push_back(v.ToText()); break;
      }
    }
    for (size_t i = 0; i < params.size(); ++i)
      pointers.push_back(params[i].IsNull() ? nullptr : texts[i].c_str());
  }
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
};

Value Convert(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return Value();
  const char* s = PQgetvalue(r, row, col);
  switch (PQftype(r, col)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
      return Value(static_cast<long long>(std::strtoll(s, nullptr, 10)));
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return Value(std::strtod(s, nullptr));
    case kBoolOid:
      return Value(s[0] == 't' ? "True" : "False");
    default:
      return Value(std::string(s, static_cast<size_t>(PQgetlength(r, row, col))));
  }
}

std::vector<std::string> FieldNames(const PGresult* r, const std::string& statement) {
  std::vector<std::string> names;
  int n = PQnfields(r);
  for (int i = 0; i < n; ++i) names.emplace_back(PQfname(r, i));
  return SpellFieldNames(statement, std::move(names));
}

std::vector<Value> RowOf(const PGresult* r, int row) {
  int n = PQnfields(r);
  std::vector<Value> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(Convert(r, row, i));
  return out;
}

class PostgresConnection : public ConnectionBase {
 public:
  PostgresConnection(PGconn* conn, std::string password, std::string zone)
      : ConnectionBase(std::move(password)), conn_(conn), zone_(std::move(zone)) {}
  ~PostgresConnection() override { Close(); }

  bool IsOpen() const override { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }
  void Close() override {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    held_.clear();
    prepared_.clear();
    to_close_.clear();
    kept_params_ = 0;
  }
  const Dialect& dialect() const override { return DialectFor(Engine::kPostgres); }

 protected:
  const char* BeginText() const override { return "BEGIN"; }
  // BEGIN, SAVEPOINT and RELEASE travel with the next statement: one round
  // trip to the server for all.
  void Hold(const Statement& s) override { held_.push_back(s); }
  // A connection set to a time zone offset that no longer holds here (a
  // change to or from summer time) is not used again.
  bool Idle() const override {
    return held_.empty() && PQtransactionStatus(conn_) == PQTRANS_IDLE && zone_ == LocalTimeZoneSpec();
  }

  void TransactionStarting() override { in_transaction_ = true; }
  void TransactionEnded() override { in_transaction_ = false; }

  Recordset ReadOne(const Statement& s) override { return RecordsetOf(Exec(s), s.text); }

  // The statements travel in one pipeline with whatever is held.
  std::vector<Recordset> ReadEach(const std::vector<Statement>& statements) override {
    std::vector<Result> results = Pipelined(statements);
    std::vector<Recordset> out;
    for (size_t i = 0; i < results.size(); ++i)
      out.push_back(RecordsetOf(std::move(results[i]), statements[i].text));
    return out;
  }

  long ExecuteOne(const Statement& s) override {
    Result r = Exec(s);
    return std::strtol(PQcmdTuples(r.get()), nullptr, 10);
  }

  void StreamOne(const Statement& s,
                 const std::function<void(const std::vector<std::string>&)>& header,
                 const std::function<bool(const std::vector<Value>&)>& row) override {
    if (!held_.empty()) Exec({"SELECT 1", {}});
    std::string numbered = NumberPlaceholders(s.text);
    ParamTexts p(s.params);
    if (!PQsendQueryParams(conn_, numbered.c_str(), static_cast<int>(p.pointers.size()), nullptr,
                           p.pointers.data(), nullptr, nullptr, 0))
      throw Error(PQerrorMessage(conn_), s.text);
    PQsetSingleRowMode(conn_);  // rows arrive one by one: constant memory
    bool header_sent = false, stopped = false;
    std::string error;
    DbError::Kind kind = DbError::Kind::kOther;
    auto send_header = [&](const PGresult* r) {
      if (header_sent) return;
      header_sent = true;
      header(FieldNames(r, s.text));
    };
    while (PGresult* raw = PQgetResult(conn_)) {
      Result r(raw);
      if (stopped || !error.empty()) continue;  // drain what is left
      switch (PQresultStatus(r.get())) {
        case PGRES_SINGLE_TUPLE:
          send_header(r.get());
          if (!row(RowOf(r.get(), 0))) {
            stopped = true;
            Cancel();
          }
          break;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
          send_header(r.get());
          break;
        default:
          error = PQresultErrorMessage(r.get());
          kind = ErrorKind(r.get());
          break;
      }
    }
    if (!error.empty()) throw Error(error, s.text, kind);
  }

 private:
  static Recordset RecordsetOf(Result r, const std::string& statement) {
    std::vector<std::vector<Value>> rows;
    int n = PQntuples(r.get());
    rows.reserve(n);
    for (int i = 0; i < n; ++i) rows.push_back(RowOf(r.get(), i));
    return Recordset(FieldNames(r.get(), statement), std::move(rows));
  }

  Result Exec(const Statement& s) {
    if (Keeps(s)) return std::move(Pipelined({s}).front());
    if (!held_.empty()) {
      // A rollback undoes whatever is held; sent in the same pipeline it
      // would be skipped after a held statement failed, leaving the
      // transaction open and broken. The held ones go first, their errors
      // moot.
      if (s.text.rfind("ROLLBACK", 0) != 0) return std::move(Pipelined({s}).front());
      try {
        Pipelined({{"SELECT 1", {}}});
      } catch (const DbError&) {
      }
    }
    std::string numbered = NumberPlaceholders(s.text);
    ParamTexts p(s.params);
    Result r(PQexecParams(conn_, numbered.c_str(), static_cast<int>(p.pointers.size()), nullptr,
                          p.pointers.data(), nullptr, nullptr, 0));
    if (!r) throw Error(PQerrorMessage(conn_), s.text);
    auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw Error(PQresultErrorMessage(r.get()), s.text, ErrorKind(r.get()));
    return r;
  }

  // A kept prepared statement.
  struct Prepared {
    std::string name;
    uint64_t used;  // use_count_ at its last use
    size_t params;
  };

  // Whether `s` is run as a kept prepared statement.
  bool Keeps(const Statement& s) const {
    return in_transaction_ && !s.params.empty() && s.params.size() <= kMaxPreparedParams &&
           s.text.find('*') == std::string::npos;
  }

  // One message of a pipeline: a statement run, or a statement prepared
  // under `name` for the run after it.
  struct Step {
    size_t statement;
    std::string name;  // set for a preparation
    std::string numbered;
  };

  // The steps that run `s` (index `i`): through its kept prepared
  // statement, preparing it first when it is not kept yet.
  void StepsFor(const Statement& s, size_t i, std::vector<Step>& steps) {
    std::string numbered = NumberPlaceholders(s.text);
    if (!Keeps(s)) {
      steps.push_back({i, "", std::move(numbered)});
      return;
    }
    auto it = prepared_.find(numbered);
    if (it == prepared_.end()) {
      // Named after a counter, never reused: a preparation the server
      // skipped or refused leaves no name behind to clash with.
      const std::string name = "sb_" + std::to_string(++prepared_count_);
      steps.push_back({i, name, numbered});
      steps.push_back({i, name, ""});
      return;
    }
    it->second.used = ++use_count_;
    steps.push_back({i, it->second.name, ""});
  }

  // Remembers a statement the server prepared, making room when full.
  void Kept(const std::string& numbered, const std::string& name, size_t params) {
    // A text prepared twice in one pipeline keeps its later name.
    if (auto same = prepared_.find(numbered); same != prepared_.end()) Drop(same);
    while (!prepared_.empty() &&
           (prepared_.size() >= kMaxPrepared || kept_params_ + params > kMaxKeptParams)) {
      auto oldest = prepared_.begin();
      for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
        if (it->second.used < oldest->second.used) oldest = it;
      Drop(oldest);
    }
    prepared_[numbered] = {name, ++use_count_, params};
    kept_params_ += params;
  }

  // Lets go of a kept statement; it is closed with the next pipeline.
  void Drop(std::unordered_map<std::string, Prepared>::iterator it) {
    to_close_.push_back(it->second.name);
    kept_params_ -= it->second.params;
    prepared_.erase(it);
  }

  // Forgets the kept statement `name` (its plan no longer fits the tables).
  void Forget(const std::string& name) {
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
      if (it->second.name != name) continue;
      Drop(it);
      return;
    }
  }

  // Sends the held statements and then `wanted` in one pipeline and returns
  // the results of `wanted`. The first failure is reported (the server skips
  // what follows it up to the end of the pipeline). Kept statements let go
  // of earlier are closed first in the same pipeline.
  std::vector<Result> Pipelined(const std::vector<Statement>& wanted) {
    std::vector<Statement> all;
    for (const std::string& name : to_close_) all.push_back({"DEALLOCATE " + name, {}});
    to_close_.clear();
    for (Statement& h : held_) all.push_back(std::move(h));
    held_.clear();
    const size_t first_wanted = all.size();
    all.insert(all.end(), wanted.begin(), wanted.end());
    std::vector<Step> steps;
    for (size_t i = 0; i < all.size(); ++i) StepsFor(all[i], i, steps);
    const std::string& last = all.back().text;
    if (!PQenterPipelineMode(conn_)) throw Error(PQerrorMessage(conn_), last);
    bool sent = true;
    for (size_t k = 0; sent && k < steps.size(); ++k) {
      const Step& step = steps[k];
      const Statement& st = all[step.statement];
      if (!step.name.empty() && !step.numbered.empty()) {
        sent = PQsendPrepare(conn_, step.name.c_str(), step.numbered.c_str(),
                             static_cast<int>(st.params.size()), nullptr) == 1;
        continue;
      }
      ParamTexts p(st.params);
      sent = step.name.empty()
                 ? PQsendQueryParams(conn_, step.numbered.c_str(), static_cast<int>(p.pointers.size()),
                                     nullptr, p.pointers.data(), nullptr, nullptr, 0) == 1
                 : PQsendQueryPrepared(conn_, step.name.c_str(), static_cast<int>(p.pointers.size()),
                                       p.pointers.data(), nullptr, nullptr, 0) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    std::string error = sent ? "" : PQerrorMessage(conn_), failed = last;
    DbError::Kind kind = DbError::Kind::kOther;
    std::vector<Result> out(wanted.size());
    // Each step's results end with a null; the sync's result ends the
    // pipeline.
    for (size_t k = 0; sent && k < steps.size(); ++k) {
      const Step& step = steps[k];
      const size_t i = step.statement;
      const bool preparing = !step.name.empty() && !step.numbered.empty();
      while (PGresult* raw = PQgetResult(conn_)) {
        Result r(raw);
        const auto status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
          if (preparing)
            Kept(step.numbered, step.name, all[i].params.size());
          else if (i >= first_wanted)
            out[i - first_wanted] = std::move(r);
        } else if (status != PGRES_PIPELINE_ABORTED && error.empty()) {
          error = PQresultErrorMessage(r.get());
          kind = ErrorKind(r.get());
          failed = all[i].text;
          // A kept statement whose result no longer fits the changed
          // tables is prepared anew next time.
          const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
          if (!preparing && !step.name.empty() && state && std::string(state) == "0A000")
            Forget(step.name);
        }
      }
    }
    if (sent) {
      Result sync(PQgetResult(conn_));
      if ((!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) && error.empty())
        error = PQerrorMessage(conn_);
    }
    if (!PQexitPipelineMode(conn_) && error.empty()) error = PQerrorMessage(conn_);
    for (size_t i = 0; error.empty() && i < out.size(); ++i)
      if (!out[i]) error = "no result", failed = wanted[i].text;
    if (!error.empty()) throw Error(error, failed, kind);
    return out;
  }

  // Asks the server to stop sending the rest of a streamed result.
  void Cancel() {
    if (PGcancel* c = PQgetCancel(conn_)) {
      char buf[256];
      PQcancel(c, buf, sizeof buf);
      PQfreeCancel(c);
    }
  }

  PGconn* conn_;
  const std::string zone_;       // the session's TimeZone, as set at connecting
  std::vector<Statement> held_;  // statements not sent yet
  bool in_transaction_ = false;  // inside InTransaction
  // Kept prepared statements by numbered text; names of ones let go of,
  // to be closed with the next pipeline.
  std::unordered_map<std::string, Prepared> prepared_;
  std::vector<std::string> to_close_;
  size_t kept_params_ = 0;  // parameters of the kept statements
  uint64_t prepared_count_ = 0, use_count_ = 0;
};

}  // namespace

}  // namespace sb::db::internal

namespace sb::db {

void SplitServer(const std::string& server, std::string* host, std::string* port) {
  *host = server;
  port->clear();
  size_t colon = server.rfind(':');
  if (colon == std::string::npos || colon + 1 == server.size()) return;
  std::string tail = server.substr(colon + 1);
  if (tail.find_first_not_of("0123456789") != std::string::npos) return;
  std::string head = server.substr(0, colon);
  if (head.find(':') != std::string::npos) {  // bare IPv6 address without port
    if (head.size() < 2 || head.front() != '[' || head.back() != ']') return;
    head = head.substr(1, head.size() - 2);
  }
  *host = head;
  *port = tail;
}


}  // namespace sb::db

namespace sb::db::internal {

std::string LocalTimeZoneSpec() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  long east = local.tm_gmtoff;  // seconds east of UTC
  // POSIX form: the offset is written west-positive ("LOC-08:00" is UTC+8).
  long west = -east;
  char buf[32];
  std::snprintf(buf, sizeof buf, "LOC%c%02ld:%02ld", west < 0 ? '-' : '+', std::labs(west) / 3600,
                (std::labs(west) % 3600) / 60);
  return buf;
}

std::unique_ptr<Connection> OpenPostgres(const ConnectionParameters& params) {
  std::string host, port;
  SplitServer(params.server, &host, &port);
  std::vector<const char*> keys, values;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    keys.push_back(k);
    values.push_back(v.c_str());
  };
  // The session's local time is this process's local time, so that
  // LOCALTIMESTAMP in views compares with the times the system writes.
  const std::string timeout = "10", encoding = "UTF8", app = "stockbook", zone = LocalTimeZoneSpec(),
                    options = "-c DateStyle=ISO,YMD -c TimeZone=" + zone;
  add("host", host);
  add("port", port);
  add("dbname", params.database);
  add("user", params.login);
  add("password", params.password);
  add("connect_timeout", timeout);
  add("client_encoding", encoding);
  add("application_name", app);
  add("options", options);
  keys.push_back(nullptr);
  values.push_back(nullptr);

  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (conn == nullptr) throw DbError("could not connect to PostgreSQL: out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw DbError(ScrubSecret("could not connect to database \"" + params.database +
                                  "\" on server \"" + params.server + "\": " + message,
                              params.password));
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return std::make_unique<PostgresConnection>(conn, params.password, zone);
}

}  // namespace sb::db::internal
