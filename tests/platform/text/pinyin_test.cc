#include "platform/text/pinyin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/text/gbk.h"
#include "platform/text/utf.h"

namespace sb::text {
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
      {"（赠品）", "0ZP0"},  // full-width brackets lie below the first Han row
      {"啊芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝", "ABCDEFGHJKLMNOPQRSTWXYZ"},
      {"阿", "A"},  // last character before 芭 still reads A
      {"长厦", "CX"},  // first level keeps the GB 2312 order (kMandarin: zhǎng, shà)
      // Second level: by reading, not Z for all.
      {"鑫琪璐婷昊钰岚灏", "XQLTHYLH"},
      {"鑫源贸易", "XYMY"},
      // GBK extensions below and inside the GB 2312 rows, and Extension A
      // and late unified characters that GBK lacks.
      {"玥垚", "YY"},
      {"盄菮", "ZG"},  // GBK B140 and C840: GB 2312 lead bytes, GBK trail bytes
      {"㐀", "Q"},    // U+3400
      {"鿫", "A"},    // U+9FEB, ǎi
      {"€", "€"},     // one GBK byte, not a letter: kept
      {"é", "0"},     // a GBK symbol row (pinyin vowels)
      {"한ğ", "한ğ"},  // GBK has no such characters: kept
      {"😀x", "😀X"},   // outside the 16-bit range: kept
  };
  for (const Case& c : cases) EXPECT_EQ(PinyinCode(c.name), c.code) << c.name;
}

TEST(PinyinTest, InitialTakesTheFirstCharacter) {
  EXPECT_EQ(PinyinInitial("仓"), "C");
  EXPECT_EQ(PinyinInitial("鑫源"), "X");
  EXPECT_EQ(PinyinInitial("q"), "Q");
  EXPECT_EQ(PinyinInitial(""), "");
}

// The 3 755 first-level characters keep the letter of the GB 2312 range
// their code falls in.
TEST(PinyinTest, FirstLevelLettersFollowTheGb2312Order) {
  const struct {
    unsigned code;
    char letter;
  } starts[] = {{0xB0A1, 'A'}, {0xB0C5, 'B'}, {0xB2C1, 'C'}, {0xB4EE, 'D'}, {0xB6EA, 'E'},
                {0xB7A2, 'F'}, {0xB8C1, 'G'}, {0xB9FE, 'H'}, {0xBBF7, 'J'}, {0xBFA6, 'K'},
                {0xC0AC, 'L'}, {0xC2E8, 'M'}, {0xC4C3, 'N'}, {0xC5B6, 'O'}, {0xC5BE, 'P'},
                {0xC6DA, 'Q'}, {0xC8BB, 'R'}, {0xC8F6, 'S'}, {0xCBFA, 'T'}, {0xCDDA, 'W'},
                {0xCEF4, 'X'}, {0xD1B9, 'Y'}, {0xD4D1, 'Z'}};
  int count = 0;
  for (unsigned lead = 0xB0; lead <= 0xD7; ++lead) {
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
      const unsigned code = lead * 256 + trail;
      if (code > 0xD7F9) break;
      std::string letter;
      for (const auto& s : starts)
        if (s.code <= code) letter = std::string(1, s.letter);
      const std::string c = GbkToUtf8(std::string{static_cast<char>(lead), static_cast<char>(trail)});
      ASSERT_EQ(PinyinInitial(c), letter) << c << " " << std::hex << code;
      ++count;
    }
  }
  EXPECT_EQ(count, 3755);
}

TEST(PinyinTest, AlternativesTakeTheOtherReadings) {
  struct Case {
    const char* name;
    const char* alternatives;
  } cases[] = {
      {"重庆", "CQ|TQ"},
      {"长沙", "ZS"},
      {"银行", "YH"},
      {"厦门", "SM"},
      {"北京", ""},
      {"a-1", ""},
      {"", ""},
      // Fewest changed characters first, at most eight codes.
      {"重长行", "CCX|TCX|ZZX|ZCH|CZX|TZX|CCH|TCH"},
  };
  for (const Case& c : cases) EXPECT_EQ(PinyinAlternatives(c.name), c.alternatives) << c.name;
  EXPECT_EQ(PinyinCode("重长行"), "ZCX");
}

