// A sort number beyond the range of a number is refused, not stored as 0.
#include <gtest/gtest.h>

#include "masterdata/setting_lists.h"
#include "tests/masterdata/fixture.h"

namespace sb::masterdata {
namespace {

class SortNumberTest : public MasterDataTest {};

// The three inputs overflow, overflow negatively and underflow a double. Each name differs, so any
// row stored by mistake could not meet the duplicate test.
TEST_P(SortNumberTest, ANumberBeyondRangeIsRefused) {
  const SettingWords& w = WordsOf(Setting::kRegion);
  for (const char* sort : {"1e999", "-1e999", "1e-999"}) {
    ClearMessages();
    ui().OnShowOnce(w.editor_name, Fill({{"TextBox1", std::string("区") + sort}, {"TextBox2", sort}}, {}));
    lib().Shared<SettingEditor<Setting::kRegion>>().Open();
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"排序码不是一个有效的数字！"})) << sort;
  }
  ClearMessages();
  // Exponent notation inside the range is accepted, so "1e3" is stored as 1000.
  ui().OnShowOnce(w.editor_name, Fill({{"TextBox1", "华东"}, {"TextBox2", "1e3"}}, {}));
  lib().Shared<SettingEditor<Setting::kRegion>>().Open();
  EXPECT_TRUE(Prompts().empty());
  // A single row proves that none of the refused inputs was stored.
  EXPECT_EQ(Rows(std::string("SELECT ") + w.column + ", 排序码 FROM " + w.table + " WHERE 授权码 = ?",
                 {kAccount}),
            (std::vector<std::vector<std::string>>{{"华东", "1000"}}));
}

SB_BOTH_ENGINES(SortNumberTest);

}  // namespace
}  // namespace sb::masterdata
