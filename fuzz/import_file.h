// The import readers fed a file of one format (the fuzz input written to a
// temporary file, as an upload is stored before it is read): a file either
// reads or is refused with a WorkbookFileError, never anything else; what
// it reads is UTF-8 text and finite numbers within the sheet limits; and a
// small result written back as .xlsx (the import's result copy) reads back
// the same.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/text/utf.h"
#include "platform/workbook/error.h"
#include "platform/workbook/workbook_file.h"
#include "tests/support/test_util.h"

namespace sb::fuzz {

// A folder of this process for the files, removed when the program ends
// normally (a replay of the corpus).
inline const std::filesystem::path& ScratchFolder() {
  static const testing::TempFolder folder("sb_fuzz_" + std::to_string(::getpid()));
  return folder.path();
}

inline void CheckValues(const workbook::WorkbookValues& values) {
  for (const workbook::SheetValues& sheet : values.sheets) {
    Check(text::IsValidUtf8(sheet.name), "a sheet name is UTF-8");
    Check(sheet.rows.size() <= static_cast<size_t>(workbook::kMaxFileRows), "rows within the limit");
    for (const workbook::ValueRow& row : sheet.rows) {
      Check(row.size() <= static_cast<size_t>(workbook::kMaxFileColumns), "columns within the limit");
      for (const workbook::CellValue& cell : row) {
        Check(text::IsValidUtf8(cell.text), "a cell text is UTF-8");
        Check(!text::HasControlCharacters(cell.text), "a cell text has no control characters");
        if (cell.number) Check(std::isfinite(*cell.number), "a cell number is finite");
      }
    }
  }
}

inline size_t CellCount(const workbook::WorkbookValues& values) {
  size_t n = 0;
  for (const auto& sheet : values.sheets)
    for (const auto& row : sheet.rows) n += row.size();
  return n;
}

// Texts as the result copy keeps them: numbers by their value.
inline bool SameValues(const workbook::WorkbookValues& a, const workbook::WorkbookValues& b) {
  if (a.sheets.size() != b.sheets.size()) return false;
  for (size_t s = 0; s < a.sheets.size(); ++s) {
    const auto& x = a.sheets[s];
    const auto& y = b.sheets[s];
    if (x.name != y.name) return false;
    for (size_t r = 0; r < std::max(x.rows.size(), y.rows.size()); ++r) {
      const workbook::ValueRow none;
      const auto& rx = r < x.rows.size() ? x.rows[r] : none;
      const auto& ry = r < y.rows.size() ? y.rows[r] : none;
      for (size_t c = 0; c < std::max(rx.size(), ry.size()); ++c) {
        const workbook::CellValue empty;
        const auto& cx = c < rx.size() ? rx[c] : empty;
        const auto& cy = c < ry.size() ? ry[c] : empty;
        if (cx.number != cy.number) return false;
        if (!cx.number && cx.text != cy.text) return false;
      }
    }
  }
  return true;
}

inline void FuzzImport(const uint8_t* data, size_t size, const std::string& extension) {
  const std::filesystem::path path = ScratchFolder() / ("upload." + extension);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(out.good(), "the input is written");
  }
  workbook::WorkbookValues values;
  try {
    values = workbook::ReaderFor(path.string())->Read(path.string());
  } catch (const workbook::WorkbookFileError&) {
    return;
  }
  CheckValues(values);
  if (values.sheets.empty() || CellCount(values) > 2000) return;

  const std::filesystem::path copy = ScratchFolder() / "result.xlsx";
  workbook::WriteWorkbookFile(copy.string(), values);
  const workbook::WorkbookValues back = workbook::ReadWorkbookFile(copy.string());
  Check(SameValues(values, back), "the result copy reads back the same");
}

}  // namespace sb::fuzz
