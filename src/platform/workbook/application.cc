/*
 * Keeps the application's open workbooks in opening order, the workbooks already closed, and a
 * pointer to the active one. WorkbookList is a light view holding only the Application pointer, so
 * every list made by Workbooks() sees the same vectors and the same name counter. A workbook
 * enters through AddEmptyWorkbook, directly or via Add, and leaves through WorkbookClosed, which
 * moves it to closed_ instead of destroying it, so references to it stay valid.
 */
#include "platform/workbook/application.h"

#include "platform/workbook/error.h"
#include "stockbook_version.h"

namespace sb::workbook {

Application::Application() : version_(STOCKBOOK_VERSION_TEXT) {}
Application::~Application() = default;

// added_ only grows, so a number is never reused after a close, and the loop skips names already
// taken: with a workbook named by the prefix and "1" loaded, the first Add yields the prefix and
// "2".
Workbook& Application::WorkbookList::Add() {
  std::string name;
  do {
    name = "工作簿" + std::to_string(++app_->added_);
  } while (Find(name));
  Workbook& book = app_->AddEmptyWorkbook(name);
  book.AddSheet("Sheet1", "Sheet1");
  // Set here because AddEmptyWorkbook activates only when nothing is active.
  app_->active_ = &book;
  return book;
}

int Application::WorkbookList::Count() const { return static_cast<int>(app_->open_.size()); }

Workbook& Application::WorkbookList::Item(int index) const {
  if (index < 1 || index > Count()) throw WorkbookError("workbook index out of range");
  return *app_->open_[index - 1];
}

Workbook& Application::WorkbookList::Item(std::string_view name) const {
  if (Workbook* b = Find(name)) return *b;
  throw WorkbookError("no open workbook named " + std::string(name));
}

Workbook* Application::WorkbookList::Find(std::string_view name) const {
  for (auto& b : app_->open_)
    if (b->Name() == name) return b.get();
  return nullptr;
}

Workbook& Application::AddEmptyWorkbook(std::string name) {
  open_.push_back(std::make_unique<Workbook>(this, std::move(name)));
  if (!active_) active_ = open_.back().get();
  return *open_.back();
}

Workbook& Application::ActiveWorkbook() {
  if (!active_) throw WorkbookError("no workbook is open");
  return *active_;
}

Worksheet& Application::ActiveSheet() { return ActiveWorkbook().ActiveSheet(); }

void Application::ShowPrintPreview(Worksheet& sheet) {
  if (preview_) preview_(sheet);
}

// The Workbook object survives in closed_; when it was active, the most recently opened remaining
// workbook takes over, or none.
void Application::WorkbookClosed(Workbook& book) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() != &book) continue;
    closed_.push_back(std::move(*it));
    open_.erase(it);
    break;
  }
  if (active_ == &book) active_ = open_.empty() ? nullptr : open_.back().get();
}

}  // namespace sb::workbook
