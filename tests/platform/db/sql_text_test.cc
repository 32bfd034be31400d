/*
 * Checks the statement-text helpers on their own. NumberPlaceholders numbers each real ? as $1, $2
 * in order, SplitStatements cuts a text at top-level semicolons and counts each piece's
 * placeholders, and Identifiers lists the names a text uses.
 */
#include "platform/db/sql_text.h"

#include <gtest/gtest.h>

namespace sb::db::internal {
namespace {

// Each case keeps a ? that must stay: in single or double quotes, after a doubled or escaped
// quote, in line and block comments, and between $x$ or $$ markers; a$b is a name, not a dollar
// quote.
TEST(NumberPlaceholdersTest, RewritesOnlyRealPlaceholders) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT * FROM t WHERE a=? AND b=?", "SELECT * FROM t WHERE a=$1 AND b=$2"},
      {"SELECT '?' , ? ", "SELECT '?' , $1 "},
      {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1"},
      {"SELECT \"a?b\" FROM t WHERE x=?", "SELECT \"a?b\" FROM t WHERE x=$1"},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2"},
      {"SELECT /* ? */ ?", "SELECT /* ? */ $1"},
      {"SELECT E'\\'?', ?", "SELECT E'\\'?', $1"},
      {"SELECT 名称 FROM 表 WHERE 授权码=?", "SELECT 名称 FROM 表 WHERE 授权码=$1"},
      {"SELECT $x$ it's ? $x$, $$?$$, ?", "SELECT $x$ it's ? $x$, $$?$$, $1"},
      {"SELECT a$b, ?", "SELECT a$b, $1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberPlaceholders(c.in), c.out) << c.in;
  }
}

// The semicolons inside 'x;y' and in the comment do not split, and the trailing empty piece is
// dropped, giving two pieces; the second keeps its leading spaces.
TEST(SplitStatementsTest, SplitsAtTopLevelSemicolons) {
  auto pieces = SplitStatements(
      "DELETE FROM t WHERE a=?;  INSERT INTO t VALUES ('x;y', ?, ?); -- done;\n ;");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "DELETE FROM t WHERE a=?");
  EXPECT_EQ(pieces[0].placeholders, 1u);
  EXPECT_EQ(pieces[1].text, "  INSERT INTO t VALUES ('x;y', ?, ?)");
  EXPECT_EQ(pieces[1].placeholders, 2u);
}

TEST(SplitStatementsTest, AsksWhetherAStatementIsComplete) {
  // A trigger body: only the semicolon after END closes the statement.
  std::string text = "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET n=n+1; END; SELECT ?";
  // A piece with BEGIN but no END; is not yet complete, so it runs on past its inner semicolon.
  auto pieces = SplitStatements(text, [](const std::string& s) {
    return s.find("BEGIN") == std::string::npos || s.find("END;") != std::string::npos;
  });
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET n=n+1; END");
  EXPECT_EQ(pieces[1].placeholders, 1u);
}

// A quoted name loses its quotes and its doubled quote becomes one, giving Mac"X; 'Lit' and the
// comment are skipped.
TEST(IdentifiersTest, ListsBareAndQuotedNamesButNotLiterals) {
  auto ids = Identifiers("SELECT ID, \"Mac\"\"X\", count(*) as 总数 FROM 用户管理 WHERE a='Lit' -- Note");
  std::vector<std::string> want = {"SELECT", "ID", "Mac\"X", "count", "as", "总数",
                                   "FROM",   "用户管理", "WHERE", "a"};
  EXPECT_EQ(ids, want);
}

}  // namespace
}  // namespace sb::db::internal
