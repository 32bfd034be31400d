#include <gtest/gtest.h>

#include "masterdata/pinyin.h"

namespace sb::masterdata {
namespace {

TEST(PinyinTest, CodesOfNames) {
  struct Case {
    const char* name;
    const char* code;
  } cases[] = {
      {"", ""},
      {"北京", "BJ"},
      {"上海", "SH"},
      {"仓库", "CK"},
      {"螺丝M6", "LSM6"},
      {"abc", "ABC"},
      {"a-1 b", "A-1 B"},
      {"（赠品）", "0ZP0"},  // full-width brackets lie below the first boundary
      {"灏", "Z"},           // second-level characters all get Z
      {"啊芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝", "ABCDEFGHJKLMNOPQRSTWXYZ"},
      {"阿", "A"},           // last character before 芭 still reads A
      {"€", "€"},            // one GBK byte, not a letter: kept
      {"é", "0"},            // a GBK symbol row (pinyin vowels)
      {"한ğ", "한ğ"},        // GBK has no such characters: kept
      {"😀x", "😀X"},         // outside the 16-bit range: kept
  };
  for (const Case& c : cases) EXPECT_EQ(PinyinCode(c.name), c.code) << c.name;
}

TEST(PinyinTest, InitialTakesTheFirstCharacter) {
  EXPECT_EQ(PinyinInitial("仓"), "C");
  EXPECT_EQ(PinyinInitial("q"), "Q");
  EXPECT_EQ(PinyinInitial(""), "");
}

}  // namespace
}  // namespace sb::masterdata
