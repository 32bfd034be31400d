// The host workbook's macros: what the workbook does when it opens, when a
// sheet event arrives from the browser (a shape pressed, a key typed into a
// sheet control, a control changed, the selection moved) and when the user
// closes the window. StockbookMacros forwards them to the sheet classes of
// the library; tests plug in their own to see the events alone.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/config/settings.h"
#include "platform/workbook/application.h"
#include "platform/workbook/json.h"
#include "session/library.h"

namespace sb::text { class Clock; }
namespace sb::session { class LoginThrottle; }

namespace sb::host {

class BrowserUi;

class Macros {
 public:
  virtual ~Macros() = default;
  // The workbook has opened (before any event).
  virtual void Open() = 0;
  // A sheet event the workbook model has applied.
  virtual void Forward(const workbook::EventOutcome& event) = 0;
  // The window is about to close; true cancels the closing.
  virtual bool QueryClose() = 0;
  // The host's own log-out button.
  virtual void Logout() {}

  // --- What the browser may see and do ------------------------------------
  // Whether an operator is logged in; the host gives the browser a new
  // session id each time this changes.
  virtual bool LoggedIn() const { return false; }
  // The account code and operator name logged in, for the request log;
  // empty when nobody is.
  virtual std::pair<std::string, std::string> Operator() const { return {}; }
  // The sheet the browser is shown while `active` is the active sheet
  // (before a login, nothing but the login sheet).
  virtual std::string ShownSheet(const std::string& active) const { return active; }
  // Whether the sheet `sheet` may be brought forward for the user; tells
  // the user why not when someone is logged in.
  virtual bool Admit(const std::string& sheet) {
    (void)sheet;
    return true;
  }
};

// What a session gives its macros; alive as long as the macros.
struct MacrosEnv {
  BrowserUi& ui;
  workbook::Application& app;
  text::Clock& clock;
  const config::Settings& settings;
  session::LoginThrottle* login_throttle = nullptr;  // shared by the process's sessions
  std::function<std::string()> client_address;        // of the event in hand
  session::OwnPictureService own_pictures;             // none outside the server
  db::Opener* opener = nullptr;  // shared by the process's sessions; nullptr: the library's own
};

using MacrosFactory = std::function<std::unique_ptr<Macros>(MacrosEnv&)>;

// The stock-keeping workbook's macros: one library instance, the host's own
// instances of the sheet classes.
std::unique_ptr<Macros> StockbookMacros(MacrosEnv& env);

// The four enciphered connection texts handed to the login sheet's set-up:
// those of the settings, or for SQLite with an empty database name the
// default database file, enciphered.
struct ConnectionTexts {
  std::string server, name, login, password;
};
ConnectionTexts ConnectionTextsFor(const config::Settings& settings);

}  // namespace sb::host
