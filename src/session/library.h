// One loaded instance of the stock-keeping library: everything that the
// system keeps "module-wide" lives here and nowhere else — the session
// values, the shared connection and result set, the one instance of each
// dialog and sheet class, the user interface, the clock and the settings.
// Several instances live side by side in one process (one per browser
// session of the host); none touches another's state.
//
// Error model (see docs/architecture.md):
//  - OperationStopped ends the current host call quietly: the timeout rule
//    and an unreachable database throw it, every public entry point of a
//    sheet class catches it through Entry(), so nothing more of the
//    operation runs and the host sees a normal return.
//  - Steps of an "every error is ignored" sequence are each wrapped in
//    Try(), which swallows any other exception, notes it in the log with
//    the step's place, and reports success.
//  - Anything else (a failing statement where no Try() wraps it) leaves the
//    entry point and reaches the host, which shows it as a run-time error.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/config/settings.h"
#include "platform/db/connection.h"
#include "platform/db/kept_connection.h"
#include "platform/db/opener.h"
#include "session/accounts.h"
#include "session/login_throttle.h"

namespace sb::workbook { class Application; class Workbook; }
namespace sb::forms { class Ui; }
namespace sb::text { class Clock; }

namespace sb::session {

// The place of a call in the source: std::source_location where the
// standard library has it, else the compiler's built-ins (clang 14 with
// libstdc++ 12, the fuzz build's compiler, lacks the former).
#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
struct SourcePlace {
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE(),
                                       const char* function = __builtin_FUNCTION()) {
    return SourcePlace{file, line, function};
  }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line() const { return at_line; }
  constexpr const char* function_name() const { return function; }
  const char* file;
  unsigned at_line;
  const char* function;
};
#endif

class Heartbeat;

// Stops the operation in progress; caught by Library::Entry.
class OperationStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "operation stopped"; }
};

// The host's own picture service as a library instance posts pictures to
// it: the origin it answers on from this machine ("http://127.0.0.1:8080")
// and the header that proves the session to it ("Name: value", never
// logged). Empty where there is none (the command line, tests).
struct OwnPictureService {
  std::string origin;
  std::string pass_header;
};

// What a library instance is given by whoever loads it (the browser host,
// the command line, a test).
struct LibraryEnv {
  forms::Ui* ui = nullptr;                 // the user: message boxes, dialogs, timers
  workbook::Application* app = nullptr;    // the running host and its workbook
  text::Clock* clock = nullptr;            // local date and time
  // Database connections; shared by the sessions of one owner (the host's
  // server), so that their SQLite writers queue at one gate per file.
  // nullptr: the real engines, with write gates of this library's own.
  db::Opener* opener = nullptr;
  config::Settings settings;               // engine, pass phrase, protection code, ...
  HashCost password_hash_cost = HashCost::kInteractive;  // kMinimum in tests only
  // Shared by every session of the process; none: logins are not slowed.
  LoginThrottle* login_throttle = nullptr;
  // The address of the client the current event came from ("" unknown).
  std::function<std::string()> client_address;
  // Where the library notes what it swallowed; nullptr: standard error.
  std::function<void(const std::string&)> log;
  OwnPictureService own_pictures;
};

class Library {
 public:
  explicit Library(LibraryEnv env);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // --- Session values -----------------------------------------------------
  std::string AccountCode;   // account whose rows the session may see
  std::string UserId;        // 用户管理.ID of the logged-in operator, as text
  std::string UserName;      // empty: nobody logged in; "admin" passes every check
  std::string CompanyName;   // title on the main window
  db::ConnectionParameters ConnectionParameters;  // deciphered server, database, login, password
  std::string ConnectionString;                   // last connection text built (no password)

  // --- Platform -----------------------------------------------------------
  workbook::Application& ExcelApp();
  // The host workbook: the open workbook that has the sheet 登录 (the
  // active workbook when none has).
  workbook::Workbook& HostWorkbook();
  forms::Ui& ui();
  text::Clock& clock();
  db::Opener& opener() { return env_.opener ? *env_.opener : own_opener_; }
  const config::Settings& settings() const { return env_.settings; }
  HashCost password_hash_cost() const { return env_.password_hash_cost; }
  LoginThrottle* login_throttle() const { return env_.login_throttle; }
  std::string ClientAddress() const { return env_.client_address ? env_.client_address() : ""; }
  const OwnPictureService& own_pictures() const { return env_.own_pictures; }
  db::Engine engine() const;
  // The sheet protection code (a setting; "8" by default).
  const std::string& ProtectionCode() const;

