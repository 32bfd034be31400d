// .xlsx and .ods through liborcus: its parsers call an import factory of
// ours that keeps cell values only (no styles, no formulas beyond their last
// results); the texts an .xlsx keeps inside its cells, which the .xlsx
// parser passes over, are read from the sheet parts here.
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/sax_parser.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "platform/workbook/address.h"
#include "platform/workbook/error.h"
#include "platform/workbook/workbook_readers.h"

namespace sb::workbook {

namespace {

namespace ss = orcus::spreadsheet;

// What a workbook may unpack to before any of it is parsed.
constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 30;

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

class SharedStrings : public ss::iface::import_shared_strings {
 public:
  const std::string& At(size_t i) const {
    static const std::string kNone;
    return i < strings_.size() ? strings_[i] : kNone;
  }
  size_t append(std::string_view s) override {
    strings_.emplace_back(s);
    return strings_.size() - 1;
  }
  size_t add(std::string_view s) override {
    auto [it, fresh] = index_.emplace(std::string(s), strings_.size());
    if (fresh) strings_.emplace_back(s);
    return it->second;
  }
  void set_segment_font(size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                              ss::color_elem_t) override {}
  void append_segment(std::string_view s) override { segments_ += s; }
  size_t commit_segments() override {
    strings_.push_back(std::move(segments_));
    segments_.clear();
    return strings_.size() - 1;
  }

 private:
  std::vector<std::string> strings_;
  std::map<std::string, size_t, std::less<>> index_;
  std::string segments_;
};

// Cell addresses in A1 form ("B5", "A1:C3"); a sheet prefix and "$" marks
// are ignored.
class Addresses : public ss::iface::import_reference_resolver {
 public:
  ss::src_address_t resolve_address(std::string_view address) override {
    return resolve_range(address).first;
  }
  ss::src_range_t resolve_range(std::string_view range) override {
    std::string plain;
    for (char c : range.substr(range.find_last_of(".!") == std::string_view::npos
                                   ? 0
                                   : range.find_last_of(".!") + 1))
      if (c != '$') plain += c;
    try {
      const Area a = ParseAddress(plain);
      return {{0, a.first_row - 1, a.first_col - 1}, {0, a.last_row - 1, a.last_col - 1}};
    } catch (const WorkbookError&) {
      throw WorkbookFileError("文件中有无效的单元格地址“" + plain + "”");
    }
  }
};

class Sheet;

// The last result of a formula cell, kept as the cell's value.
class FormulaResult : public ss::iface::import_formula {
 public:
  explicit FormulaResult(Sheet& sheet) : sheet_(sheet) {}
  void set_position(ss::row_t row, ss::col_t col) override {
    row_ = row;
    col_ = col;
    value_ = {};
  }
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_shared_formula_index(size_t) override {}
  void set_result_string(std::string_view s) override { value_ = {std::string(s), std::nullopt}; }
  void set_result_value(double v) override { value_ = {text::GeneralNumber(v), v}; }
  void set_result_bool(bool b) override { value_ = {b ? "TRUE" : "FALSE", std::nullopt}; }
  void set_result_empty() override { value_ = {}; }
  void commit() override;

 private:
  Sheet& sheet_;
  ss::row_t row_ = 0;
  ss::col_t col_ = 0;
  CellValue value_;
};

class Sheet : public ss::iface::import_sheet {
 public:
  Sheet(SheetCollector& out, size_t index, const SharedStrings& strings)
      : out_(out), index_(index), strings_(strings), formula_(*this) {}

  void Put(ss::row_t row, ss::col_t col, CellValue v) { out_.Set(index_, row, col, std::move(v)); }

  ss::iface::import_formula* get_formula() override { return &formula_; }
  void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
    Put(row, col, {std::string(s), std::nullopt});
  }
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override {
    Put(row, col, {strings_.At(sindex), std::nullopt});
  }
  void set_value(ss::row_t row, ss::col_t col, double value) override {
    Put(row, col, {text::GeneralNumber(value), value});
  }
  void set_bool(ss::row_t row, ss::col_t col, bool value) override {
    Put(row, col, {value ? "TRUE" : "FALSE", std::nullopt});
  }
  void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                     int minute, double second) override {
    std::string t = std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day);
    if (hour || minute || second > 0)
      t += " " + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(static_cast<int>(second));
    Put(row, col, {std::move(t), std::nullopt});
  }
  void set_format(ss::row_t, ss::col_t, size_t) override {}
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
  void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
  ss::range_size_t get_sheet_size() const override {
    return {static_cast<ss::row_t>(kMaxFileRows), static_cast<ss::col_t>(kMaxFileColumns)};
  }

 private:
  SheetCollector& out_;
  size_t index_;
  const SharedStrings& strings_;
  FormulaResult formula_;
};

