/*
 * Converts UTF-8 to and from GBK, and GB18030 to UTF-8, through iconv, with one lazily opened
 * descriptor per direction and thread. Each direction treats bad input in its own way: Utf8ToGbk
 * writes "?" for each unconvertible character, GbkToUtf8 writes a replacement character for each
 * bad byte and resumes, and Gb18030ToUtf8 rejects the whole text.
 */
#include "platform/text/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace sb::text {

namespace {

constexpr const char* kGbk = "CP936";

// One iconv descriptor per direction and thread (descriptors carry state
// and are not safe to share).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of [*in, *in + *inleft) as possible into `out`; returns
  // false and leaves *in at the offending byte on an invalid or incomplete
  // sequence.
  bool Convert(const char** in, size_t* inleft, std::string& out) {
    // The all-null call resets the shift state, so an earlier failed conversion cannot affect this
    // one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[256];
    while (*inleft > 0) {
      char* dst = buf;
      size_t dstleft = sizeof buf;
      size_t r = iconv(cd_, const_cast<char**>(in), inleft, &dst, &dstleft);
      out.append(buf, static_cast<size_t>(dst - buf));
      // E2BIG only means buf is full; the loop moves it into out and continues. Any other error,
      // such as an invalid or incomplete sequence, stops here.
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

Converter& ToGbk() {
  thread_local Converter c(kGbk, "UTF-8");
  return c;
}

Converter& FromGbk() {
  thread_local Converter c("UTF-8", kGbk);
  return c;
}

Converter& FromGb18030() {
  thread_local Converter c("UTF-8", "GB18030");
  return c;
}

}  // namespace

std::optional<std::string> CharToGbk(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  std::string utf8 = EncodeUtf8(c);
  const char* in = utf8.data();
  size_t left = utf8.size();
  std::string out;
  // An empty output also counts as failure.
  if (!ToGbk().Convert(&in, &left, out) || out.empty()) return std::nullopt;
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char32_t c : DecodeUtf8(utf8)) {
    auto bytes = CharToGbk(c);
    out += bytes ? *bytes : std::string("?");
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  const char* in = gbk.data();
  size_t left = gbk.size();
  while (left > 0) {
    if (FromGbk().Convert(&in, &left, out)) break;
    // Convert left in at the bad byte, so the replacement stands for that single byte, and the
    // next Convert starts one byte later.
    AppendUtf8(out, kReplacementChar);
    ++in;
    --left;
  }
  return out;
}

std::optional<std::string> Gb18030ToUtf8(std::string_view gb18030) {
  std::string out;
  out.reserve(gb18030.size() * 3 / 2);
  const char* in = gb18030.data();
  size_t left = gb18030.size();
  if (!FromGb18030().Convert(&in, &left, out)) return std::nullopt;
  return out;
}

}  // namespace sb::text
