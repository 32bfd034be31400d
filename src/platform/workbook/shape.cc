/*
 * Maps shape kinds to and from their names and keeps each shape's position and size; a shape is
 * shown only when it is visible and its group's panel shape, if found, is shown too.
 */
#include "platform/workbook/shape.h"

#include "platform/workbook/error.h"
#include "platform/workbook/worksheet.h"

namespace sb::workbook {

namespace {
// The order matches ShapeKind: entry i names the kind cast from i, and ParseShapeKind's bound of 5
// is this array's length.
constexpr const char* kShapeKinds[] = {"rectangle", "roundedRectangle", "picture", "group",
                                       "text"};
}

const char* ShapeKindName(ShapeKind kind) { return kShapeKinds[static_cast<int>(kind)]; }

ShapeKind ParseShapeKind(const std::string& name) {
  for (int i = 0; i < 5; ++i)
    if (name == kShapeKinds[i]) return static_cast<ShapeKind>(i);
  throw WorkbookError("unknown shape kind: " + name);
}

Shape::Shape(Worksheet* sheet, std::string name, ShapeKind kind)
    : sheet_(sheet), name_(std::move(name)), kind_(kind) {}

void Shape::SetName(std::string name) { name_ = std::move(name); }

void Shape::SetLeft(double v) { SetGeometry(v, top_, width_, height_); }
void Shape::SetTop(double v) { SetGeometry(left_, v, width_, height_); }
void Shape::SetWidth(double v) { SetGeometry(left_, top_, v, height_); }
void Shape::SetHeight(double v) { SetGeometry(left_, top_, width_, v); }

void Shape::SetGeometry(double left, double top, double width, double height) {
  // A call that changes nothing returns before the sheet's drawing check, so re-setting the same
  // values never throws.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  sheet_->CheckDrawing("move or resize shapes");
  if (width < 0 || height < 0) throw WorkbookError("negative shape size");
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

bool Shape::IsShown() const {
  if (!visible_) return false;
  if (group_.empty()) return true;
  Shape* panel = sheet_->FindShape(group_);
  // A panel that is missing or is this shape itself counts as shown, which stops a self-named
  // group from recursing forever.
  return !panel || panel == this || panel->IsShown();
}

void Shape::Delete() { sheet_->DeleteShape(*this); }

}  // namespace sb::workbook