  // --- Shared connection --------------------------------------------------
  // Checks the timeout rule, hides the sheet tabs, opens SharedConnection.
  // Throws OperationStopped on the timeout rule or when the database cannot
  // be reached (after one warning naming the server and database). The
  // first opening of a session brings the schema up to date (store::Migrate;
  // a failure there is ignored). Once per host call, the logged-in operator
  // is looked up: one disabled or deleted since the login ends the session
  // (message, UserName and UserId cleared, back on the login sheet,
  // OperationStopped).
  // Once a login has confirmed the session's account, closing hands the
  // connection to the session's kept connection and the next opening takes
  // it up again (db::KeptConnection), until the session leaves its account
  // or ends, or a heartbeat tick finds it unused; a kept connection found
  // broken at the operator's lookup (the server ended it while it was idle)
  // is replaced once. Sessions that never logged in hold none, so the
  // connections kept are bounded by the sessions that proved a password.
  void OpenDatabase();
  void CloseRecordset();   // silent
  void CloseDatabase();    // silent
  // Closes the kept connection unless an opening took it up since the last
  // call (the heartbeat's timer calls this every minute).
  void DropUnusedConnection() { kept_.DropUnused(); }
  bool KeepsConnection() const { return kept_.Holding(); }
  void EnsureConnection(); // OpenDatabase when the connection is not open
  // Stops the operation (with the timeout message, back on the login
  // sheet) unless an operator is logged in. The account of a session is
  // the one its login confirmed, never what a box of the login sheet holds.
  void EnsureAccount();
  bool ConnectionOpen() const;

  // The open shared connection (EnsureConnection first).
  db::Connection& SharedConnection();
  // The shared result set: the last Read's rows.
  db::Recordset& SharedRecordset() { return shared_rs_; }

  // EnsureConnection, then run on the shared connection. Read leaves its
  // rows in SharedRecordset and returns it.
  db::Recordset& Read(const db::Sql& sql);
  long Execute(const db::Sql& sql);
  void ExecuteBatch(const std::vector<db::Sql>& batch);

  // A private connection with the same parameters (the heartbeat's).
  std::unique_ptr<db::Connection> OpenPrivateConnection();

  // --- One instance of each dialog and sheet class ------------------------
  // Created on first use as T(Library&). The SharedSheetObject of a list
  // sheet is Shared<SH_n>().
  template <class T>
  T& Shared() {
    auto key = std::type_index(typeid(T));
    auto it = instances_.find(key);
    if (it == instances_.end())
      it = instances_.emplace(key, std::shared_ptr<void>(std::make_shared<T>(*this))).first;
    return *static_cast<T*>(it->second.get());
  }
  template <class T>
  bool Loaded() const { return instances_.count(std::type_index(typeid(T))) != 0; }
  // Discards the instance so that the next Shared<T>() starts from its
  // design state. Destruction is deferred to the end of the outermost
  // entry point, so a dialog may unload itself from its own handler.
  template <class T>
  void Unload() {
    auto it = instances_.find(std::type_index(typeid(T)));
    if (it == instances_.end()) return;
    graveyard_.push_back(std::move(it->second));
    instances_.erase(it);
  }

  // --- State of a host sheet ----------------------------------------------
  // What belongs to a sheet of the host workbook rather than to one object
  // driving it: several instances of a sheet class (the library's shared
  // one, the workbook's own) may drive one sheet, and each must see what
  // the others last put on it. Created on first use as T().
  template <class T>
  T& SheetState(const std::string& sheet) {
    auto key = std::make_pair(sheet, std::type_index(typeid(T)));
    auto it = sheet_states_.find(key);
    if (it == sheet_states_.end())
      it = sheet_states_.emplace(key, std::shared_ptr<void>(std::make_shared<T>())).first;
    return *static_cast<T*>(it->second.get());
  }

  // --- Error model --------------------------------------------------------
  // Wraps a public entry point called by the host: catches OperationStopped,
  // and closes the shared result set and connection when it ends.
  void Entry(const std::function<void()>& op);
  // Runs one step of an "errors ignored" sequence; returns whether it
  // succeeded. OperationStopped passes through; any other error is noted in
  // the log and in Swallowed(), named by the step's place in the source.
  bool Try(const std::function<void()>& step, SourcePlace where = SourcePlace::current());
  // The errors Try swallowed (the newest kSwallowedKept), "place: error".
  const std::vector<std::string>& Swallowed() const { return swallowed_; }
  void ForgetSwallowed() { swallowed_.clear(); }
  static constexpr size_t kSwallowedKept = 100;

  // --- Heartbeat ----------------------------------------------------------
  Heartbeat* heartbeat() { return heartbeat_.get(); }

 private:
  LibraryEnv env_;
  db::EngineOpener own_opener_;  // when none is given
  db::KeptConnection kept_;  // this session's connection between operations
  std::unique_ptr<db::Connection> shared_conn_;
  db::ConnectionParameters shared_params_;  // what shared_conn_ was opened with
  db::Recordset shared_rs_;
  std::unique_ptr<Heartbeat> heartbeat_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> instances_;
  std::vector<std::shared_ptr<void>> graveyard_;
  std::map<std::pair<std::string, std::type_index>, std::shared_ptr<void>> sheet_states_;
  std::vector<std::string> swallowed_;
  int entry_depth_ = 0;
  bool schema_checked_ = false;  // Migrate has run on the shared connection
  bool operator_checked_ = false;  // the operator was looked up in this host call

  // Opens shared_conn_ anew; OperationStopped (after the warning) when the
  // database cannot be reached.
  void OpenShared();
  // Whether the operator UserId of AccountCode exists and is not disabled.
  bool OperatorActive();
};

}  // namespace sb::session