void FormulaResult::commit() { sheet_.Put(row_, col_, std::move(value_)); }

class Factory : public ss::iface::import_factory {
 public:
  explicit Factory(const ReadOptions& options) : out_(options) {}
  ss::iface::import_shared_strings* get_shared_strings() override { return &strings_; }
  ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
    return &addresses_;
  }
  ss::iface::import_sheet* append_sheet(ss::sheet_t, std::string_view name) override {
    names_.emplace_back(name);
    const size_t index = out_.AddSheet(std::string(name));
    sheets_.push_back(std::make_unique<Sheet>(out_, index, strings_));
    return sheets_.back().get();
  }
  ss::iface::import_sheet* get_sheet(std::string_view name) override {
    for (size_t i = 0; i < sheets_.size(); ++i)
      if (names_[i] == name) return sheets_[i].get();
    return nullptr;
  }
  ss::iface::import_sheet* get_sheet(ss::sheet_t index) override {
    return index >= 0 && static_cast<size_t>(index) < sheets_.size() ? sheets_[index].get() : nullptr;
  }
  void finalize() override {}

  // Sets a text cell of the sheet named `sheet` (none: nothing).
  void Put(const std::string& sheet, long row, long col, std::string text) {
    for (size_t i = 0; i < sheets_.size(); ++i)
      if (names_[i] == sheet) sheets_[i]->Put(row, col, {std::move(text), std::nullopt});
  }
  WorkbookValues Take() { return out_.Take(); }

 private:
  SheetCollector out_;
  SharedStrings strings_;
  Addresses addresses_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<Sheet>> sheets_;
};

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

// Checks that the file is a zip archive, that its entries unpack to no
// more than kMaxUnpackedBytes, by the sizes its central directory declares,
// and that no entry claims more packed bytes than the file has. Reads the
// directory only, not the whole file.
void CheckZip(const std::string& path, const char* format) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorkbookFileError("文件无法打开");
  const std::string not_zip = std::string("文件内容不是 ") + format + " 格式（不是 zip 压缩包）";
  auto read_at = [&](uint64_t at, size_t size) {
    std::string part(size, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(part.data(), static_cast<std::streamsize>(size));
    part.resize(static_cast<size_t>(in.gcount()));
    return part;
  };
  in.seekg(0, std::ios::end);
  const uint64_t file_size = static_cast<uint64_t>(in.tellg());
  if (file_size < 22 || !read_at(0, 2).starts_with("PK")) throw WorkbookFileError(not_zip);
  // The end record: the last 22 bytes, or up to 65535 before them (a comment).
  const uint64_t tail_at = file_size > 22 + 65535 ? file_size - 22 - 65535 : 0;
  const std::string tail = read_at(tail_at, static_cast<size_t>(file_size - tail_at));
  size_t end = std::string::npos;
  for (size_t i = tail.size() - 22 + 1; i-- > 0;)
    if (Le32(tail, i) == 0x06054b50) {
      end = i;
      break;
    }
  if (end == std::string::npos) throw WorkbookFileError(not_zip);
  const size_t entries = Le16(tail, end + 10);
  const uint64_t dir_size = Le32(tail, end + 12);
  const uint64_t dir_at = Le32(tail, end + 16);
  const std::string broken = std::string("文件已损坏（") + format + " 的目录不完整）";
  if (dir_at > file_size || dir_size > file_size - dir_at) throw WorkbookFileError(broken);
  const std::string bytes = read_at(dir_at, static_cast<size_t>(dir_size));
  size_t at = 0;
  uint64_t total = 0;
  for (size_t n = 0; n < entries; ++n) {
    if (at + 46 > bytes.size() || Le32(bytes, at) != 0x02014b50) throw WorkbookFileError(broken);
    // A packed size beyond the file itself is damage the unpacker would
    // believe (and reserve memory for).
    if (Le32(bytes, at + 20) > file_size) throw WorkbookFileError(broken);
    const uint32_t size = Le32(bytes, at + 24);
    total += size == 0xFFFFFFFF ? kMaxUnpackedBytes + 1 : size;
    if (total > kMaxUnpackedBytes)
      throw WorkbookFileError("文件解压后超过 " + std::to_string(kMaxUnpackedBytes >> 20) + " MB");
    at += 46 + Le16(bytes, at + 28) + Le16(bytes, at + 30) + Le16(bytes, at + 32);
  }
}

