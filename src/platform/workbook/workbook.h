// A workbook of the model: its sheets by name, by position and by code name
// ("Sheet5"), the active sheet, SaveAs to a real .xlsx file, and Close
// without saving (observed by the host through a hook).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/worksheet.h"

namespace sb::workbook {

class Application;

class Workbook {
 public:
  Workbook(Application* app, std::string name);
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  Application& Parent() const { return *app_; }
  const std::string& Name() const { return name_; }
  // Path of the last SaveAs; empty before.
  const std::string& FullName() const { return full_name_; }

  // Sheets(name) and Sheets(index, 1-based) throw WorkbookError when the
  // sheet does not exist; FindSheet returns null instead.
  Worksheet& Sheets(std::string_view name);
  Worksheet& Sheets(int index);
  Worksheet* FindSheet(std::string_view name);
  Worksheet& SheetByCodeName(std::string_view code_name);
  Worksheet* FindSheetByCodeName(std::string_view code_name);
  int SheetCount() const { return static_cast<int>(sheets_.size()); }
  const std::vector<std::unique_ptr<Worksheet>>& AllSheets() const { return sheets_; }

  // Adds a sheet at the end. The code name defaults to "Sheet" + the
  // number of sheets. Names follow the host's rules: 1 to 31 characters,
  // none of : \ / ? * [ ], unique regardless of ASCII case.
  Worksheet& AddSheet(std::string name, std::string code_name = "");
  // Throws WorkbookError when `name` cannot name a sheet of this workbook
  // (`except` is the sheet being renamed, if any).
  void CheckSheetName(const std::string& name, const Worksheet* except) const;

  // The active sheet; the first sheet until another is selected. Throws
  // when the workbook has no sheet.
  Worksheet& ActiveSheet();
  void SetActiveSheet(Worksheet* sheet);

  // Writes the workbook as an .xlsx file (rows written in order, constant
  // memory). Throws WorkbookError when the file cannot be written.
  void SaveAs(const std::string& path);

  // Closes the workbook without saving. The close hook runs, the
  // application forgets the workbook and the sheets drop their contents;
  // the object itself stays valid (closed).
  void Close(bool save_changes = false);
  bool IsClosed() const { return closed_; }
  void SetCloseHook(std::function<void(Workbook&)> hook) { close_hook_ = std::move(hook); }

 private:
  Application* app_;
  std::string name_;
  std::string full_name_;
  std::vector<std::unique_ptr<Worksheet>> sheets_;
  Worksheet* active_ = nullptr;
  bool closed_ = false;
  std::function<void(Workbook&)> close_hook_;
};

}  // namespace sb::workbook