// The first letter of a reading ("zhǎng", "ńg", "ế").
char ReadingLetter(const std::string& reading) {
  static const std::map<char32_t, char> kMarked = {
      {U'à', 'A'}, {U'á', 'A'}, {U'â', 'A'}, {U'ā', 'A'}, {U'ǎ', 'A'}, {U'è', 'E'},
      {U'é', 'E'}, {U'ê', 'E'}, {U'ē', 'E'}, {U'ě', 'E'}, {U'ế', 'E'}, {U'ề', 'E'},
      {U'ò', 'O'}, {U'ó', 'O'}, {U'ō', 'O'}, {U'ǒ', 'O'}, {U'ḿ', 'M'}, {U'ń', 'N'},
      {U'ň', 'N'}, {U'ǹ', 'N'}};
  std::vector<char32_t> chars = DecodeUtf8(reading);
  if (chars.empty()) return 0;
  if (chars[0] >= 'a' && chars[0] <= 'z') return static_cast<char>(chars[0] - 'a' + 'A');
  auto it = kMarked.find(chars[0]);
  return it == kMarked.end() ? 0 : it->second;
}

// The committed table against the Unicode Han database, when Debian's
// unicode-data package is installed.
TEST(PinyinTest, TableMatchesTheUnicodeHanDatabase) {
  const char* file = "/usr/share/unicode/Unihan_Readings.txt.bz2";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent (package unicode-data)";
  FILE* in = popen((std::string("bzip2 -dc ") + file).c_str(), "r");
  ASSERT_NE(in, nullptr);
  std::string text;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
  ASSERT_EQ(pclose(in), 0);

  struct Readings {
    char first = 0;          // initial of the first kMandarin reading
    std::set<char> letters;  // initials of every reading
  };
  std::map<char32_t, Readings> readings;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cp, field, value;
    std::getline(fields, cp, '\t');
    std::getline(fields, field, '\t');
    std::getline(fields, value);
    if (field != "kMandarin" && field != "kHanyuPinyin" && field != "kXHC1983" &&
        field != "kTGHZ2013")
      continue;
    const char32_t c = static_cast<char32_t>(std::stoul(cp.substr(2), nullptr, 16));
    if (!((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF))) continue;
    std::istringstream tokens(value);
    for (std::string token; tokens >> token;) {
      std::istringstream list(token.substr(token.find(':') + 1));  // npos + 1 == 0
      for (std::string reading; std::getline(list, reading, ',');) {
        const char letter = ReadingLetter(reading);
        ASSERT_NE(letter, 0) << "U+" << std::hex << static_cast<unsigned>(c) << " " << reading;
        Readings& r = readings[c];
        if (field == "kMandarin" && !r.first) r.first = letter;
        r.letters.insert(letter);
      }
    }
  }
  ASSERT_GT(readings.size(), 26000u);

  int checked = 0;
  for (const auto& [c, r] : readings) {
    if (!r.first) continue;
    const std::string ch = EncodeUtf8(c);
    const std::optional<std::string> gbk = CharToGbk(c);
    std::string code(1, r.first);
    if (gbk && gbk->size() == 2) {
      const unsigned lead = static_cast<unsigned char>((*gbk)[0]);
      const unsigned trail = static_cast<unsigned char>((*gbk)[1]);
      if (lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1) code = PinyinCode(ch);  // first level
    }
    std::string alternatives;
    for (char letter : r.letters) {
      if (std::string(1, letter) == code) continue;
      if (!alternatives.empty()) alternatives += kPinyinSeparator;
      alternatives += letter;
    }
    EXPECT_EQ(PinyinCode(ch), code) << ch << " U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(PinyinAlternatives(ch), alternatives) << ch << " U+" << std::hex << static_cast<unsigned>(c);
    ++checked;
  }
  EXPECT_GT(checked, 26000);
}

}  // namespace
}  // namespace sb::text
