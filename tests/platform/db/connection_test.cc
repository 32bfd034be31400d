/*
 * Runs the same connection tests against each engine, each on a fresh database holding one table,
 * 货品, whose column types come from the connection's dialect. Through the connection's public
 * calls, the tests check several things. Bound values come back unchanged, and text compares
 * without regard to ASCII case. Batches, texts holding several statements and transactions apply
 * wholly or not at all. Statements sent ahead of their results, or run again and again, still give
 * each run's own result, and streams can stop early. Error texts name the failing statement or
 * database but never the password. Every test body relies on SetUp having opened conn_ and made
 * the table first.
 */
#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "tests/support/db/engines.h"
#include "tests/support/test_util.h"

namespace sb::db {
namespace {

using ::sb::testing::EngineTest;

// A fresh database with one table shaped like the business tables:
// 货品(ID key, 名称 text, 数量 number, 整数 whole number, 日期 date, 授权码 text).
class ConnectionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skipped or failed base setup leaves conn_ empty; gtest does not run a test body after
    // SetUp skips or fails fatally, so no body sees the null connection.
    if (IsSkipped() || HasFatalFailure()) return;
    conn_ = OpenFresh();
    const Dialect& d = conn_->dialect();
    if (!d.Prelude().empty()) conn_->Execute(d.Prelude());
    // Each column type is the dialect's own spelling, so one table shape fits every engine; ID
    // uses the dialect's key column, which later tests rely on to order rows by insertion and to
    // return a new key.
    conn_->Execute("CREATE TABLE 货品 (ID " + d.IdColumn() + ", 名称 " + d.TextType() +
                   ", 数量 " + d.NumberType() + ", 整数 " + d.IntegerType() + ", 日期 " +
                   d.DateType() + ", 授权码 " + d.TextType() + ")");
  }
  void TearDown() override {
    conn_.reset();
    EngineTest::TearDown();
  }

  // The where text is appended verbatim after the table name, so it must begin with a space, e.g.
  // " WHERE 名称 = ?"; params bind to its placeholders in order, and the single row's 总数 is read
  // back as an integer.
  long Count(const std::string& where = "", std::vector<Value> params = {}) {
    Recordset rs = conn_->Read(Sql("SELECT count(*) AS 总数 FROM 货品" + where, std::move(params)));
    return static_cast<long>(rs.Field("总数").ToInt());
  }
  // Sets only 名称 and 授权码, both bound as parameters, so every other column stays null; the account
  // defaults to A, which most counts below filter on.
  void Insert(const std::string& name, const std::string& account = "A") {
    conn_->Execute(Sql("INSERT INTO 货品 (名称, 授权码) VALUES (?, ?)", {name, account}));
  }

  // Opened by SetUp for each test that runs; a few tests open further connections of their own.
  std::unique_ptr<Connection> conn_;
};

// Each case clears the table, binds one value into one column, reads it back and expects the
// stated kind and text. For example, 0.1 + 0.2 goes in as a real and is shown as 0.3, and the
// quoted numeral "12.5" comes back as a real. Exact equality is checked only for text and
// integers, because a real case's input need not equal what comes back: the text "12.5" goes in
// but a real comes out.
TEST_P(ConnectionTest, ValuesRoundTripUnchanged) {
  struct Case {
    const char* column;
    Value in;
    Value::Kind kind;
    // For the null case this is empty, the same as for the empty text, so only the kind tells them
    // apart.
    std::string shown;
  } cases[] = {
      {"名称", "O'Brien's", Value::Kind::kText, "O'Brien's"},
      {"名称", "50% off_x", Value::Kind::kText, "50% off_x"},
      {"名称", "C:\\dir\\n\\'", Value::Kind::kText, "C:\\dir\\n\\'"},
      {"名称", "砚台 总仓；\"引号\"", Value::Kind::kText, "砚台 总仓；\"引号\""},
      {"名称", "'); DROP TABLE 货品; --", Value::Kind::kText, "'); DROP TABLE 货品; --"},
      {"名称", "", Value::Kind::kText, ""},
      {"名称", Value(), Value::Kind::kNull, ""},
      {"整数", static_cast<long long>(9007199254740993LL), Value::Kind::kInteger, "9007199254740993"},
      {"整数", std::numeric_limits<long long>::min(), Value::Kind::kInteger, "-9223372036854775808"},
      {"数量", 0.1 + 0.2, Value::Kind::kReal, "0.3"},
      {"数量", -12.5, Value::Kind::kReal, "-12.5"},
      {"数量", "12.5", Value::Kind::kReal, "12.5"},  // a quoted numeral into a number column
  };
  for (const auto& c : cases) {
    // Labels any failure inside the loop with the column and the input as text.
    SCOPED_TRACE(std::string(c.column) + " <- " + c.in.ToText());
    // Clearing first leaves exactly one row, so Field(0) of the read belongs to this case.
    conn_->Execute("DELETE FROM 货品");
    conn_->Execute(Sql(std::string("INSERT INTO 货品 (") + c.column + ", 授权码) VALUES (?, 'A')", {c.in}));
    Recordset rs = conn_->Read(std::string("SELECT ") + c.column + " FROM 货品");
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Field(0).kind(), c.kind);
    EXPECT_EQ(rs.Field(0).ToText(), c.shown);
    if (c.kind == Value::Kind::kText || c.kind == Value::Kind::kInteger) {
      EXPECT_EQ(rs.Field(0), c.in);
    }
  }
  EXPECT_EQ(Count(), 1);  // the text that looked like a statement stayed a value
}

