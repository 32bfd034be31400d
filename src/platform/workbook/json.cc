/*
 * Turns the model into the compact JSON the renderer reads, and applies the events it sends back.
 * SheetToJson assembles styles, row and column runs, cells, merges, links, shapes, controls and
 * page setup through the helpers below. ApplicationToJson wraps that with the window, the workbook
 * list and the active selection. ApplyEvent finds the target sheet, changes the model for control
 * and selection events, and reports through EventOutcome what the host does next. Any JSON access
 * error becomes a WorkbookError.
 */
#include "platform/workbook/json.h"

#include <cmath>

#include "platform/text/utf.h"

#include "platform/workbook/error.h"

namespace sb::workbook {

using nlohmann::json;

namespace {

// Points rounded to hundredths, so that the JSON stays short.
double Pt(double v) { return std::round(v * 100) / 100; }

// kGeneral, and any value not listed, maps to "general".
const char* AlignName(HAlign a) {
  switch (a) {
    case HAlign::kLeft: return "left";
    case HAlign::kCenter: return "center";
    case HAlign::kRight: return "right";
    default: return "general";
  }
}

// Only fields that differ from the defaults are written, so an all-default style is {}. Vertical
// centre writes no "va", and "sz" appears only for a positive size.
json StyleToJson(const CellStyle& s) {
  json j = json::object();
  if (!s.number_format.empty()) j["nf"] = s.number_format;
  if (s.bold) j["b"] = 1;
  if (s.font_size > 0) j["sz"] = s.font_size;
  if (s.border) j["bd"] = 1;
  if (s.align != HAlign::kGeneral) j["al"] = AlignName(s.align);
  if (s.valign == VAlign::kTop) j["va"] = "top";
  if (s.valign == VAlign::kBottom) j["va"] = "bottom";
  if (s.fill) j["fill"] = HexColor(*s.fill);
  if (s.font_color) j["color"] = HexColor(*s.font_color);
  if (s.wrap) j["wrap"] = 1;
  return j;
}

// [[first, last, value], ...] for runs of consecutive keys with one value.
template <typename Map, typename F>
json Runs(const Map& m, F value) {
  // Keys arrive in the map's ascending order. For example, heights {3:20, 4:20, 5:20, 7:20, 8:30}
  // give [[3,5,20],[7,7,20],[8,8,30]].
  json out = json::array();
  bool open = false;
  int first = 0, last = 0;
  double v = 0;
  for (const auto& [k, x] : m) {
    double y = value(x);
    // A run grows only when the key follows the previous one directly and the value is equal; a
    // gap or a new value starts a new run.
    if (open && k == last + 1 && y == v) {
      last = k;
      continue;
    }
    if (open) out.push_back({first, last, v});
    open = true;
    first = last = k;
    v = y;
  }
  // Flushes the run still open after the loop; an empty map gives [].
  if (open) out.push_back({first, last, v});
  return out;
}

using text::Utf8Length;

// A named sheet is looked up in the active workbook; otherwise the active sheet is used. With no
// workbook open, ActiveWorkbook throws.
Worksheet& EventSheet(Application& app, const json& e) {
  if (e.contains("sheet")) return app.ActiveWorkbook().Sheets(e.at("sheet").get<std::string>());
  return app.ActiveSheet();
}

}  // namespace

// Null "fill" and "line" tell the renderer that there is none. Pictures carry no fill key at all,
// and transparency is written only when above zero.
json ShapeToJson(const Shape& s) {
  json j = {{"name", s.Name()},
            {"kind", ShapeKindName(s.Kind())},
            {"left", Pt(s.Left())},
            {"top", Pt(s.Top())},
            {"width", Pt(s.Width())},
            {"height", Pt(s.Height())},
            {"visible", s.IsShown()}};
  if (s.Kind() != ShapeKind::kPicture) {
    j["fill"] = s.FillVisible() ? json(HexColor(s.FillColor())) : json(nullptr);
    if (s.FillTransparency() > 0) j["transparency"] = s.FillTransparency();
  }
  if (s.LineVisible()) {
    j["line"] = HexColor(s.LineColor());
    j["lineWeight"] = s.LineWeight();
  } else {
    j["line"] = nullptr;
  }
  // Font and alignment are sent only together with text.
  if (!s.Text().empty()) {
    j["text"] = s.Text();
    j["font"] = {{"color", HexColor(s.FontColor())}, {"size", s.FontSize()}, {"bold", s.Bold()}};
    if (s.TextAlign() != HAlign::kGeneral) j["align"] = AlignName(s.TextAlign());
    if (s.TextVerticalAlign() == VAlign::kTop) j["valign"] = "top";
    if (s.TextVerticalAlign() == VAlign::kBottom) j["valign"] = "bottom";
  }
  if (!s.Group().empty()) j["group"] = s.Group();
  if (!s.OnAction().empty()) j["onAction"] = s.OnAction();
  if (!s.PictureUrl().empty()) j["url"] = s.PictureUrl();
  if (!s.Hyperlink().empty()) j["link"] = s.Hyperlink();
  return j;
}

// The colour is always written. "align" is left out only for left alignment, the control default,
// unlike shapes, where general is the default.
json ControlToJson(const SheetControl& c) {
  json j = {{"name", c.Name()},
            {"kind", ControlKindName(c.Kind())},
            {"left", Pt(c.Left())},
            {"top", Pt(c.Top())},
            {"width", Pt(c.Width())},
            {"height", Pt(c.Height())},
            {"visible", c.Visible()},
            {"enabled", c.Enabled()},
            {"fontSize", c.FontSize()}};
  if (c.Bold()) j["bold"] = true;
  j["color"] = HexColor(c.ForeColor());
  if (c.BackColor()) j["back"] = HexColor(*c.BackColor());
  if (c.TextAlign() != HAlign::kLeft) j["align"] = AlignName(c.TextAlign());
  switch (c.Kind()) {
    case ControlKind::kTextBox:
      // For a masked box, the text stays out of the JSON; only the masking character and the
      // Utf8Length count of the text are sent.
      if (!c.PasswordChar().empty()) {
        j["passwordChar"] = c.PasswordChar();
        j["length"] = Utf8Length(c.Text());
      } else {
        j["text"] = c.Text();
      }
      break;
    case ControlKind::kComboBox:
      j["text"] = c.Text();
      j["items"] = c.Items();
      break;
    case ControlKind::kCheckBox:
    case ControlKind::kOptionButton:
      j["caption"] = c.Caption();
      j["value"] = c.Value();
      if (c.Kind() == ControlKind::kOptionButton && !c.GroupName().empty())
        j["group"] = c.GroupName();
      break;
    default: j["caption"] = c.Caption();
  }
  return j;
}

json SheetToJson(const Worksheet& sheet) {
  json j = {{"name", sheet.Name()},
            {"codeName", sheet.CodeName()},
            {"protected", sheet.IsProtected()},
            {"filterMode", sheet.FilterMode()},
            {"defaultRowHeight", Worksheet::kDefaultRowHeight},
            {"defaultColumnWidth", Pt(ColumnWidthToPoints(Worksheet::kDefaultColumnWidth))}};
  if (sheet.IsProtected()) {
    const auto& o = sheet.Protection();
    j["protection"] = {{"contents", o.contents},
                       {"drawingObjects", o.drawing_objects},
                       {"scenarios", o.scenarios},
                       {"allowFiltering", o.allow_filtering},
                       {"allowFormattingRows", o.allow_formatting_rows},
                       {"allowFormattingColumns", o.allow_formatting_columns}};
  }
  // Row heights are already in points. Column widths are turned into rounded points before the
  // runs are built, so the runs merge on the values the renderer receives.
  j["rows"] = Runs(sheet.CustomRowHeights(), [](double h) { return h; });
  j["cols"] = Runs(sheet.CustomColumnWidths(), [](double w) { return Pt(ColumnWidthToPoints(w)); });

  json styles = json::array();
  for (const auto& s : sheet.Styles()) styles.push_back(StyleToJson(s));
  j["styles"] = std::move(styles);
  // The style indexes are converted to double because Runs keeps double values.
  j["rowStyles"] = Runs(sheet.RowStyleIndexes(), [](uint32_t s) { return static_cast<double>(s); });

  json cells = json::array();
  // The style slot is written whenever the number mark is, so the mark always sits at index 4. A
  // number in style 0 gives [r,c,"12",0,1]; a text cell in style 0 gives [r,c,"abc"].
  sheet.ForEachCell([&](int r, int c, const db::Value& v, const CellStyle&) {
    uint32_t style = sheet.CellStyleIndex(r, c);
    bool number = v.kind() == db::Value::Kind::kInteger || v.kind() == db::Value::Kind::kReal;
    json cell = {r, c, sheet.CellText(r, c)};
    if (style != 0 || number) cell.push_back(style);
    if (number) cell.push_back(1);
    cells.push_back(std::move(cell));
  });
  j["cells"] = std::move(cells);

  json merges = json::array();
  for (const auto& m : sheet.MergedAreas()) merges.push_back(FormatAddress(m));
  j["merges"] = std::move(merges);
  json links = json::array();
  for (const auto& [rc, url] : sheet.CellLinks()) links.push_back({rc.first, rc.second, url});
  j["links"] = std::move(links);

  json shapes = json::array();
  for (const auto& s : sheet.AllShapes()) shapes.push_back(ShapeToJson(*s));
  j["shapes"] = std::move(shapes);
  json controls = json::array();
  for (const auto& c : sheet.AllControls()) controls.push_back(ControlToJson(*c));
  j["controls"] = std::move(controls);

  const PageSetup& p = sheet.GetPageSetup();
  // An unset zoom or fit value is written as false, the same form that BuildSheet reads back as
  // "unset".
  j["pageSetup"] = {
      {"printArea", p.print_area},
      {"orientation", p.orientation == PageSetup::Orientation::kLandscape ? "landscape" : "portrait"},
      {"paper", p.paper},
      {"zoom", p.zoom ? json(*p.zoom) : json(false)},
      {"fitToPagesWide", p.fit_to_pages_wide ? json(*p.fit_to_pages_wide) : json(false)},
      {"fitToPagesTall", p.fit_to_pages_tall ? json(*p.fit_to_pages_tall) : json(false)},
      {"margins", {Pt(p.left_margin), Pt(p.right_margin), Pt(p.top_margin), Pt(p.bottom_margin)}}};
  return j;
}

// Each workbook is listed, but sheets are described only for the active one.
json ApplicationToJson(Application& app) {
  json j = {{"version", app.Version()},
            {"screenUpdating", app.ScreenUpdating()},
            {"window",
             {{"displayWorkbookTabs", app.ActiveWindow().display_workbook_tabs},
              {"width", app.ActiveWindow().width},
              {"height", app.ActiveWindow().height}}}};
  json books = json::array();
  auto list = app.Workbooks();
  for (int i = 1; i <= list.Count(); ++i) books.push_back(list.Item(i).Name());
  j["workbooks"] = std::move(books);
  Workbook* active = app.FindActiveWorkbook();
  // A workbook made by AddEmptyWorkbook can have no sheets. It is reported as null before
  // ActiveSheet is reached, and the "sheets" and "activeSheet" keys are then left out.
  if (!active || active->SheetCount() == 0) {
    j["activeWorkbook"] = nullptr;
    return j;
  }
  j["activeWorkbook"] = active->Name();
  json sheets = json::array();
  for (const auto& s : active->AllSheets())
    sheets.push_back({{"name", s->Name()}, {"codeName", s->CodeName()}});
  j["sheets"] = std::move(sheets);
  Worksheet& sheet = active->ActiveSheet();
  j["activeSheet"] = SheetToJson(sheet);
  // The selection is added into the sheet object after SheetToJson has built it.
  j["activeSheet"]["selection"] = sheet.Selection().Address();
  return j;
}

EventOutcome ApplyEvent(Application& app, const json& e) {
  try {
    EventOutcome out;
    const std::string type = e.at("type").get<std::string>();
    // Window events are handled before any sheet lookup, so they work even with no workbook open.
    if (type == "window") {
      if (e.contains("width")) app.ActiveWindow().width = e.at("width").get<double>();
      if (e.contains("height")) app.ActiveWindow().height = e.at("height").get<double>();
      return out;
    }
    Worksheet& sheet = EventSheet(app, e);
    out.sheet = sheet.Name();
    if (type == "activate") {
      sheet.Select();
      out.kind = EventOutcome::Kind::kSheetActivated;
      return out;
    }
    if (type == "control" || type == "key") {
      SheetControl& c = sheet.Controls(e.at("name").get<std::string>());
      out.name = c.Name();
      // The control is looked up first, so an unknown name still throws. Input to a hidden or
      // disabled control returns an empty outcome without the sheet name.
      if (!c.Visible() || !c.Enabled()) return EventOutcome{};
      // Key events only pass the key on; the control is not changed.
      if (type == "key") {
        out.kind = EventOutcome::Kind::kKey;
        out.key = e.at("key").get<int>();
        return out;
      }
      switch (c.Kind()) {
        case ControlKind::kTextBox:
        case ControlKind::kComboBox: c.SetText(e.at("text").get<std::string>()); break;
        case ControlKind::kCheckBox:
        case ControlKind::kOptionButton: c.SetValue(e.at("value").get<bool>()); break;
        // Labels and command buttons accept no value, so the event is refused.
        default: throw WorkbookError("the control " + c.Name() + " takes no input");
      }
      out.kind = EventOutcome::Kind::kControlChanged;
      return out;
    }
    if (type == "select") {
      // With no address, "row" is required and "column" defaults to 1, giving a single cell. The
      // reported row and column are first_row and first_col of the resulting area.
      Area a = e.contains("address")
                   ? ParseAddress(e.at("address").get<std::string>())
                   : sheet.Cells(e.at("row").get<int>(), e.value("column", 1)).area();
      sheet.RangeOf(a).Select();
      out.kind = EventOutcome::Kind::kSelection;
      out.row = a.first_row;
      out.column = a.first_col;
      return out;
    }
    if (type == "click") {
      // The control's kind is not checked, so any visible and enabled control reports a click.
      if (e.contains("control")) {
        SheetControl& c = sheet.Controls(e.at("control").get<std::string>());
        if (!c.Visible() || !c.Enabled()) return EventOutcome{};
        out.kind = EventOutcome::Kind::kControlClick;
        out.name = c.Name();
        return out;
      }
      Shape& s = sheet.Shapes(e.at("shape").get<std::string>());
      if (!s.IsShown()) return EventOutcome{};
      out.kind = EventOutcome::Kind::kShapeClick;
      out.name = s.Name();
      // The macro is OnAction as it stands; when no macro is assigned this is an empty string.
      out.macro = s.OnAction();
      return out;
    }
    throw WorkbookError("unknown event type: " + type);
  } catch (const json::exception& x) {
    throw WorkbookError(std::string("malformed event: ") + x.what());
  }
}

}  // namespace sb::workbook
