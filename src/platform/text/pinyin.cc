#include "platform/text/pinyin.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/text/pinyin_table.h"
#include "platform/text/utf.h"

namespace sb::text {

namespace {

// First GBK code of each initial in the GB 2312 pinyin order. There are no
// readings beginning with I, U or V.
struct Boundary {
  unsigned code;
  char letter;
};
constexpr Boundary kBoundaries[] = {
    {0xB0A1, 'A'},  // 啊
    {0xB0C5, 'B'},  // 芭
    {0xB2C1, 'C'},  // 擦
    {0xB4EE, 'D'},  // 搭
    {0xB6EA, 'E'},  // 蛾
    {0xB7A2, 'F'},  // 发
    {0xB8C1, 'G'},  // 噶
    {0xB9FE, 'H'},  // 哈
    {0xBBF7, 'J'},  // 击
    {0xBFA6, 'K'},  // 喀
    {0xC0AC, 'L'},  // 垃
    {0xC2E8, 'M'},  // 妈
    {0xC4C3, 'N'},  // 拿
    {0xC5B6, 'O'},  // 哦
    {0xC5BE, 'P'},  // 啪
    {0xC6DA, 'Q'},  // 期
    {0xC8BB, 'R'},  // 然
    {0xC8F6, 'S'},  // 撒
    {0xCBFA, 'T'},  // 塌
    {0xCDDA, 'W'},  // 挖
    {0xCEF4, 'X'},  // 昔
    {0xD1B9, 'Y'},  // 压
    {0xD4D1, 'Z'},  // 匝
};
constexpr unsigned kLastLevel1 = 0xD7F9;  // 座

char BoundaryLetter(unsigned v) {
  char letter = kBoundaries[0].letter;
  for (const Boundary& b : kBoundaries) {
    if (b.code > v) break;
    letter = b.letter;
  }
  return letter;
}

// The first-level GB 2312 characters: rows B0..D7, trail bytes A1..FE.
// (GBK's own additions share the lead bytes with trail bytes below A1.)
bool IsLevel1(unsigned v) {
  return v >= kBoundaries[0].code && v <= kLastLevel1 && (v & 0xFF) >= 0xA1;
}

// The initial of c's first reading in the Han database, or 0.
char ReadingInitial(char32_t c) {
  for (size_t i = 0; i < pinyin_table::kBlockCount; ++i) {
    const pinyin_table::Block& b = pinyin_table::kBlocks[i];
    if (c >= b.first && c <= b.last) {
      char letter = b.initials[c - b.first];
      return letter >= 'A' && letter <= 'Z' ? letter : 0;
    }
  }
  return 0;
}

// The initials of c's other readings in the Han database.
std::string_view OtherInitials(char32_t c) {
  const pinyin_table::Others* begin = pinyin_table::kOthers;
  const pinyin_table::Others* end = begin + pinyin_table::kOthersCount;
  auto it = std::lower_bound(begin, end, c,
                             [](const pinyin_table::Others& o, char32_t x) { return o.c < x; });
  return it != end && it->c == c ? std::string_view(it->initials) : std::string_view();
}

// The code of one character, and the other initials it may be found by.
struct CharCode {
  std::string code;
  std::string others;
};

CharCode CodeOf(char32_t c) {
  std::optional<std::string> gbk = CharToGbk(c);
  const char reading = ReadingInitial(c);
  if (!gbk || gbk->size() == 1) {
    if (reading) return {std::string(1, reading), std::string(OtherInitials(c))};
    // Single-byte characters and characters GBK cannot represent: only the
    // Latin letters change.
    if (c >= 'a' && c <= 'z') return {std::string(1, static_cast<char>(c - 'a' + 'A')), ""};
    return {EncodeUtf8(c), ""};
  }
  const unsigned v =
      static_cast<unsigned char>((*gbk)[0]) * 256u + static_cast<unsigned char>((*gbk)[1]);
  if (IsLevel1(v)) {
    const char letter = BoundaryLetter(v);
    std::string others;
    if (reading) {
      others = std::string(1, reading) + std::string(OtherInitials(c));
      std::sort(others.begin(), others.end());
      others.erase(std::remove(others.begin(), others.end(), letter), others.end());
    }
    return {std::string(1, letter), others};
  }
  if (reading) return {std::string(1, reading), std::string(OtherInitials(c))};
  // No reading: symbols, full-width forms and the low extension rows give
  // "0", the rest the letter of the GB 2312 range their code falls in.
  return {v < kBoundaries[0].code ? "0" : std::string(1, BoundaryLetter(v)), ""};
}

}  // namespace

std::string PinyinInitial(std::string_view character) {
  std::vector<char32_t> chars = DecodeUtf8(character);
  if (chars.empty()) return "";
  return CodeOf(chars.front()).code;
}

namespace {

// The code of a name and its other codes (see PinyinAlternatives), from the
// codes of its characters.
std::string Alternatives(const std::vector<CharCode>& chars) {
  std::vector<size_t> varying;  // positions with other initials
  for (size_t i = 0; i < chars.size(); ++i)
    if (!chars[i].others.empty()) varying.push_back(i);
  if (varying.empty()) return "";
  std::vector<std::string> base;
  for (const CharCode& cc : chars) base.push_back(cc.code);
  std::vector<std::string> found;
  // Codes with k changed characters, k = 1, 2, ...: every choice of k
  // varying positions (in order), then every choice of their other initials.
  for (size_t k = 1; k <= varying.size() && found.size() < kMaxPinyinAlternatives; ++k) {
    std::vector<size_t> pick(k);  // indexes into `varying`, ascending
    for (size_t i = 0; i < k; ++i) pick[i] = i;
    while (found.size() < kMaxPinyinAlternatives) {
      std::vector<size_t> letter(k, 0);  // index into each picked position's others
      while (found.size() < kMaxPinyinAlternatives) {
        std::vector<std::string> code = base;
        for (size_t i = 0; i < k; ++i) {
          const CharCode& cc = chars[varying[pick[i]]];
          code[varying[pick[i]]] = std::string(1, cc.others[letter[i]]);
        }
        std::string joined;
        for (const std::string& s : code) joined += s;
        found.push_back(std::move(joined));
        // Next choice of letters (odometer, last position fastest).
        size_t i = k;
        while (i > 0 && ++letter[i - 1] == chars[varying[pick[i - 1]]].others.size())
          letter[--i] = 0;
        if (i == 0) break;
      }
      // Next choice of positions.
      size_t i = k;
      while (i > 0 && pick[i - 1] == varying.size() - k + i - 1) --i;
      if (i == 0) break;
      ++pick[i - 1];
      for (size_t j = i; j < k; ++j) pick[j] = pick[j - 1] + 1;
    }
  }
  std::string out;
  for (const std::string& s : found) {
    if (!out.empty()) out += kPinyinSeparator;
    out += s;
  }
  return out;
}

std::vector<CharCode> CodesOf(std::string_view name) {
  std::vector<CharCode> chars;
  for (char32_t c : DecodeUtf8(name)) chars.push_back(CodeOf(c));
  return chars;
}

}  // namespace

std::string PinyinCode(std::string_view name) {
  std::string out;
  for (const CharCode& cc : CodesOf(name)) out += cc.code;
  return out;
}

std::string PinyinAlternatives(std::string_view name) { return Alternatives(CodesOf(name)); }

PinyinCodes PinyinCodesOf(std::string_view name) {
  const std::vector<CharCode> chars = CodesOf(name);
  PinyinCodes out;
  for (const CharCode& cc : chars) out.code += cc.code;
  out.alternatives = Alternatives(chars);
  return out;
}


}  // namespace sb::text