// One insert binds an empty text and a null into two rows. Equality must match one and IS NULL the
// other; an engine that stored the empty text as null would give 0 and 2.
TEST_P(ConnectionTest, EmptyTextAndNullStayDistinct) {
  conn_->Execute(Sql("INSERT INTO 货品 (名称, 授权码) VALUES (?, 'A'), (?, 'A')", {"", Value()}));
  EXPECT_EQ(Count(" WHERE 名称 = ?", {""}), 1);
  EXPECT_EQ(Count(" WHERE 名称 IS NULL"), 1);
}

// One row under A and two under B. A bound account filter returns only that account's rows, and a
// parameter that reads like an always-true condition matches nothing, since it is compared as one
// whole text.
TEST_P(ConnectionTest, AccountsNeverMeet) {
  Insert("总仓", "A");
  Insert("总仓", "B");
  Insert("分仓", "B");
  for (const char* account : {"A", "B"}) {
    Recordset rs = conn_->Read(Sql("SELECT 名称, 授权码 FROM 货品 WHERE 授权码=?", {account}));
    for (; !rs.Eof(); rs.MoveNext()) EXPECT_EQ(rs["授权码"].ToText(), account);
  }
  EXPECT_EQ(Count(" WHERE 授权码=?", {"A"}), 1);
  EXPECT_EQ(Count(" WHERE 授权码=?", {"B"}), 2);
  EXPECT_EQ(Count(" WHERE 授权码=?", {"A' OR '1'='1"}), 0);
}

// With rows BJ, Beijing 北京 and 上海, both bound and literal bj match only BJ. b% matches the two
// rows starting with B, and the upper-case JING inside the concatenated pattern still matches.
// Chinese characters compare as written.
TEST_P(ConnectionTest, TextComparesIgnoringAsciiCase) {
  Insert("BJ");
  Insert("Beijing 北京");
  Insert("上海");
  EXPECT_EQ(Count(" WHERE 名称 = ?", {"bj"}), 1);
  EXPECT_EQ(Count(" WHERE 名称 = 'bj'"), 1);
  EXPECT_EQ(Count(" WHERE 名称 LIKE ?", {"%bj%"}), 1);
  EXPECT_EQ(Count(" WHERE 名称 LIKE ?", {"b%"}), 2);
  EXPECT_EQ(Count(" WHERE 名称 LIKE '%' || ? || '%'", {"JING 北"}), 1);
  EXPECT_EQ(Count(" WHERE 名称 LIKE ?", {"%京"}), 1);
  // Flags written as True/true compare equal.
  conn_->Execute("UPDATE 货品 SET 名称 = 'true' WHERE 名称 = 'BJ'");
  // The row now holds 'true', which must equal the literal 'True'.
  EXPECT_EQ(Count(" WHERE 名称 = 'True'"), 1);
}

// Only the bare ? takes x. The ? inside '?', inside 'a''?' after the doubled quote, and in the
// trailing comment stay as text; counting them would make one value too few for the placeholders.
TEST_P(ConnectionTest, PlaceholderInsideQuotesIsLeftAlone) {
  Recordset rs = conn_->Read(
      Sql("SELECT '?' AS q, 'a''?' AS r, ? AS p -- trailing ? in a comment", {"x"}));
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs["q"].ToText(), "?");
  EXPECT_EQ(rs["r"].ToText(), "a'?");
  EXPECT_EQ(rs["p"].ToText(), "x");
}

// One ? with zero values, then with two, must each raise DbError rather than run.
TEST_P(ConnectionTest, ParameterCountMustMatch) {
  EXPECT_THROW(conn_->Read(Sql("SELECT ? AS a", {})), DbError);
  EXPECT_THROW(conn_->Read(Sql("SELECT ? AS a", {1, 2})), DbError);
}

TEST_P(ConnectionTest, ExecuteReportsChangedRows) {
  Insert("a");
  Insert("b");
  Insert("c", "B");
  // Execute returns the rows changed: two A rows are updated, and a delete that matches nothing
  // gives 0 rather than failing.
  EXPECT_EQ(conn_->Execute(Sql("UPDATE 货品 SET 数量 = ? WHERE 授权码 = ?", {3, "A"})), 2);
  EXPECT_EQ(conn_->Execute(Sql("DELETE FROM 货品 WHERE 名称 = ?", {"none"})), 0);
}

