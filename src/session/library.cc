#include "session/library.h"

#include <iostream>

#include "platform/forms/ui.h"
#include "platform/text/datetime.h"
#include "platform/text/utf.h"
#include "platform/workbook/application.h"
#include "session/connection_config.h"
#include "session/heartbeat.h"
#include "session/navigation.h"
#include "store/schema.h"

namespace sb::session {

namespace {

constexpr const char* kSheetLogin = kLoginSheet;
constexpr const char* kTimeoutMessage = "超时未操作或者中途终止了程序,请重新登录！";
constexpr const char* kUnreachableMessage = "无法连接数据库服务器：";
constexpr const char* kOperatorGone = "当前操作员已被禁用或删除,请重新登录！";

// Where the database is, for messages and the connection text; never the
// password.
std::string Location(db::Engine engine, const db::ConnectionParameters& p) {
  if (engine == db::Engine::kSqlite || p.server.empty()) return p.database;
  return p.server + "/" + p.database;
}

}  // namespace

Library::Library(LibraryEnv env) : env_(std::move(env)) {}

Library::~Library() {
  // The heartbeat's timer goes first: it refers to this library.
  heartbeat_.reset();
  instances_.clear();
  graveyard_.clear();
  CloseRecordset();
  CloseDatabase();
  kept_.Drop();
}

workbook::Application& Library::ExcelApp() {
  if (!env_.app) throw std::logic_error("no running host application");
  return *env_.app;
}

workbook::Workbook& Library::HostWorkbook() {
  auto books = ExcelApp().Workbooks();
  for (int i = 1; i <= books.Count(); ++i) {
    workbook::Workbook& b = books.Item(i);
    if (b.FindSheet(kSheetLogin)) return b;
  }
  return ExcelApp().ActiveWorkbook();
}

forms::Ui& Library::ui() {
  if (!env_.ui) throw std::logic_error("no user interface");
  return *env_.ui;
}

text::Clock& Library::clock() {
  if (!env_.clock) throw std::logic_error("no clock");
  return *env_.clock;
}

db::Engine Library::engine() const {
  return ConfiguredEngine(env_.settings);
}

const std::string& Library::ProtectionCode() const { return env_.settings.sheets.protection_code; }

// --- Shared connection ------------------------------------------------------

void Library::OpenDatabase() {
  workbook::Application& app = ExcelApp();

  Try([&] {
    if (!heartbeat_) heartbeat_ = std::make_unique<Heartbeat>(*this);
    heartbeat_->Start();
  });

  // Timeout rule: away from the login sheet with nobody logged in.
  bool timed_out = false;
  Try([&] { timed_out = app.ActiveSheet().Name() != kSheetLogin && UserName.empty(); });
  if (timed_out) {
    Try([&] { ui().MsgBox(kTimeoutMessage, forms::vbExclamation); });
    Try([&] { HostWorkbook().Sheets(kSheetLogin).Select(); });
    throw OperationStopped();
  }

  Try([&] { app.ActiveWindow().display_workbook_tabs = false; });

  const db::ConnectionParameters& p = ConnectionParameters;
  ConnectionString = std::string("engine=") + db::EngineName(engine());
  if (engine() == db::Engine::kPostgres) ConnectionString += ";server=" + p.server;
  ConnectionString += ";database=" + p.database;
  if (engine() == db::Engine::kPostgres) ConnectionString += ";login=" + p.login;

  CloseRecordset();
  CloseDatabase();
  shared_conn_ = kept_.Take(engine(), p);
  const bool kept = shared_conn_ != nullptr;
  shared_params_ = p;
  if (!kept) OpenShared();
  // A database opened for the first time gets its schema here; later
  // openings of an up-to-date database cost one read, once per session.
  if (!schema_checked_) {
    schema_checked_ = true;
    Try([&] { store::Migrate(*shared_conn_); });
  }
  // Once per operation: the operator logged in still exists and is not
  // disabled, else the session ends here.
  if (!UserName.empty() && !UserId.empty() && (!operator_checked_ || entry_depth_ == 0)) {
    operator_checked_ = true;
    bool active = false;
    try {
      active = OperatorActive();
    } catch (const db::DbError&) {
      // The server ended the kept connection while it was idle (it was
      // restarted, or ended idle sessions): once more on a new one.
      if (!kept || shared_conn_->IsOpen()) throw;
      OpenShared();
      active = OperatorActive();
    }
    if (!active) {
      CloseRecordset();
      CloseDatabase();
      // The message is shown while the session still counts as logged in,
      // so a host that replaces a session at its logout shows it first.
      auto end_session = [&] {
        UserName.clear();
        UserId.clear();
      };
      try {
        Try([&] { ui().MsgBox(kOperatorGone, forms::vbExclamation); });
      } catch (...) {
        end_session();
        throw;
      }
      end_session();
      Try([&] { HostWorkbook().Sheets(kSheetLogin).Select(); });
      throw OperationStopped();
    }
  }
}

void Library::OpenShared() {
  shared_conn_.reset();
  try {
    shared_conn_ = opener().Open(engine(), shared_params_);
  } catch (const OperationStopped&) {
    throw;
  } catch (...) {
    shared_conn_.reset();
    Try([&] {
      ui().MsgBox(std::string(kUnreachableMessage) + Location(engine(), shared_params_),
                  forms::vbExclamation);
    });
    throw OperationStopped();
  }
}

bool Library::OperatorActive() {
  db::Recordset rs = shared_conn_->Read(
      db::Sql("SELECT 禁用 FROM 用户管理 WHERE 授权码 = ? AND ID = ?",
              {AccountCode, db::Value(static_cast<long long>(std::stoll(UserId)))}));
  return !rs.Eof() && !text::IsTrueFlag(rs.Field(0).ToText());
}

void Library::CloseRecordset() {
  try {
    shared_rs_.Close();
  } catch (...) {
  }
  shared_rs_ = db::Recordset();
}

void Library::CloseDatabase() {
  std::unique_ptr<db::Connection> conn = std::move(shared_conn_);
  if (!conn) return;
  // A session that has logged in to its account keeps its connection for
  // its next operation (a new session's login calls do not hold one).
  if (!AccountCode.empty()) {
    kept_.Keep(engine(), shared_params_, std::move(conn));
    return;
  }
  try {
    conn->Close();
  } catch (...) {
  }
}

bool Library::ConnectionOpen() const { return shared_conn_ && shared_conn_->IsOpen(); }

void Library::EnsureConnection() {
  if (!ConnectionOpen()) OpenDatabase();
}

void Library::EnsureAccount() {
  if (!AccountCode.empty() && !UserName.empty()) return;
  Try([&] { ui().MsgBox(kTimeoutMessage, forms::vbExclamation); });
  Try([&] { HostWorkbook().Sheets(kSheetLogin).Select(); });
  throw OperationStopped();
}

db::Connection& Library::SharedConnection() {
  EnsureConnection();
  return *shared_conn_;
}

db::Recordset& Library::Read(const db::Sql& sql) {
  db::Connection& conn = SharedConnection();
  shared_rs_ = db::Recordset();
  shared_rs_ = conn.Read(sql);
  return shared_rs_;
}

long Library::Execute(const db::Sql& sql) {
  db::Connection& conn = SharedConnection();
  shared_rs_ = db::Recordset();
  return conn.Execute(sql);
}

void Library::ExecuteBatch(const std::vector<db::Sql>& batch) {
  db::Connection& conn = SharedConnection();
  shared_rs_ = db::Recordset();
  conn.ExecuteBatch(batch);
}

std::unique_ptr<db::Connection> Library::OpenPrivateConnection() {
  return opener().Open(engine(), ConnectionParameters);
}

// --- Error model --------------------------------------------------------------

void Library::Entry(const std::function<void()>& op) {
  struct Depth {
    Library* lib;
    explicit Depth(Library* l) : lib(l) { ++lib->entry_depth_; }
    ~Depth() {
      if (--lib->entry_depth_ != 0) return;
      lib->operator_checked_ = false;
      lib->CloseRecordset();
      lib->CloseDatabase();
      if (lib->AccountCode.empty()) lib->kept_.Drop();  // no account: nothing kept
      lib->graveyard_.clear();
    }
  } depth(this);
  try {
    op();
  } catch (const OperationStopped&) {
    // Stopping ends the whole host call, not just the inner entry point.
    if (entry_depth_ > 1) throw;
  }
}

bool Library::Try(const std::function<void()>& step, SourcePlace where) {
  std::string error;
  try {
    step();
    return true;
  } catch (const OperationStopped&) {
    throw;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  std::string file = where.file_name();
  if (size_t slash = file.find_last_of('/'); slash != std::string::npos) file.erase(0, slash + 1);
  const std::string note = file + ":" + std::to_string(where.line()) + " (" +
                           where.function_name() + "): " + error;
  if (swallowed_.size() >= kSwallowedKept) swallowed_.erase(swallowed_.begin());
  swallowed_.push_back(note);
  if (env_.log) {
    env_.log(note);
  } else {
    std::cerr << "stockbook: ignored: " << note << "\n";
  }
  return false;
}

}  // namespace sb::session
