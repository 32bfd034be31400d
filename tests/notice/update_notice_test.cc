// The update notice against the newest row of 更新公告, on both engines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "notice/update_notice.h"
#include "session/login_sheet.h"
#include "tests/support/library_fixture.h"

namespace sb::notice {
namespace {

// Records the text of each update notice that is shown and closes it at once, so CheckVersion
// returns without waiting.
class UpdateNoticeTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // When the base setup skipped the test or failed fatally, no handler is registered.
    if (IsSkipped() || HasFatalFailure()) return;
    // SetUp runs again for each case, so the captured texts must start empty.
    shown_.clear();
    ui().OnShow("Z_更新提醒", [this](forms::Form& f) {
      shown_.push_back(f.TextBox("TextBox1").Text());
      f.Close();
    });
  }
  void AddNotice(const db::Value& version, const std::string& content) {
    db().Execute(db::Sql(
        "INSERT INTO 更新公告 (版本号, 更新日期, 更新内容, 下载网址) VALUES (?, ?, ?, ?)",
        {version, "2026-12-01", content, "https://example.com/dl"}));
  }
  std::vector<std::string> shown_;
};

TEST_P(UpdateNoticeTest, ShownWhenTheNewestVersionDiffers) {
  struct Case {
    const char* what;
    std::vector<db::Value> versions;  // in insertion order; the last is the newest
    bool shown;
  };
  const Case cases[] = {
      {"no announcement", {}, false},
      {"same version", {"1.0.0.3", "1.2.0.7"}, false},
      {"newer version", {"1.2.0.7", "1.3.0.1"}, true},
      {"older version", {"1.2.0.7", "1.1.0.9"}, true},
      {"newest without a version", {"1.3.0.1", nullptr}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the fixture, so each case starts with an empty 更新公告 table.
    TearDown();
    SetUp();
    for (size_t i = 0; i < c.versions.size(); ++i)
      AddNotice(c.versions[i], "第" + std::to_string(i + 1) + "条");
    CheckVersion(lib(), "1.2.0.7");
    if (c.shown) {
      ASSERT_EQ(shown_.size(), 1u);
      // The text is built from the newest row, which is why it names the second entry.
      EXPECT_EQ(shown_[0], "更新日期：2026-12-01\r\n更新内容：第2条\r\n"
                           "下载网址：https://example.com/dl\r\n");
    } else {
      EXPECT_TRUE(shown_.empty());
    }
    EXPECT_TRUE(ui().Errors().empty());
    // The check is expected to close the connection it opened.
    EXPECT_FALSE(lib().ConnectionOpen());
  }
}

TEST_P(UpdateNoticeTest, LoginSheetEntryPointComparesWithThisBuild) {
  AddNotice("0.0.0.1", "旧版");
  auto& login = lib().Shared<session::SH_1>();
  // The login sheet compares against this build's version, and each call shows the notice again.
  login.检查版本();
  login.检查版本();
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0], shown_[1]);

  // The dialog's design.
  Z_更新提醒 dialog(lib());
  forms::Form& f = dialog.Me();
  EXPECT_EQ(f.Width(), 235.5);
  EXPECT_EQ(f.Height(), 159);
  auto& box = f.TextBox("TextBox1");
  EXPECT_TRUE(box.MultiLine());
  EXPECT_EQ(box.Width(), 222);
  EXPECT_EQ(box.Height(), 144);

  // The build's own version is not news.
  db().Execute(db::Sql("UPDATE 更新公告 SET 版本号=?", {VersionText()}));
  login.检查版本();
  EXPECT_EQ(shown_.size(), 2u);
}

SB_BOTH_ENGINES(UpdateNoticeTest);

}  // namespace
}  // namespace sb::notice
