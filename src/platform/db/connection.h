// A database connection on either engine. All statements take bound
// parameters ("?" placeholders). Errors are thrown as DbError, whose text
// never contains the password.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/dialect.h"
#include "platform/db/field_names.h"
#include "platform/db/recordset.h"
#include "platform/db/sql.h"

namespace sb::db {

class DbError : public std::runtime_error {
 public:
  // What kind of failure it was, where the caller may act on it.
  enum class Kind {
    kOther,
    // The server broke the transaction off to settle a clash with another
    // session (PostgreSQL deadlock 40P01 or serialization failure 40001):
    // nothing of it was kept, and running it again may well succeed.
    kConflict,
  };
  explicit DbError(const std::string& message, Kind kind = Kind::kOther)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The four deciphered connection parameters. For PostgreSQL: server
// ("host" or "host:port"), database, login, password. For SQLite, database
// names the file and the rest is unused.
struct ConnectionParameters {
  std::string server;
  std::string database;
  std::string login;
  std::string password;
  bool operator==(const ConnectionParameters&) const = default;
};

class Connection {
 public:
  virtual ~Connection() = default;

  virtual bool IsOpen() const = 0;
  // Whether the connection can serve another operation as if just opened:
  // open and unbroken, outside any transaction, nothing pending.
  virtual bool Reusable() const = 0;
  virtual void Close() = 0;
  virtual const Dialect& dialect() const = 0;

  // Runs a statement that returns rows and materialises them.
  virtual Recordset Read(const Sql& sql) = 0;
  // Runs a statement and returns the number of rows it changed. A statement
  // with RETURNING (e.g. "INSERT ... RETURNING ID") may be read with Read
  // instead. A text of several statements separated by ";" is applied as a
  // whole or not at all; the parameters are handed out in order.
  virtual long Execute(const Sql& sql) = 0;
  // Runs every statement in one transaction: all of it or nothing. Returns
  // the number of rows each one changed, in order.
  virtual std::vector<long> ExecuteBatch(const std::vector<Sql>& batch) = 0;
  // Runs a statement whose result nobody needs (one that takes locks, say).
  // Inside a transaction a backend may hold it back and send it with the
  // next statement, in one round trip; a failure of it is then thrown by
  // that next call, naming this statement. Outside one it runs at once.
  virtual void Send(const Sql& sql) { Execute(sql); }
  // Runs single statements one after the other and returns the rows of
  // each, in order. Inside a transaction a backend may send them all in one
  // round trip: the first failure is thrown, naming its statement, and the
  // statements after it did not run.
  virtual std::vector<Recordset> ReadAll(const std::vector<Sql>& batch) {
    std::vector<Recordset> out;
    for (const Sql& sql : batch) out.push_back(Read(sql));
    return out;
  }
  // Runs `body` inside one transaction (committed when it returns, rolled
  // back when it throws, and the exception rethrown). A nested call becomes
  // a savepoint of the outer transaction.
  virtual void InTransaction(const std::function<void()>& body) = 0;
  // Streams the rows of a statement without keeping them: `header` once with
  // the field names, then `row` per row until it returns false.
  virtual void Stream(const Sql& sql,
                      const std::function<void(const std::vector<std::string>&)>& header,
                      const std::function<bool(const std::vector<Value>&)>& row) = 0;
};

// Splits a PostgreSQL server text "host:port" (or "[v6]:port"); a server
// without a port leaves `port` empty (the default).
void SplitServer(const std::string& server, std::string* host, std::string* port);

}  // namespace sb::db