// One cell of the sheet XML of an .xlsx file whose text is kept inside the
// cell ("inline string", as streaming writers save texts): the .xlsx
// parser passes these over, so they are read here.
struct InlineText {
  long row;
  long col;
  std::string text;
};

// Finds the inline texts of a sheet part: <c r="B2" t="inlineStr"><is>
// <t>text</t> (or runs <r><t>..</t></r>) </is></c>; phonetic runs (<rPh>)
// are not part of the text.
class InlineTextFinder : public orcus::sax_handler {
 public:
  std::vector<InlineText> found;

  void attribute(const orcus::sax::parser_attribute& a) {
    if (a.ns.empty() && a.name == "r") ref_.assign(a.value);
    else if (a.ns.empty() && a.name == "t") type_.assign(a.value);
  }
  void start_element(const orcus::sax::parser_element& e) {
    if (e.name == "row") {
      const long row = ref_.empty() ? row_ + 1 : std::strtol(ref_.c_str(), nullptr, 10) - 1;
      row_ = std::clamp(row, -1L, kMaxFileRows);  // past the limit: refused when set
      col_ = -1;
    } else if (e.name == "c") {
      col_ = ref_.empty() ? col_ + 1 : ColumnOf(ref_);
      inline_ = type_ == "inlineStr";
      text_.clear();
    } else if (e.name == "rPh") {
      ++phonetic_;
    } else if (e.name == "t") {
      in_text_ = inline_ && phonetic_ == 0;
    }
    ref_.clear();
    type_.clear();
  }
  void end_element(const orcus::sax::parser_element& e) {
    if (e.name == "t") {
      in_text_ = false;
    } else if (e.name == "rPh") {
      --phonetic_;
    } else if (e.name == "c") {
      if (inline_ && row_ >= 0 && col_ >= 0) found.push_back({row_, col_, std::move(text_)});
      inline_ = false;
    }
  }
  void characters(std::string_view s, bool) {
    if (in_text_) text_ += s;
  }

 private:
  // The 0-based column of a reference such as "AB12".
  static long ColumnOf(std::string_view ref) {
    long col = 0;
    for (char c : ref) {
      if (c < 'A' || c > 'Z') break;
      col = col * 26 + (c - 'A' + 1);
      if (col > kMaxFileColumns) break;
    }
    return col - 1;
  }

  std::string ref_, type_;  // of the element being opened
  long row_ = -1, col_ = -1;
  bool inline_ = false, in_text_ = false;
  int phonetic_ = 0;
  std::string text_;
};

// The attribute values of the elements named `element` of an XML part, in
// order: for each, its attributes by name (prefixes dropped).
class ElementAttributes : public orcus::sax_handler {
 public:
  explicit ElementAttributes(std::string_view element) : element_(element) {}
  std::vector<std::map<std::string, std::string>> found;

  void attribute(const orcus::sax::parser_attribute& a) {
    pending_[std::string(a.name)] = std::string(a.value);
  }
  void start_element(const orcus::sax::parser_element& e) {
    if (e.name == element_) found.push_back(std::move(pending_));
    pending_.clear();
  }

 private:
  std::string_view element_;
  std::map<std::string, std::string> pending_;
};

// The parser reads the character at the end of what it is given (a part cut
// off inside a tag): it parses a copy that ends in the string's terminating
// zero, never the zip entry's own buffer.
template <class Handler>
void ParseXml(const std::vector<unsigned char>& part, Handler& handler) {
  const std::string xml(part.begin(), part.end());
  orcus::sax_parser<Handler> parser(xml.data(), xml.size(), handler);
  parser.parse();
}

