// .xlsx and .ods through liborcus: its parsers call an import factory of
// ours that keeps cell values only (no styles, no formulas beyond their last
// results).
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <cstdint>
#include <cstdio>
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
// and that no entry claims more packed bytes than the file has.
void CheckZip(const std::string& path, const char* format) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorkbookFileError("文件无法打开");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string not_zip = std::string("文件内容不是 ") + format + " 格式（不是 zip 压缩包）";
  if (bytes.size() < 22 || !bytes.starts_with("PK")) throw WorkbookFileError(not_zip);
  size_t end = std::string::npos;
  for (size_t i = bytes.size() - 22 + 1; i-- > 0 && bytes.size() - i <= 22 + 65535;)
    if (Le32(bytes, i) == 0x06054b50) {
      end = i;
      break;
    }
  if (end == std::string::npos) throw WorkbookFileError(not_zip);
  const size_t entries = Le16(bytes, end + 10);
  size_t at = Le32(bytes, end + 16);
  uint64_t total = 0;
  for (size_t n = 0; n < entries; ++n) {
    if (at + 46 > bytes.size() || Le32(bytes, at) != 0x02014b50)
      throw WorkbookFileError(std::string("文件已损坏（") + format + " 的目录不完整）");
    // A packed size beyond the file itself is damage the unpacker would
    // believe (and reserve memory for).
    if (Le32(bytes, at + 20) > bytes.size())
      throw WorkbookFileError(std::string("文件已损坏（") + format + " 的目录不完整）");
    const uint32_t size = Le32(bytes, at + 24);
    total += size == 0xFFFFFFFF ? kMaxUnpackedBytes + 1 : size;
    if (total > kMaxUnpackedBytes)
      throw WorkbookFileError("文件解压后超过 " + std::to_string(kMaxUnpackedBytes >> 20) + " MB");
    at += 46 + Le16(bytes, at + 28) + Le16(bytes, at + 30) + Le16(bytes, at + 32);
  }
}

// Texts kept inside the cells ("inline strings", as streaming writers save
// them) are passed over by the .xlsx parser; such a file is refused rather
// than read with its texts missing.
void CheckNoInlineStrings(const std::string& path) {
  try {
    orcus::zip_archive_stream_fd stream(path.c_str());
    orcus::zip_archive zip(&stream);
    zip.load();
    std::vector<unsigned char> part;
    for (size_t i = 0; i < zip.get_file_entry_count(); ++i) {
      const std::string_view name = zip.get_file_entry_name(i);
      if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) continue;
      part.clear();
      zip.read_file_entry(name, part);
      const std::string_view xml(reinterpret_cast<const char*>(part.data()), part.size());
      if (xml.find("t=\"inlineStr\"") != std::string_view::npos)
        throw WorkbookFileError(
            "文件中的文字保存为单元格内嵌文字，无法读取；请用电子表格软件打开后另存为 .xlsx 再导入");
    }
  } catch (const orcus::zip_error& e) {
    throw WorkbookFileError(std::string("文件已损坏（") + e.what() + "）");
  }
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
  WorkbookValues Read(const std::string& path) override {
    CheckZip(path, format_);
    if constexpr (std::is_same_v<Filter, orcus::orcus_xlsx>) CheckNoInlineStrings(path);
    Factory factory;
    try {
      Filter filter(&factory);
      filter.read_file(path);
    } catch (const WorkbookFileError&) {
      throw;
    } catch (const std::exception& e) {
      throw WorkbookFileError(std::string("文件内容不是有效的 ") + format_ + " 工作簿（" + e.what() + "）");
    }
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
