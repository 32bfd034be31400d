/*
 * Builds a workbook from a JSON layout. Each sheet entry is first expanded over its named
 * templates, with placeholders filled from the entry's own text fields. BuildSheet then applies
 * headers, widths, heights, row styles, cells, merges, borders, shapes, button rows, controls,
 * page setup and selection, in that order. Cell and shape styles may name entries of the layout's
 * style tables and chain through "base". LoadWorkbookLayout protects each sheet unless it opts
 * out, selects the starting sheet, and on failure closes the workbook it started, reporting the
 * sheet being built.
 */
#include "platform/workbook/layout.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/workbook/error.h"

namespace sb::workbook {

using nlohmann::json;

namespace {

// Recurses through array elements and object values; object keys are left as they are, and strings
// without '{' are skipped cheaply.
void Substitute(json& j, const std::map<std::string, std::string>& vars) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (s.find('{') == std::string::npos) return;
    for (const auto& [k, v] : vars) {
      const std::string key = "{" + k + "}";
      // The search resumes after the inserted value, so a value that holds its own placeholder is
      // not expanded again. With name="Stock", "{name}-{name}" becomes "Stock-Stock".
      for (size_t pos = s.find(key); pos != std::string::npos; pos = s.find(key, pos + v.size()))
        s.replace(pos, key.size(), v);
    }
    j = s;
  } else if (j.is_array() || j.is_object()) {
    for (auto& x : j) Substitute(x, vars);
  }
}

// The sheet's own entries laid over its templates, in the order listed.
json Expand(const json& entry, const json& layout) {
  // Templates are laid in the listed order and the entry last. Arrays are appended, objects are
  // merged one level deep, and anything else is replaced. Template shapes [A] plus entry shapes
  // [B] give [A,B], while a scalar in the entry overrides the template.
  json out = json::object();
  auto lay = [&](const json& part) {
    for (auto it = part.begin(); it != part.end(); ++it) {
      const std::string& key = it.key();
      if (key == "use") continue;
      if (it->is_array() && out.contains(key) && out[key].is_array()) {
        for (const auto& x : *it) out[key].push_back(x);
      } else if (it->is_object() && out.contains(key) && out[key].is_object()) {
        for (auto f = it->begin(); f != it->end(); ++f) out[key][f.key()] = f.value();
      } else {
        out[key] = *it;
      }
    }
  };
  // Every name in "use" must exist under "templates", or the layout fails.
  if (entry.contains("use")) {
    for (const auto& name : entry.at("use")) {
      const std::string n = name.get<std::string>();
      if (!layout.contains("templates") || !layout["templates"].contains(n))
        throw WorkbookError("unknown template " + n);
      lay(layout["templates"][n]);
    }
  }
  lay(entry);
  // Every text field of the sheet's own entry is a placeholder ("{name}",
  // "{codeName}", "{title}", ...) in its templates.
  std::map<std::string, std::string> vars = {
      {"title", entry.value("title", entry.at("name").get<std::string>())}};
  // The variables are the top-level strings of the entry only, not of its templates. "title" falls
  // back to "name" unless the entry sets it. Substitution then runs over the merged result, the
  // entry's own strings included.
  for (auto it = entry.begin(); it != entry.end(); ++it)
    if (it->is_string()) vars[it.key()] = it->get<std::string>();
  Substitute(out, vars);
  return out;
}

// A string that is not a colour throws a WorkbookError; a value that is not a string throws a JSON
// type error, which the loader also reports.
Rgb Color(const json& j) {
  auto c = ParseHexColor(j.get<std::string>());
  if (!c) throw WorkbookError("invalid colour " + j.get<std::string>());
  return *c;
}

HAlign Align(const std::string& s) {
  if (s == "left") return HAlign::kLeft;
  if (s == "center") return HAlign::kCenter;
  if (s == "right") return HAlign::kRight;
  if (s == "general") return HAlign::kGeneral;
  throw WorkbookError("invalid alignment " + s);
}

VAlign VerticalAlign(const std::string& s) {
  if (s == "top") return VAlign::kTop;
  if (s == "center") return VAlign::kCenter;
  if (s == "bottom") return VAlign::kBottom;
  throw WorkbookError("invalid vertical alignment " + s);
}

// A named style (from `table`) or an inline one; inline keys may also
// extend a named base given as "base".
json Resolve(const json& style, const json& table) {
  // A string is looked up in the table and resolved again, so names may point to names. Keys of
  // the object itself override those of its base: with h={bold:true,size:12}, {base:"h",size:14}
  // gives {bold:true,size:14}.
  if (style.is_string()) {
    const std::string n = style.get<std::string>();
    if (!table.contains(n)) throw WorkbookError("unknown style " + n);
    return Resolve(table[n], table);
  }
  if (!style.contains("base")) return style;
  json out = Resolve(style["base"], table);
  for (auto it = style.begin(); it != style.end(); ++it)
    if (it.key() != "base") out[it.key()] = it.value();
  return out;
}

