// The spreadsheet host application of the model: its open workbooks, the
// active workbook and sheet, the active window (sheet tabs shown or not,
// size), screen updating, version text and the print-preview hook that the
// host (or a test) observes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/workbook.h"

namespace sb::workbook {

struct Window {
  bool display_workbook_tabs = true;
  double width = 1024 * 0.75;   // points
  double height = 640 * 0.75;
};

class Application {
 public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // The host's Workbooks collection.
  class WorkbookList {
   public:
    explicit WorkbookList(Application* app) : app_(app) {}
    // A new workbook with one empty sheet "Sheet1", made active.
    Workbook& Add();
    int Count() const;
    // By position (1-based) or name; throw WorkbookError when missing.
    Workbook& Item(int index) const;
    Workbook& Item(std::string_view name) const;
    Workbook* Find(std::string_view name) const;

   private:
    Application* app_;
  };
  WorkbookList Workbooks() { return WorkbookList(this); }

  // Adds an empty workbook (no sheets) under a name; the layout loader
  // fills it. Becomes active when no workbook is.
  Workbook& AddEmptyWorkbook(std::string name);

  // Throw WorkbookError when there is none.
  Workbook& ActiveWorkbook();
  Worksheet& ActiveSheet();
  Workbook* FindActiveWorkbook() { return active_; }
  void SetActiveWorkbook(Workbook* book) { active_ = book; }

  Window& ActiveWindow() { return window_; }
  bool ScreenUpdating() const { return screen_updating_; }
  void SetScreenUpdating(bool on) { screen_updating_ = on; }

  const std::string& Version() const { return version_; }
  void SetVersion(std::string v) { version_ = std::move(v); }

  // Called by Worksheet::PrintPreview.
  void SetPrintPreviewHook(std::function<void(Worksheet&)> hook) { preview_ = std::move(hook); }
  void ShowPrintPreview(Worksheet& sheet);

  // Called by Workbook::Close.
  void WorkbookClosed(Workbook& book);

 private:
  std::vector<std::unique_ptr<Workbook>> open_;
  std::vector<std::unique_ptr<Workbook>> closed_;
  Workbook* active_ = nullptr;
  Window window_;
  bool screen_updating_ = true;
  std::string version_;
  std::function<void(Worksheet&)> preview_;
  int added_ = 0;
};

}  // namespace sb::workbook