// The inline texts of each sheet (by name) of the .xlsx file at `path`
// whose sheet part has any; only of `only_sheet` when it is not empty.
std::vector<std::pair<std::string, std::vector<InlineText>>> ReadInlineTexts(
    const std::string& path, const std::string& only_sheet) {
  std::vector<std::pair<std::string, std::vector<InlineText>>> out;
  try {
    orcus::zip_archive_stream_fd stream(path.c_str());
    orcus::zip_archive zip(&stream);
    zip.load();
    std::vector<unsigned char> part;
    // The sheets' names and relationship ids, and the parts the ids name.
    if (!zip.read_file_entry("xl/workbook.xml", part)) return out;
    ElementAttributes sheets("sheet");
    ParseXml(part, sheets);
    part.clear();
    if (!zip.read_file_entry("xl/_rels/workbook.xml.rels", part)) return out;
    ElementAttributes rels("Relationship");
    ParseXml(part, rels);
    for (auto& sheet : sheets.found) {
      const std::string& name = sheet["name"];
      if (!only_sheet.empty() && name != only_sheet) continue;
      std::string target;
      for (auto& rel : rels.found)
        if (rel["Id"] == sheet["id"]) target = rel["Target"];
      if (target.empty()) continue;
      const std::string entry = target.starts_with("/") ? target.substr(1) : "xl/" + target;
      part.clear();
      if (!zip.read_file_entry(entry, part)) continue;
      const std::string_view xml(reinterpret_cast<const char*>(part.data()), part.size());
      if (xml.find("inlineStr") == std::string_view::npos) continue;
      InlineTextFinder finder;
      ParseXml(part, finder);
      out.emplace_back(name, std::move(finder.found));
    }
  } catch (const orcus::zip_error& e) {
    throw WorkbookFileError(std::string("文件已损坏（") + e.what() + "）");
  } catch (const orcus::parse_error& e) {
    throw WorkbookFileError(std::string("文件内容不是有效的 .xlsx 工作簿（") + e.what() + "）");
  }
  return out;
}

// An .xlsx text keeps a character XML cannot carry (a carriage return, a
// control character) as "_xHHHH_", its UTF-16 code unit in hex, and a
// literal "_x" that looks like one as "_x005F_x"; the parser leaves them,
// so they are turned back here. An unpaired surrogate becomes U+FFFD.
std::string DecodeXlsxText(std::string_view s) {
  auto unit_at = [&](size_t i) -> int {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
    int v = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
      const char c = s[k];
      const int d = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const int unit = unit_at(i);
    if (unit < 0) {
      out += s[i++];
      continue;
    }
    i += 7;
    char32_t c = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = unit_at(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      } else {
        c = text::kReplacementChar;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      c = text::kReplacementChar;
    }
    text::AppendUtf8(out, c);
  }
  return out;
}

// Decodes the texts of every cell, and checks them again as a cell is
// checked when it is set.
void DecodeXlsxEscapes(WorkbookValues& values) {
  for (SheetValues& sheet : values.sheets)
    for (size_t r = 0; r < sheet.rows.size(); ++r)
      for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
        CellValue& cell = sheet.rows[r][c];
        if (cell.number || cell.text.find("_x") == std::string::npos) continue;
        cell.text = DecodeXlsxText(cell.text);
        CheckCellValue(sheet.name, static_cast<long>(r), static_cast<long>(c), cell);
      }
}

template <class Filter>
class OrcusReader : public WorkbookFileReader {
 public:
  explicit OrcusReader(const char* format) : format_(format) {}
  WorkbookValues Read(const std::string& path, const ReadOptions& options) override {
    CheckZip(path, format_);
    Factory factory(options);
    try {
      Filter filter(&factory);
      filter.read_file(path);
    } catch (const WorkbookFileError&) {
      throw;
    } catch (const std::exception& e) {
      throw WorkbookFileError(std::string("文件内容不是有效的 ") + format_ + " 工作簿（" + e.what() + "）");
    }
    if constexpr (std::is_same_v<Filter, orcus::orcus_xlsx>)
      for (auto& [sheet, texts] : ReadInlineTexts(path, options.only_sheet))
        for (InlineText& t : texts) factory.Put(sheet, t.row, t.col, std::move(t.text));
    WorkbookValues values = factory.Take();
    if constexpr (std::is_same_v<Filter, orcus::orcus_xlsx>) DecodeXlsxEscapes(values);
    return values;
  }

 private:
  const char* format_;
};

}  // namespace

std::unique_ptr<WorkbookFileReader> MakeXlsxReader() {
  return std::make_unique<OrcusReader<orcus::orcus_xlsx>>(".xlsx");
}
std::unique_ptr<WorkbookFileReader> MakeOdsReader() {
  return std::make_unique<OrcusReader<orcus::orcus_ods>>(".ods");
}

}  // namespace sb::workbook