// Optional fields stay unset when their key is absent. A size of 0 means "no size", the same rule
// StyleToJson follows when it writes "sz".
CellStyle ParseCellStyle(const json& j) {
  CellStyle s;
  if (j.contains("numberFormat")) s.number_format = j["numberFormat"].get<std::string>();
  s.bold = j.value("bold", false);
  s.font_size = j.value("size", 0.0);
  s.border = j.value("border", false);
  if (j.contains("align")) s.align = Align(j["align"].get<std::string>());
  if (j.contains("valign")) s.valign = VerticalAlign(j["valign"].get<std::string>());
  if (j.contains("fill")) s.fill = Color(j["fill"]);
  if (j.contains("color")) s.font_color = Color(j["color"]);
  s.wrap = j.value("wrap", false);
  return s;
}

// For fill and line, the word "none" hides the part; any other value must be a colour.
void StyleShape(Shape& s, const json& j) {
  if (j.contains("fill")) {
    if (j["fill"] == "none") s.SetFillVisible(false);
    else s.SetFillColor(Color(j["fill"]));
  }
  if (j.contains("transparency")) s.SetFillTransparency(j["transparency"].get<double>());
  if (j.contains("line")) {
    if (j["line"] == "none") s.SetLineVisible(false);
    else s.SetLineColor(Color(j["line"]));
  }
  if (j.contains("lineWeight")) s.SetLineWeight(j["lineWeight"].get<double>());
  if (j.contains("fontColor")) s.SetFontColor(Color(j["fontColor"]));
  if (j.contains("fontSize")) s.SetFontSize(j["fontSize"].get<double>());
  if (j.contains("bold")) s.SetBold(j["bold"].get<bool>());
  if (j.contains("align")) s.SetTextAlign(Align(j["align"].get<std::string>()));
  if (j.contains("valign")) s.SetTextVerticalAlign(VerticalAlign(j["valign"].get<std::string>()));
}

// The resolved named style forms the base, and the shape's own keys override it. The kind defaults
// to rectangle and the geometry to 72×24 at 0,0. "name" is required, and at() throws without it.
Shape& AddShape(Worksheet& sheet, const json& j, const json& styles) {
  json style = j.contains("style") ? Resolve(j["style"], styles) : json::object();
  for (auto it = j.begin(); it != j.end(); ++it) style[it.key()] = it.value();
  ShapeKind kind = ParseShapeKind(style.value("kind", std::string("rectangle")));
  Shape& s = sheet.AddShape(kind, style.at("name").get<std::string>(), style.value("left", 0.0),
                            style.value("top", 0.0), style.value("width", 72.0),
                            style.value("height", 24.0));
  StyleShape(s, style);
  if (style.contains("text")) s.SetText(style["text"].get<std::string>());
  if (style.contains("visible")) s.SetVisible(style["visible"].get<bool>());
  if (style.contains("onAction")) s.SetOnAction(style["onAction"].get<std::string>());
  if (style.contains("group")) s.SetGroup(style["group"].get<std::string>());
  if (style.contains("url")) s.SetPictureUrl(style["url"].get<std::string>());
  return s;
}

// The member `key` of `j`, or an empty object; never a copy.
const json& MemberOrEmpty(const json& j, const char* key) {
  // A function-local static, so the returned reference stays valid after the call and no temporary
  // is returned.
  static const json kEmpty = json::object();
  auto it = j.find(key);
  return it == j.end() ? kEmpty : *it;
}

// The names are either listed on the row, or taken from a named list under the layout's "sets"; a
// set that is missing throws.
const json& ButtonNames(const json& row, const json& layout) {
  if (!row.contains("set")) return row.at("names");
  const std::string set = row["set"].get<std::string>();
  const json& sets = MemberOrEmpty(layout, "sets");
  if (!sets.contains(set)) throw WorkbookError("unknown set " + set);
  return sets[set];
}

// The buttons are placed left to right. With left 10, width 48 and gap 4, they start at 10, 62 and
// 114. Per-name "widths" and "texts" override the row values, and the text defaults to the name.
void AddButtonRow(Worksheet& sheet, const json& row, const json& layout, const json& styles) {
  const json& names = ButtonNames(row, layout);
  const json& widths = MemberOrEmpty(row, "widths");
  const json& texts = MemberOrEmpty(row, "texts");
  double x = row.value("left", 0.0);
  const double gap = row.value("gap", 4.0);
  for (const auto& n : names) {
    const std::string name = n.get<std::string>();
    json shape = {{"name", name},
                  {"left", x},
                  {"top", row.value("top", 0.0)},
                  {"width", widths.value(name, row.value("width", 48.0))},
                  {"height", row.value("height", 22.0)},
                  {"text", texts.value(name, name)}};
    // The shared style, macro and group are copied to every button of the row.
    for (const char* key : {"style", "onAction", "group"})
      if (row.contains(key)) shape[key] = row[key];
    AddShape(sheet, shape, styles);
    // The width is read back from the shape JSON, so a width override for one button also moves
    // the buttons after it.
    x += shape["width"].get<double>() + gap;
  }
}