// One text run again and again (an import's inserts) takes each run's own
// values, reports each run's changes and survives failures, rollbacks and a
// changed table.
TEST_P(ConnectionTest, OneTextRunAgainTakesEachRunsValues) {
  // Both texts are executed several times with different values, so whatever form the connection
  // keeps of them must take fresh values on each run.
  const std::string insert = "INSERT INTO 货品 (名称, 数量, 授权码) VALUES (?, ?, ?), (?, ?, ?)";
  const std::string update = "UPDATE 货品 SET 整数 = ? WHERE 名称 = ?";
  EXPECT_EQ(conn_->Execute(Sql(insert, {"a", 1.5, "A", "b", 2, "A"})), 2);
  EXPECT_EQ(conn_->Execute(Sql(insert, {"c", nullptr, "A", nullptr, 7, "B"})), 2);
  EXPECT_EQ(conn_->Execute(Sql(update, {1, "none"})), 0);
  EXPECT_EQ(conn_->Execute(Sql(update, {2, "a"})), 1);
  EXPECT_EQ(conn_->Execute(Sql(update, {3, "c"})), 1);
  Recordset rs = conn_->Read("SELECT 名称, 数量, 整数, 授权码 FROM 货品 ORDER BY ID");
  std::vector<std::string> rows;
  for (; !rs.Eof(); rs.MoveNext())
    rows.push_back((rs.Field(0).IsNull() ? "null" : rs.Field(0).ToText()) + "," +
                   (rs.Field(1).IsNull() ? "null" : rs.Field(1).ToText()) + "," +
                   rs.Field(2).ToText() + "," + rs.Field(3).ToText());
  // Rows in ID order. A null 名称 or 数量 prints as null, while 整数 and 授权码 use ToText alone, so an
  // unset 整数 shows as empty; the 2 bound for b prints as 2 in the number column.
  EXPECT_EQ(rows, (std::vector<std::string>{"a,1.5,2,A", "b,2,,A", "c,null,3,A", "null,7,,B"}));

  // A run that fails, a rolled-back run, then the same text again.
  conn_->Execute("CREATE UNIQUE INDEX ix_货品_名称 ON 货品 (名称)");
  // With 名称 now unique, the second row repeats a, so the whole insert fails and d is not kept
  // either.
  EXPECT_THROW(conn_->Execute(Sql(insert, {"d", 1, "A", "a", 1, "A"})), DbError);
  // The inner execute succeeds with 2, then the thrown DbError undoes e and f, and InTransaction
  // passes the error on.
  EXPECT_THROW(conn_->InTransaction([&] {
                 EXPECT_EQ(conn_->Execute(Sql(insert, {"e", 1, "A", "f", 1, "A"})), 2);
                 throw DbError("undo");
               }),
               DbError);
  // The same text still inserts after a failure and a rollback. a, b, c, the null-named row, g and
  // h make 6.
  EXPECT_EQ(conn_->Execute(Sql(insert, {"g", 1, "A", "h", 1, "A"})), 2);
  EXPECT_EQ(Count(), 6);
  EXPECT_EQ(Count(" WHERE 名称 IN ('d', 'e', 'f')"), 0);

  // The table made again with its columns in another order.
  const Dialect& d = conn_->dialect();
  // The table is recreated with its columns reordered; the insert names its columns, so values
  // must land by name, not by position.
  conn_->Execute("DROP TABLE 货品");
  conn_->Execute("CREATE TABLE 货品 (授权码 " + d.TextType() + ", 整数 " + d.IntegerType() +
                 ", 数量 " + d.NumberType() + ", 名称 " + d.TextType() + ", ID " + d.IdColumn() + ")");
  EXPECT_EQ(conn_->Execute(Sql(insert, {"i", 2, "A", "j", 3, "B"})), 2);
  // j, 3 and B must be found together in one row, proving no value moved to another column.
  EXPECT_EQ(Count(" WHERE 名称 = ? AND 数量 = ? AND 授权码 = ?", {"j", 3, "B"}), 1);
}

TEST_P(ConnectionTest, InsertReturningGivesTheNewId) {
  // An insert with RETURNING is read like a query: one row whose only field is named ID and holds
  // a positive key.
  Recordset rs = conn_->Read(Sql("INSERT INTO 货品 (名称, 授权码) VALUES (?, 'A') RETURNING ID", {"x"}));
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.FieldName(0), "ID");
  EXPECT_GT(rs.Field(0).ToInt(), 0);
}

