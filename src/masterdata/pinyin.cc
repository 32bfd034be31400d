#include "masterdata/pinyin.h"

#include <optional>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/text/utf.h"

namespace sb::masterdata {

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

std::string InitialOf(char32_t c) {
  std::optional<std::string> gbk = text::CharToGbk(c);
  if (!gbk || gbk->size() == 1) {
    // Single-byte characters and characters GBK cannot represent: only the
    // Latin letters change.
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    return text::EncodeUtf8(c);
  }
  unsigned v = static_cast<unsigned char>((*gbk)[0]) * 256u + static_cast<unsigned char>((*gbk)[1]);
  if (v < kBoundaries[0].code) return "0";  // symbols, full-width forms, low extension rows
  char letter = kBoundaries[0].letter;
  for (const Boundary& b : kBoundaries) {
    if (b.code > v) break;
    letter = b.letter;
  }
  return std::string(1, letter);
}

}  // namespace

std::string PinyinInitial(std::string_view character) {
  std::vector<char32_t> chars = text::DecodeUtf8(character);
  if (chars.empty()) return "";
  return InitialOf(chars.front());
}

std::string PinyinCode(std::string_view name) {
  std::string out;
  for (char32_t c : text::DecodeUtf8(name)) out += InitialOf(c);
  return out;
}

}  // namespace sb::masterdata