// The group is set before the value, so an option button that starts on clears the right group on
// its sheet. Items come before the text, so ListIndex can match the text at once.
void AddControl(Worksheet& sheet, const json& j) {
  SheetControl& c = sheet.AddControl(ParseControlKind(j.at("kind").get<std::string>()),
                                     j.at("name").get<std::string>());
  c.SetGeometry(j.value("left", 0.0), j.value("top", 0.0), j.value("width", 72.0),
                j.value("height", 18.0));
  if (j.contains("group")) c.SetGroupName(j["group"].get<std::string>());
  if (j.contains("passwordChar")) c.SetPasswordChar(j["passwordChar"].get<std::string>());
  if (j.contains("caption")) c.SetCaption(j["caption"].get<std::string>());
  if (j.contains("items"))
    for (const auto& i : j["items"]) c.AddItem(i.get<std::string>());
  if (j.contains("text")) c.SetText(j["text"].get<std::string>());
  if (j.contains("value")) c.SetValue(j["value"].get<bool>());
  if (j.contains("fontSize")) c.SetFontSize(j["fontSize"].get<double>());
  if (j.contains("bold")) c.SetBold(j["bold"].get<bool>());
  if (j.contains("color")) c.SetForeColor(Color(j["color"]));
  if (j.contains("back")) c.SetBackColor(Color(j["back"]));
  if (j.contains("align")) c.SetTextAlign(Align(j["align"].get<std::string>()));
  if (j.contains("visible")) c.SetVisible(j["visible"].get<bool>());
  if (j.contains("enabled")) c.SetEnabled(j["enabled"].get<bool>());
}

// Integers are checked before general numbers, so 5 stays an integer and 5.5 a real. Booleans,
// arrays and objects throw.
db::Value CellValue(const json& v) {
  if (v.is_number_integer()) return db::Value(v.get<long long>());
  if (v.is_number()) return db::Value(v.get<double>());
  if (v.is_string()) return db::Value(v.get<std::string>());
  if (v.is_null()) return db::Value();
  throw WorkbookError("a cell value is a number, a text or null");
}

// Width in characters that shows a header: CJK characters count double.
double HeaderWidth(const std::string& text) {
  // Counts UTF-8 lead bytes: each ASCII byte counts 1, each other lead byte 2, and continuation
  // bytes 0. "Qty" gives 3+3=6, and a two-character non-ASCII header gives 4+3=7, before the max
  // with the default width.
  double units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) units += 1;
    else if ((c & 0xC0) != 0x80) units += 2;
  }
  return std::max(Worksheet::kDefaultColumnWidth, units + 3);
}