TEST_P(ConnectionTest, FieldNamesKeepTheStatementsSpelling) {
  // After registering the table's spellings, the read must still give back the names exactly as
  // the statement wrote them. That covers the aliases 序号 and MAC地址, the window column 总数, and the
  // quoted MixedCase next to lower_one. SELECT * must give the columns in their declared order and
  // spelling.
  RegisterCanonicalNames({"ID", "名称", "数量", "整数", "日期", "授权码", "货品"});
  Insert("x");
  Recordset rs = conn_->Read(
      "SELECT ROW_NUMBER() OVER (ORDER BY ID) AS 序号, ID, 名称 AS MAC地址, count(*) OVER () AS 总数 "
      "FROM 货品");
  std::vector<std::string> want = {"序号", "ID", "MAC地址", "总数"};
  EXPECT_EQ(rs.FieldNames(), want);

  Recordset all = conn_->Read("SELECT * FROM 货品");
  std::vector<std::string> columns = {"ID", "名称", "数量", "整数", "日期", "授权码"};
  EXPECT_EQ(all.FieldNames(), columns);

  Recordset quoted = conn_->Read("SELECT 1 AS \"MixedCase\", 2 AS lower_one");
  std::vector<std::string> q = {"MixedCase", "lower_one"};
  EXPECT_EQ(quoted.FieldNames(), q);
}

TEST_P(ConnectionTest, FailedBatchAppliesNothing) {
  Insert("keep");
  std::vector<Sql> batch = {
      Sql("DELETE FROM 货品 WHERE 授权码 = ?", {"A"}),
      Sql("INSERT INTO 货品 (名称, 授权码) VALUES (?, ?)", {"new", "A"}),
      Sql("INSERT INTO 没有这张表 (名称) VALUES (?)", {"boom"}),
  };
  // The third statement names a missing table, so the batch throws; the earlier delete and insert
  // must both be undone, leaving only keep.
  EXPECT_THROW(conn_->ExecuteBatch(batch), DbError);
  Recordset rs = conn_->Read("SELECT 名称 FROM 货品");
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs["名称"].ToText(), "keep");

  // Swapping the failing statement for an update that matches nothing lets the batch commit. The
  // counts come back in statement order: 1 deleted, 1 inserted, 0 updated.
  batch.pop_back();
  batch.push_back(Sql("UPDATE 货品 SET 名称 = ? WHERE 名称 = ?", {"x", "none such"}));
  EXPECT_EQ(conn_->ExecuteBatch(batch), (std::vector<long>{1, 1, 0}));  // rows each one changed
  EXPECT_EQ(conn_->Read("SELECT 名称 FROM 货品")["名称"].ToText(), "new");
}

TEST_P(ConnectionTest, StatementsInOneTextApplyTogether) {
  Insert("keep");
  // The second statement names a missing column, so the delete before it must not stay, and keep
  // survives.
  EXPECT_THROW(conn_->Execute(Sql("DELETE FROM 货品 WHERE 名称 = ?; INSERT INTO 货品 (没有) VALUES (?)",
                                  {"keep", 1})),
               DbError);
  EXPECT_EQ(Count(" WHERE 名称 = 'keep'"), 1);
  // The bound a;b contains a semicolon; being a value, it must not split the text. Afterwards only
  // that row remains.
  conn_->Execute(Sql("DELETE FROM 货品 WHERE 名称 = ?; INSERT INTO 货品 (名称, 授权码) VALUES (?, 'A')",
                     {"keep", "a;b"}));
  EXPECT_EQ(Count(" WHERE 名称 = 'a;b'"), 1);
  EXPECT_EQ(Count(), 1);
}

TEST_P(ConnectionTest, TextOfSeveralStatementsMayHoldATrigger) {
  // Semicolons sit inside the trigger body, and on the other engine inside the dollar-quoted
  // function too. The text must still be cut only between whole statements; the trailing insert
  // then fires the trigger, so 整数 must read 1.
  std::string body = engine() == Engine::kSqlite
      ? "CREATE TRIGGER 计数 AFTER INSERT ON 货品 BEGIN UPDATE 货品 SET 整数 = 1 WHERE ID = NEW.ID; END"
      : "CREATE FUNCTION 计数() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "NEW.整数 := 1; RETURN NEW; END; $f$; "
        "CREATE TRIGGER 计数 BEFORE INSERT ON 货品 FOR EACH ROW EXECUTE FUNCTION 计数()";
  conn_->Execute(body + "; INSERT INTO 货品 (名称, 授权码) VALUES ('x', 'A')");
  EXPECT_EQ(conn_->Read("SELECT 整数 FROM 货品").Field(0).ToInt(), 1);
}

