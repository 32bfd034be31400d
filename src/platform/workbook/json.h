// The workbook model as JSON for the browser renderer, and the events the
// renderer sends back (control input, key presses, selection, clicks on
// shapes), addressed by name.
//
// Sheet JSON is compact: cells are [row, col, text] with an optional style
// index and a number mark ([row, col, text, style, 1]); styles, row heights
// and column widths are listed once; the text of a masked text box is never
// sent, only its length.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "platform/workbook/application.h"

namespace sb::workbook {

nlohmann::json ShapeToJson(const Shape& shape);
nlohmann::json ControlToJson(const SheetControl& control);
nlohmann::json SheetToJson(const Worksheet& sheet);
// The application: version, window, screen updating, open workbooks, the
// active workbook's sheet list and the active sheet in full.
nlohmann::json ApplicationToJson(Application& app);

// What an event asks the host to do next.
struct EventOutcome {
  enum class Kind {
    kNone,            // nothing to forward
    kControlChanged,  // a control's value changed (name)
    kKey,             // a key typed into a control (name, key)
    kSelection,       // the selection moved (row, column): forward row to FK
    kShapeClick,      // a shape was pressed: run macro with name
    kControlClick,    // a command button was pressed (name)
    kSheetActivated,  // a sheet tab was chosen (sheet)
  };
  Kind kind = Kind::kNone;
  std::string sheet;
  std::string name;
  std::string macro;
  int row = 0;
  int column = 0;
  int key = 0;
};

// Applies one renderer event to the model. Events:
//   {"type":"control","sheet":S,"name":N,"text":T}   text and combo boxes
//   {"type":"control","sheet":S,"name":N,"value":B}  check and option boxes
//   {"type":"key","sheet":S,"name":N,"key":13}
//   {"type":"select","sheet":S,"address":"B5"}       or "row"/"column"
//   {"type":"click","sheet":S,"shape":N}             or "control":N
//   {"type":"activate","sheet":S}                    a sheet tab
//   {"type":"window","width":W,"height":H}
// "sheet" defaults to the active sheet. A click on a hidden shape or an
// input into a hidden or disabled control does nothing. Malformed events
// and unknown names throw WorkbookError.
EventOutcome ApplyEvent(Application& app, const nlohmann::json& event);

}  // namespace sb::workbook
