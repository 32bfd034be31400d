// A drawing shape on a sheet: a button-like rectangle that runs a macro
// when pressed, a translucent highlight, a group panel that shows or hides
// the shapes placed in it, or a linked picture. Moving or resizing a shape,
// like adding or deleting one, is refused while the sheet's drawing objects
// are protected; colours, text, visibility and macros may change any time.
#pragma once

#include <string>

#include "platform/workbook/style.h"

namespace sb::workbook {

class Worksheet;

enum class ShapeKind { kRectangle, kRoundedRectangle, kPicture, kGroup, kText };

const char* ShapeKindName(ShapeKind kind);
// Inverse of ShapeKindName; throws WorkbookError for an unknown name.
ShapeKind ParseShapeKind(const std::string& name);

class Shape {
 public:
  Shape(Worksheet* sheet, std::string name, ShapeKind kind);

  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  ShapeKind Kind() const { return kind_; }
  Worksheet& Parent() const { return *sheet_; }

  double Left() const { return left_; }
  double Top() const { return top_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void SetLeft(double v);
  void SetTop(double v);
  void SetWidth(double v);
  void SetHeight(double v);
  // All four at once (one protection check).
  void SetGeometry(double left, double top, double width, double height);

  Rgb FillColor() const { return fill_; }
  void SetFillColor(Rgb c) { fill_ = c; }
  bool FillVisible() const { return fill_visible_; }
  void SetFillVisible(bool v) { fill_visible_ = v; }
  // 0 opaque .. 1 fully transparent.
  double FillTransparency() const { return transparency_; }
  void SetFillTransparency(double t) { transparency_ = t; }

  bool LineVisible() const { return line_visible_; }
  void SetLineVisible(bool v) { line_visible_ = v; }
  Rgb LineColor() const { return line_color_; }
  void SetLineColor(Rgb c) { line_color_ = c; }
  double LineWeight() const { return line_weight_; }
  void SetLineWeight(double w) { line_weight_ = w; }

  const std::string& Text() const { return text_; }
  void SetText(std::string t) { text_ = std::move(t); }
  Rgb FontColor() const { return font_color_; }
  void SetFontColor(Rgb c) { font_color_ = c; }
  double FontSize() const { return font_size_; }
  void SetFontSize(double s) { font_size_ = s; }
  bool Bold() const { return bold_; }
  void SetBold(bool b) { bold_ = b; }
  // Where the text sits. kGeneral is the kind's own placement: text boxes
  // start at the left, every other kind centres its text.
  HAlign TextAlign() const { return align_; }
  void SetTextAlign(HAlign a) { align_ = a; }
  VAlign TextVerticalAlign() const { return valign_; }
  void SetTextVerticalAlign(VAlign a) { valign_ = a; }

  // Own visibility. A shape placed in a group panel shows only while the
  // panel shows too: see IsShown.
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool IsShown() const;

  // The macro run when the shape is pressed ("Sheet5.An"); empty for none.
  const std::string& OnAction() const { return on_action_; }
  void SetOnAction(std::string m) { on_action_ = std::move(m); }

  // Name of the group panel the shape is placed in; empty for none.
  const std::string& Group() const { return group_; }
  void SetGroup(std::string g) { group_ = std::move(g); }

  // Pictures: the address the picture is linked to.
  const std::string& PictureUrl() const { return url_; }
  void SetPictureUrl(std::string u) { url_ = std::move(u); }
  // Target of a hyperlink anchored on the shape; empty for none.
  const std::string& Hyperlink() const { return hyperlink_; }
  void SetHyperlink(std::string h) { hyperlink_ = std::move(h); }

  // Deletes the shape from its sheet; the object is gone afterwards.
  void Delete();

 private:
  Worksheet* sheet_;
  std::string name_;
  ShapeKind kind_;
  double left_ = 0, top_ = 0, width_ = 72, height_ = 24;
  Rgb fill_ = RGB(255, 255, 255);
  bool fill_visible_ = true;
  double transparency_ = 0;
  bool line_visible_ = true;
  Rgb line_color_ = RGB(160, 170, 180);
  double line_weight_ = 0.75;
  std::string text_;
  Rgb font_color_ = RGB(0, 0, 0);
  double font_size_ = 11;
  bool bold_ = false;
  HAlign align_ = HAlign::kGeneral;
  VAlign valign_ = VAlign::kCenter;
  bool visible_ = true;
  std::string on_action_;
  std::string group_;
  std::string url_;
  std::string hyperlink_;
};

}  // namespace sb::workbook