TEST_P(ConnectionTest, InTransactionRollsBackAndRethrows) {
  // An exception from outside the library still rolls the insert back and comes out unchanged as
  // runtime_error.
  EXPECT_THROW(conn_->InTransaction([&] {
    Insert("gone");
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(Count(), 0);

  // A failing statement inside: the engine's error comes out, nothing stays.
  EXPECT_THROW(conn_->InTransaction([&] {
    Insert("gone");
    conn_->Execute("SELECT * FROM 没有这张表");
  }),
               DbError);
  EXPECT_EQ(Count(), 0);

  // A nested failure caught by the outer body undoes only the inner part.
  conn_->InTransaction([&] {
    Insert("outer");
    try {
      conn_->InTransaction([&] {
        Insert("inner");
        conn_->Execute("SELECT * FROM 没有这张表");
      });
    } catch (const DbError&) {
    }
    Insert("after");
  });
  // Rows read in ID order must be exactly outer then after; inner, added between them, is gone.
  Recordset rs = conn_->Read("SELECT 名称 FROM 货品 ORDER BY ID");
  ASSERT_EQ(rs.RecordCount(), 2);
  EXPECT_EQ(rs["名称"].ToText(), "outer");
  rs.MoveNext();
  EXPECT_EQ(rs["名称"].ToText(), "after");
}

// The statements that open a transaction or savepoint may travel with the
// statement after them: a failure of that first statement, a stream or a
// nested level with nothing in it must behave as if each went alone.
TEST_P(ConnectionTest, TransactionsWhoseFirstStatementFailsStreamsOrIsNested) {
  // A transaction whose only statement fails must leave no transaction open. The following insert
  // then commits on its own, giving a count of 1.
  EXPECT_THROW(conn_->InTransaction([&] { conn_->Execute("INSERT INTO 没有这张表 VALUES (1)"); }),
               DbError);
  Insert("after a failed first statement");
  EXPECT_EQ(Count(), 1);

  int rows = 0;
  conn_->InTransaction([&] {
    // The row callback always returns true, so the whole result is read. The table holds one row
    // at this point, so rows ends at 1.
    conn_->Stream("SELECT 名称 FROM 货品", [](const std::vector<std::string>&) {},
                  [&](const std::vector<Value>&) { return ++rows > 0; });
    // An empty nested level, one that commits an insert, and one that fails; the last throws out
    // of its own call while the outer body carries on.
    conn_->InTransaction([] {});
    conn_->InTransaction([&] { Insert("inner"); });
    EXPECT_THROW(conn_->InTransaction([&] { conn_->Execute("SELECT 没有 FROM 货品"); }), DbError);
    Insert("outer");
  });
  EXPECT_EQ(rows, 1);
  // The earlier row, inner and outer make 3.
  EXPECT_EQ(Count(), 3);

  // The inner level finishes, but the outer body then throws, so undone goes with it and the count
  // stays 3.
  EXPECT_THROW(conn_->InTransaction([&] {
    conn_->InTransaction([&] { Insert("undone"); });
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(Count(), 3);
}

// Statements sent without reading their result and reads sent together may
// share one round trip: each result still comes back in order, and a failure
// is thrown naming the statement that failed, with nothing of the
// transaction kept and the connection fit for the next one.
TEST_P(ConnectionTest, SentStatementsAndReadsTogether) {
  // Kept in one string so each case can look for its exact text in the error message.
  const std::string bad = "INSERT INTO 没有这张表 VALUES (1)";
  // Outside a transaction a sent statement runs at once.
  conn_->Send(Sql("INSERT INTO 货品 (名称, 授权码) VALUES (?, 'A')", {"at once"}));
  EXPECT_EQ(Count(), 1);

  std::vector<Recordset> got;
  conn_->InTransaction([&] {
    conn_->Send(Sql("INSERT INTO 货品 (名称, 授权码) VALUES (?, 'A')", {"sent"}));
    // The three reads are answered in the order given. The count sees both rows, including the one
    // sent just before; the second read finds sent, and the third finds nothing.
    got = conn_->ReadAll({Sql("SELECT count(*) FROM 货品"),
                          Sql("SELECT 名称 FROM 货品 WHERE 名称 = ?", {"sent"}),
                          Sql("SELECT 名称 FROM 货品 WHERE 名称 = 'none'")});
  });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Field(0).ToInt(), 2);
  ASSERT_EQ(got[1].RecordCount(), 1);
  EXPECT_EQ(got[1].Field(0).ToText(), "sent");
  EXPECT_EQ(got[2].RecordCount(), 0);

  struct Case {
    const char* what;
    std::function<void()> body;
    std::string named;   // the statement a database error must name
    bool may_stop = false;  // the body's own error may come out instead
  };
  const Case cases[] = {
      {"a sent statement fails, the read after it reports it",
       [&] {
         Insert("undone");
         conn_->Send(Sql(bad));
         conn_->ReadAll({Sql("SELECT count(*) FROM 货品")});
       },
       bad},
      {"the second read fails",
       [&] {
         conn_->Send(Sql("INSERT INTO 货品 (名称, 授权码) VALUES ('undone', 'A')"));
         conn_->ReadAll({Sql("SELECT count(*) FROM 货品"), Sql("SELECT 没有 FROM 货品")});
       },
       "SELECT 没有 FROM 货品"},
      {"a sent statement fails, then the body stops before any other statement",
       [&] {
         Insert("undone");
         conn_->Send(Sql(bad));
         throw std::runtime_error("stop");
       },
       bad, true},
      {"a sent statement fails, the commit reports it",
       [&] {
         Insert("undone");
         conn_->Send(Sql(bad));
       },
       bad},
  };
  // Every case must fail the whole transaction, so undone and the sent insert leave nothing, and
  // the count stays 2. A plain insert afterwards shows the connection still works.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      conn_->InTransaction(c.body);
      // Reaching here means InTransaction returned normally, which no case allows.
      ADD_FAILURE() << "no failure";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    } catch (const std::runtime_error& e) {
      // Only the case whose body throws before any statement could report the sent failure may end
      // with its own error.
      EXPECT_TRUE(c.may_stop) << e.what();
    }
    EXPECT_EQ(Count(), 2);
    Insert("next");  // the connection takes the next statement
    EXPECT_EQ(Count(), 3);
    // Removing next restores two rows for the following case.
    conn_->Execute("DELETE FROM 货品 WHERE 名称 = 'next'");
  }
}

// Statements run inside transactions may be kept prepared by the
// connection: many texts, each run again, failing or undone, and run again
// after their table was made anew, still give each run's own result.
TEST_P(ConnectionTest, StatementsRunAgainInTransactionsGiveEachRunsResult) {
  const Dialect& d = conn_->dialect();
  // Each text differs by k and binds k, so it yields 2k; e.g. k = 3 gives CAST(3 AS INTEGER) + 3 =
  // 6.
  auto numbered = [](int k) {
    return Sql("SELECT CAST(? AS INTEGER) + " + std::to_string(k) + " AS 和", {k});
  };
  // More texts than a connection keeps, twice over, one of them twice in
  // one round of reads.
  for (int round = 0; round < 2; ++round) {
    // The 150 texts are read together, then one by one in reverse, in each of two transactions, so
    // every text runs again after many others. The extra numbered(3) repeats a text within one
    // batch and must give 6.
    conn_->InTransaction([&] {
      std::vector<Sql> reads;
      for (int k = 0; k < 150; ++k) reads.push_back(numbered(k));
      reads.push_back(numbered(3));
      const std::vector<Recordset> got = conn_->ReadAll(reads);
      // An ASSERT inside the lambda returns only from the lambda, ending that transaction's checks
      // early.
      ASSERT_EQ(got.size(), reads.size());
      for (int k = 0; k < 150; ++k) EXPECT_EQ(got[k].Field(0).ToInt(), 2 * k) << k;
      EXPECT_EQ(got.back().Field(0).ToInt(), 6);
      for (int k = 149; k >= 0; --k) EXPECT_EQ(conn_->Read(numbered(k)).Field(0).ToInt(), 2 * k);
    });
  }

  // Its text is reused below with new values, so each run must bind its own values, not the ones
  // given here.
  const Sql insert("INSERT INTO 货品 (名称, 数量, 授权码) VALUES (?, ?, ?)", {"a", 1, "A"});
  const std::string select = "SELECT 名称, 数量 FROM 货品 WHERE 授权码 = ? ORDER BY 名称";
  // Reads 名称 under account A in name order, inside a transaction, and compares the list with want.
  auto names = [&](std::vector<std::string> want) {
    std::vector<std::string> got;
    conn_->InTransaction([&] {
      const Recordset rs = conn_->Read(Sql(select, {"A"}));
      for (const auto& row : rs.rows()) got.push_back(row[0].ToText());
    });
    EXPECT_EQ(got, want);
  };
  conn_->InTransaction([&] { EXPECT_EQ(conn_->Execute(insert), 1); });
  names({"a"});
  // Failing, then undone, then run again.
  conn_->Execute("CREATE UNIQUE INDEX ix_货品_名称 ON 货品 (名称)");
  // The unique index now rejects a second a, and b is undone by the thrown error; only c then
  // commits, giving a and c.
  EXPECT_THROW(conn_->InTransaction([&] { conn_->Execute(insert); }), DbError);
  EXPECT_THROW(conn_->InTransaction([&] {
                 conn_->Execute(Sql(insert.text, {"b", 2, "A"}));
                 throw DbError("undo");
               }),
               DbError);
  conn_->InTransaction([&] { EXPECT_EQ(conn_->Execute(Sql(insert.text, {"c", 3, "A"})), 1); });
  names({"a", "c"});
  auto whole_row = [&](const std::string& name) {
    Recordset rs;
    conn_->InTransaction([&] { rs = conn_->Read(Sql("SELECT * FROM 货品 WHERE 名称 = ?", {name})); });
    return rs;
  };
  EXPECT_EQ(whole_row("c").Field("数量").ToDouble(), 3);

  // The table made again with its columns in another order and a column
  // more; a statement reading "*" sees the new column.
  conn_->Execute("DROP TABLE 货品");
  conn_->Execute("CREATE TABLE 货品 (备注 " + d.TextType() + ", 授权码 " + d.TextType() + ", 数量 " +
                 d.NumberType() + ", 名称 " + d.TextType() + ", ID " + d.IdColumn() + ")");
  // After the table is recreated with 备注 added and the columns reordered, the reused insert still
  // works. SELECT * must include the new column, null for d.
  conn_->InTransaction([&] { EXPECT_EQ(conn_->Execute(Sql(insert.text, {"d", 4, "A"})), 1); });
  names({"d"});
  Recordset rs = whole_row("d");
  EXPECT_EQ(rs.Field("数量").ToDouble(), 4);
  EXPECT_TRUE(rs.Field("备注").IsNull());
}

TEST_P(ConnectionTest, StreamDeliversRowsAndCanStopEarly) {
  // The recursive query writes 2000 rows with 整数 from 1 to 2000 under A, leaving 名称 null.
  conn_->Execute(
      "INSERT INTO 货品 (整数, 授权码) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "SELECT i, 'A' FROM n");
  std::vector<std::string> header;
  int64_t sum = 0;
  int rows = 0;
  // The header callback receives the field names before the rows; each row callback returns true
  // to ask for more.
  conn_->Stream(Sql("SELECT 整数 AS 序号, 名称 FROM 货品 WHERE 授权码 = ? ORDER BY 整数", {"A"}),
                [&](const std::vector<std::string>& h) { header = h; },
                [&](const std::vector<Value>& r) {
                  ++rows;
                  sum += r[0].ToInt();
                  EXPECT_TRUE(r[1].IsNull());
                  return true;
                });
  EXPECT_EQ(header, (std::vector<std::string>{"序号", "名称"}));
  EXPECT_EQ(rows, 2000);
  // 1 + 2 + … + 2000 = 2000 × 2001 / 2 = 2001000, showing every row arrived exactly once.
  EXPECT_EQ(sum, 2000 * 2001 / 2);

  rows = 0;
  conn_->Stream("SELECT 整数 FROM 货品 ORDER BY 整数", [](const std::vector<std::string>&) {},
                [&](const std::vector<Value>&) { return ++rows < 10; });
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(Count(), 2000);  // the connection is usable after stopping

  bool header_seen = false;
  // A query with no rows still delivers its one-column header.
  conn_->Stream("SELECT 整数 FROM 货品 WHERE 1 = 0",
                [&](const std::vector<std::string>& h) { header_seen = h.size() == 1; },
                [](const std::vector<Value>&) { return true; });
  EXPECT_TRUE(header_seen);
  // A failing query throws DbError and leaves the rows as they were.
  EXPECT_THROW(conn_->Stream("SELECT 没有 FROM 货品", [](const std::vector<std::string>&) {},
                             [](const std::vector<Value>&) { return true; }),
               DbError);
  EXPECT_EQ(Count(), 2000);
}

TEST_P(ConnectionTest, DateExpressions) {
  const Dialect& d = conn_->dialect();
  conn_->Execute(Sql("INSERT INTO 货品 (名称, 日期, 授权码) VALUES ('old', ?, 'A')", {"2020-02-29"}));
  conn_->Execute("INSERT INTO 货品 (名称, 日期, 授权码) VALUES ('now', " + d.DateOf(d.TodayText()) + ", 'A')");
  // The leap-day row, stored from bound text, must match by date equality. Only the row written
  // from the dialect's today expression is on or after the bound date.
  EXPECT_EQ(Count(" WHERE " + d.DateOf("日期") + " = " + d.DateParam(), {"2020-02-29"}), 1);
  EXPECT_EQ(Count(" WHERE " + d.DateOf("日期") + " >= " + d.DateParam(), {"2020-03-01"}), 1);
  // Only the row dated today falls in the current month.
  Recordset rs = conn_->Read("SELECT 名称, 日期 FROM 货品 WHERE " + d.InCurrentMonth("日期"));
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs["名称"].ToText(), "now");
  EXPECT_EQ(conn_->Read("SELECT 日期 FROM 货品 WHERE 名称='old'")["日期"].ToText(), "2020-02-29");

  std::string now = conn_->Read("SELECT " + d.NowText() + " AS t").Field(0).ToText();
  // The now text must be 19 characters with a space at index 10, date before it and time after,
  // and its first ten characters must equal today's text.
  ASSERT_EQ(now.size(), 19u) << now;
  EXPECT_EQ(now[10], ' ');
  std::string today = conn_->Read("SELECT " + d.TodayText() + " AS t").Field(0).ToText();
  EXPECT_EQ(now.substr(0, 10), today);
  // AsText turns the bound 7 into text so it can be concatenated, giving No.7.
  EXPECT_EQ(conn_->Read(Sql("SELECT 'No.' || " + d.AsText("?") + " AS t", {7})).Field(0).ToText(), "No.7");
}

// Times the system writes are this process's local time; the database's
// "now" must be the same clock, whatever zone the server runs in.
TEST_P(ConnectionTest, DatabaseNowIsTheProcessLocalTime) {
  const char* old = std::getenv("TZ");
  // TZ is restored at scope end, or unset if it had no value; tzset follows each change so
  // localtime_r uses the current zone.
  sb::testing::AtScopeEnd restore([had = old != nullptr, saved = std::string(old ? old : "")] {
    if (had) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
  });
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  auto local_text = [] {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text);
  };
  // A new connection is opened because conn_ was opened before the zone changed.
  auto conn = OpenAgain();
  // The database's now must fall between two local readings taken just before and after the query.
  const std::string before = local_text();
  std::string now = conn->Read("SELECT " + conn->dialect().NowText() + " AS t").Field(0).ToText();
  const std::string after = local_text();
  // Within the seconds around the query (texts of one format compare as times).
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST_P(ConnectionTest, SecondConnectionWritesWhileFirstHoldsATransaction) {
  auto other = OpenAgain();
  std::atomic<bool> started{false}, done{false};
  std::string error;  // the writer's failure, reported below
  std::thread writer;
  // Joins on every exit, including a failing ASSERT, so a std::thread is never destroyed while
  // joinable, which would terminate the process.
  sb::testing::AtScopeEnd join([&] {
    if (writer.joinable()) writer.join();
  });
  conn_->InTransaction([&] {
    Insert("first");
    writer = std::thread([&] {
      started = true;
      try {
        other->Execute(Sql("INSERT INTO 货品 (名称, 授权码) VALUES (?, 'A')", {"second"}));
      } catch (const std::exception& e) {
        error = e.what();
      }
      done = true;
    });
    // The writer must have started before either engine's case is judged.
    ASSERT_TRUE(sb::testing::WaitUntil([&] { return started.load(); }));
    if (engine() == Engine::kPostgres) {
      // Rows are locked one by one: the insert ends while this transaction
      // is still open.
      EXPECT_TRUE(sb::testing::WaitUntil([&] { return done.load(); }));
    } else {
      // One writer at a time: the insert waits (busy timeout) for the commit.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(done);
    }
  });
  // Joined after the commit, so the writer has finished before its error text is checked.
  writer.join();
  EXPECT_EQ(error, "");
  // Both first and second are committed.
  EXPECT_EQ(Count(), 2);
}

TEST_P(ConnectionTest, ClosedConnectionRefusesStatements) {
  // After Close, IsOpen is false, a read throws DbError, and a second Close must not throw.
  conn_->Close();
  EXPECT_FALSE(conn_->IsOpen());
  EXPECT_THROW(conn_->Read("SELECT 1"), DbError);
  conn_->Close();  // twice is harmless
}

SB_BOTH_ENGINES(ConnectionTest);

// Error texts never carry the password.
class ConnectionErrorTest : public EngineTest {};

// The password text is placed where a careless message would show it: in the file path, or as the
// password for a server address the open is expected to fail against. The error must still name
// the database file, or the server and database, without it.
TEST_P(ConnectionErrorTest, OpenFailureNamesTheDatabaseButNotThePassword) {
  ConnectionParameters p;
  p.password = "Pa55-secret";
  if (engine() == Engine::kSqlite) {
    p.database = "/nonexistent-folder/Pa55-secret/stock.db";
  } else {
    p.server = "127.0.0.1:1";
    p.database = "stock_db";
    p.login = "someone";
  }
  try {
    engines().Open(engine(), p);
    FAIL() << "open should fail";
  } catch (const DbError& e) {
    std::string text = e.what();
    EXPECT_EQ(text.find("Pa55-secret"), std::string::npos) << text;
    if (engine() == Engine::kPostgres) {
      EXPECT_NE(text.find("127.0.0.1:1"), std::string::npos) << text;
      EXPECT_NE(text.find("stock_db"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("stock.db"), std::string::npos) << text;
    }
  }
}

// The password text is both the connection's password and a literal inside the failing statement.
// The error must name the missing table yet contain that text nowhere, not even where the
// statement quoted it.
TEST_P(ConnectionErrorTest, StatementErrorCarriesStatementButNotPassword) {
  ConnectionParameters p = FreshDatabase();
  p.password = "Pa55-secret";  // the test cluster trusts any password
  auto conn = engines().Open(engine(), p);
  try {
    conn->Read("SELECT * FROM 没有这张表 WHERE 密码 = 'Pa55-secret'");
    FAIL() << "statement should fail";
  } catch (const DbError& e) {
    std::string text = e.what();
    EXPECT_EQ(text.find("Pa55-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("没有这张表"), std::string::npos) << text;
  }
}

SB_BOTH_ENGINES(ConnectionErrorTest);

}  // namespace
}  // namespace sb::db