void BuildSheet(Worksheet& sheet, const json& s, const json& layout) {
  const json& cell_styles = MemberOrEmpty(layout, "cellStyles");
  const json& shape_styles = MemberOrEmpty(layout, "styles");
  // The headers fill the header row, row 2 by default, from column 1. "columns" runs after it, so
  // an explicit width there overrides the width a header chose.
  if (s.contains("headers")) {
    const int row = s.value("headerRow", 2);
    int col = 1;
    for (const auto& h : s["headers"]) {
      const std::string text = h.get<std::string>();
      sheet.Cells(row, col).SetValue(db::Value(text));
      sheet.Columns(col).SetColumnWidth(HeaderWidth(text));
      ++col;
    }
  }
  if (s.contains("columns"))
    for (auto it = s["columns"].begin(); it != s["columns"].end(); ++it)
      sheet.Columns(it.key()).SetColumnWidth(it->get<double>());
  if (s.contains("rows"))
    for (auto it = s["rows"].begin(); it != s["rows"].end(); ++it) {
      std::string key = it.key();
      // A bare row number such as "5" becomes "5:5", the whole-row form that Rows takes.
      if (key.find(':') == std::string::npos) key += ":" + key;
      sheet.Rows(key).SetRowHeight(it->get<double>());
    }
  if (s.contains("rowStyles"))
    for (auto it = s["rowStyles"].begin(); it != s["rowStyles"].end(); ++it) {
      std::string key = it.key();
      if (key.find(':') == std::string::npos) key += ":" + key;
      sheet.Rows(key).SetStyle(ParseCellStyle(Resolve(*it, cell_styles)));
    }
  if (s.contains("cells"))
    for (const auto& c : s["cells"]) {
      // "at" may be a range. The style and the value then apply to the whole range, the style
      // first.
      Range r = sheet.Range(c.at("at").get<std::string>());
      if (c.contains("style")) r.SetStyle(ParseCellStyle(Resolve(c["style"], cell_styles)));
      if (c.contains("value")) r.SetValue(CellValue(c["value"]));
    }
  // Merges and borders come after the values, and shapes and controls after the cells.
  if (s.contains("merges"))
    for (const auto& m : s["merges"]) sheet.Range(m.get<std::string>()).Merge();
  if (s.contains("borders"))
    for (const auto& b : s["borders"]) sheet.Range(b.get<std::string>()).SetBorders(true);
  if (s.contains("shapes"))
    for (const auto& sh : s["shapes"]) AddShape(sheet, sh, shape_styles);
  if (s.contains("buttonRows"))
    for (const auto& row : s["buttonRows"]) AddButtonRow(sheet, row, layout, shape_styles);
  if (s.contains("controls"))
    for (const auto& c : s["controls"]) AddControl(sheet, c);
  if (s.contains("pageSetup")) {
    const json& p = s["pageSetup"];
    PageSetup& ps = sheet.GetPageSetup();
    // A boolean, such as false, clears the option; a number sets it; an absent key keeps the
    // current value.
    auto opt = [&](const char* key, std::optional<int>& out) {
      if (!p.contains(key)) return;
      if (p[key].is_boolean()) out.reset();
      else out = p[key].get<int>();
    };
    // Any orientation other than "landscape" gives portrait.
    if (p.contains("orientation"))
      ps.orientation = p["orientation"] == "landscape" ? PageSetup::Orientation::kLandscape
                                                       : PageSetup::Orientation::kPortrait;
    if (p.contains("paper")) ps.paper = p["paper"].get<std::string>();
    if (p.contains("printArea")) ps.print_area = p["printArea"].get<std::string>();
    opt("zoom", ps.zoom);
    opt("fitToPagesWide", ps.fit_to_pages_wide);
    opt("fitToPagesTall", ps.fit_to_pages_tall);
    if (p.contains("margins")) {
      const json& m = p["margins"];
      ps.left_margin = m.value("left", ps.left_margin);
      ps.right_margin = m.value("right", ps.right_margin);
      ps.top_margin = m.value("top", ps.top_margin);
      ps.bottom_margin = m.value("bottom", ps.bottom_margin);
    }
    ps.center_horizontally = p.value("centerHorizontally", ps.center_horizontally);
  }
  if (s.contains("select")) sheet.SetSelection(ParseAddress(s["select"].get<std::string>()));
}

}  // namespace

Workbook& LoadWorkbookLayout(Application& app, const json& layout,
                             std::string_view protection_code) {
  // "at" names the part being built, as context for the error message.
  std::string at = "workbook";
  Workbook* built = nullptr;
  // A layout that fails leaves no half-built workbook open.
  auto discard = [&] {
    if (built) built->Close(false);
  };
  try {
    // The new book becomes active only if no workbook was active before.
    Workbook& book = app.AddEmptyWorkbook(layout.value("name", std::string("workbook")));
    built = &book;
    for (const auto& entry : layout.at("sheets")) {
      // Set from the raw entry before expanding, so errors inside templates name the sheet too.
      at = "sheet " + entry.at("name").get<std::string>();
      json s = Expand(entry, layout);
      Worksheet& sheet =
          book.AddSheet(s.at("name").get<std::string>(), s.value("codeName", std::string()));
      BuildSheet(sheet, s, layout);
      // A sheet is protected unless it sets "protect" to false, using the given code and the
      // options from ListSheetProtection.
      if (s.value("protect", true)) sheet.Protect(protection_code, ListSheetProtection());
    }
    at = "workbook";
    // The sheet named by "activeSheet" is selected, or else the first sheet; a book with no sheets
    // selects nothing.
    if (layout.contains("activeSheet"))
      book.Sheets(layout["activeSheet"].get<std::string>()).Select();
    else if (book.SheetCount() > 0)
      book.Sheets(1).Select();
    return book;
  } catch (const json::exception& x) {
    discard();
    throw WorkbookError("layout, " + at + ": " + x.what());
  } catch (const WorkbookError& x) {
    discard();
    throw WorkbookError("layout, " + at + ": " + x.what());
  }
}

Workbook& LoadWorkbookFile(Application& app, const std::string& path,
                           std::string_view protection_code) {
  std::ifstream in(path);
  // A parse failure is reported with the path, and no workbook has been added at that point.
  if (!in) throw WorkbookError("cannot read the layout file " + path);
  json layout;
  try {
    layout = json::parse(in);
  } catch (const json::exception& x) {
    throw WorkbookError("layout file " + path + ": " + x.what());
  }
  return LoadWorkbookLayout(app, layout, protection_code);
}

}  // namespace sb::workbook
