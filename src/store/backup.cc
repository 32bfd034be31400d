/*
 * Backs up and restores the store's database for two engines. For SQLite it copies pages with
 * SQLite's online backup API into a ".part" file, which is renamed to the target only once the
 * copy has succeeded. For PostgreSQL it runs pg_dump and pg_restore as child processes and passes
 * the password only in their environment. BackupDatabase picks a new timestamped name in a folder,
 * and RestoreFrom reads the schema version stored in the backup and refuses one newer than this
 * program knows before it writes anything. Every failure is raised as BackupError with a message
 * for the user.
 */
#include "store/backup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "store/catalog.h"
#include "store/schema.h"

// The process environment, copied into each tool's environment without the PostgreSQL password and
// timeout entries.
extern char** environ;

namespace sb::store {

namespace fs = std::filesystem;

namespace {

// --- Files ------------------------------------------------------------------

std::string Head(const fs::path& file, size_t n) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BackupError("无法读取备份文件 " + file.string());
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  // A file shorter than n gives a shorter string, so the header checks below fail instead of
  // throwing.
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

bool IsSqliteFile(const fs::path& file) {
  // The length form keeps the trailing NUL, so all 16 bytes of the SQLite header are compared.
  return Head(file, 16) == std::string("SQLite format 3\0", 16);
}
bool IsPostgresArchive(const fs::path& file) { return Head(file, 5) == "PGDMP"; }

// The partial file of a backup in progress; removed unless Keep() is called.
class PartFile {
 public:
  // Refuses a target that already exists and removes any stale part file left by an earlier run.
  explicit PartFile(const fs::path& target) : target_(target), part_(target.string() + ".part") {
    if (fs::exists(target_)) throw BackupError("备份文件已存在：" + target_.string());
    std::error_code ec;
    fs::remove(part_, ec);
  }
  ~PartFile() {
    std::error_code ec;
    if (!kept_) fs::remove(part_, ec);
  }
  const fs::path& path() const { return part_; }
  // If the rename fails, kept_ stays false, so the destructor still removes the part file.
  void Keep() {
    std::error_code ec;
    fs::rename(part_, target_, ec);
    if (ec) throw BackupError("无法写入备份文件 " + target_.string() + "：" + ec.message());
    kept_ = true;
  }

 private:
  fs::path target_, part_;
  bool kept_ = false;
};

// --- SQLite -------------------------------------------------------------------

class SqliteHandle {
 public:
  SqliteHandle(const fs::path& file, int flags) {
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails, so its message is preferred and
    // the handle is closed here, because the destructor does not run when a constructor throws.
    if (rc != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close_v2(db_);
      throw BackupError("无法打开数据库文件 " + file.string() + "：" + why);
    }
    // A call waits up to 10 seconds on a locked database before it reports busy.
    sqlite3_busy_timeout(db_, 10000);
  }
  ~SqliteHandle() { sqlite3_close_v2(db_); }
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;
  sqlite3* get() const { return db_; }

  // The first column of every row of `sql` as text.
  std::vector<std::string> Column(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw BackupError(std::string("无法读取数据库文件：") + sqlite3_errmsg(db_));
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      // A NULL value becomes an empty string.
      out.push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
      throw BackupError(std::string("无法读取数据库文件：") + sqlite3_errmsg(db_));
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Copies every page of `from` into `to` in one step, so the copy is one
// consistent snapshot of `from` even while other connections write to it.
void CopyPages(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (b == nullptr) throw BackupError(std::string("无法开始复制数据库：") + sqlite3_errmsg(to));
  int rc;
  for (int tries = 0;; ++tries) {
    // -1 copies all remaining pages in one step. On BUSY or LOCKED the loop sleeps 50 ms and
    // retries, for up to 200 waits (about 10 seconds).
    rc = sqlite3_backup_step(b, -1);
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries >= 200) break;
    sqlite3_sleep(50);
  }
  // The backup object is finished before rc is checked, so it is released on every path.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE)
    throw BackupError(std::string("复制数据库未完成：") + sqlite3_errstr(rc));
}

void SqliteBackup(const db::ConnectionParameters& params, const fs::path& file) {
  if (!fs::exists(params.database))
    throw BackupError("数据库文件不存在：" + params.database);
  PartFile part(file);
  {
    // Both handles live in this block, so both files are closed before Keep renames the copy.
    SqliteHandle from(params.database, SQLITE_OPEN_READONLY);
    SqliteHandle to(part.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    CopyPages(from.get(), to.get());
    // The backup is one self-contained file.
    to.Column("PRAGMA journal_mode = DELETE");
  }
  part.Keep();
}

int SqliteFileVersion(const fs::path& file) {
  if (!IsSqliteFile(file)) throw BackupError("不是 SQLite 数据库的备份文件：" + file.string());
  SqliteHandle h(file, SQLITE_OPEN_READONLY);
  // quick_check returns a single "ok" row for an intact file; any other result counts as damage.
  auto ok = h.Column("PRAGMA quick_check");
  if (ok.empty() || ok[0] != "ok") throw BackupError("备份文件已损坏：" + file.string());
  // A file without the version table counts as version 0.
  if (h.Column(std::string("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '") +
               kVersionTable + "'")
          .empty())
    return 0;
  auto v = h.Column(std::string("SELECT MAX(版本) FROM ") + kVersionTable);
  // MAX over an empty table is NULL, which is read as "" and so gives 0.
  return v.empty() || v[0].empty() ? 0 : std::stoi(v[0]);
}

void SqliteRestore(const db::ConnectionParameters& params, const fs::path& file) {
  SqliteHandle from(file, SQLITE_OPEN_READONLY);
  SqliteHandle to(params.database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Writes the backup's pages over the target database, creating the file if it is absent, and the
  // former content is replaced as a whole.
  CopyPages(from.get(), to.get());
}

// --- PostgreSQL through its client tools ------------------------------------------

struct ToolRun {
  int status = 0;
  std::string out, err;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary file that goes away with this object.
class TempFile {
 public:
  TempFile() {
    std::string pattern = (fs::temp_directory_path() / "stockbook-tool-XXXXXX").string();
    // mkstemp fills in the XXXXXX in place and creates the file. The descriptor is closed because
    // the child reopens the file by its path.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw BackupError(std::string("无法创建临时文件：") + std::strerror(errno));
    ::close(fd);
    path_ = pattern;
  }
  ~TempFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a PostgreSQL client tool with the connection of `params` (the
// password only in the tool's environment, never on its command line).
ToolRun RunTool(const std::string& tool, const db::ConnectionParameters& params,
                std::vector<std::string> args) {
  std::string host, port;
  db::SplitServer(params.server, &host, &port);
  std::vector<std::string> argv = {tool};
  // Host and port are passed only when they are set; otherwise the tool uses its own defaults.
  if (!host.empty()) argv.insert(argv.end(), {"--host", host});
  if (!port.empty()) argv.insert(argv.end(), {"--port", port});
  if (!params.login.empty()) argv.insert(argv.end(), {"--username", params.login});
  // --no-password stops the tool from prompting, and stdin is /dev/null as well.
  argv.push_back("--no-password");
  argv.insert(argv.end(), args.begin(), args.end());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    // Existing PGPASSWORD and PGCONNECT_TIMEOUT entries are dropped, so the values appended below
    // are the only ones.
    if (!v.starts_with("PGPASSWORD=") && !v.starts_with("PGCONNECT_TIMEOUT=")) env.emplace_back(v);
  }
  env.push_back("PGPASSWORD=" + params.password);
  // Connection attempts give up after 10 seconds.
  env.push_back("PGCONNECT_TIMEOUT=10");

  TempFile out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to temporary files rather than pipes, so the child never blocks on a full pipe
  // while this process waits. The files already exist, so O_CREAT is not needed.
  posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
  std::vector<char*> av, ev;
  // av and ev point into the strings of argv and env, which must outlive the spawn call.
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (std::string& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks the tool up on PATH, and ENOENT below means it was not found.
  int rc = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc == ENOENT)
    throw BackupError("找不到 " + tool +
                      "：请安装 PostgreSQL 客户端工具（如 postgresql-client），并确保它在 PATH 中");
  if (rc != 0) throw BackupError("无法运行 " + tool + "：" + std::strerror(rc));
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ToolRun r;
  // A child that a signal ended reports status 128.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  r.out = ReadAll(out.path());
  r.err = ReadAll(err.path());
  return r;
}

void Check(const std::string& tool, const ToolRun& r) {
  if (r.status == 0) return;
  // stderr is cut to 2000 bytes to keep the message bounded.
  std::string why = r.err.size() > 2000 ? r.err.substr(0, 2000) + "..." : r.err;
  throw BackupError(tool + " 失败（状态 " + std::to_string(r.status) + "）：" + why);
}

void PostgresBackup(const db::ConnectionParameters& params, const fs::path& file) {
  PartFile part(file);
  // --no-owner and --no-privileges leave out ownership and grant commands, so the archive restores
  // without the original roles.
  Check("pg_dump", RunTool("pg_dump", params,
                           {"--format=custom", "--no-owner", "--no-privileges",
                            "--file=" + part.path().string(), "--dbname=" + params.database}));
  part.Keep();
}

// The version table's rows as pg_restore prints them ("COPY ... FROM stdin;"
// then one tab-separated line per row up to "\.").
int PostgresArchiveVersion(const fs::path& file) {
  if (!IsPostgresArchive(file))
    throw BackupError("不是 PostgreSQL 数据库的备份文件（pg_dump 自定义格式）：" + file.string());
  // Empty connection parameters and --file=- with no --dbname make pg_restore print the table's
  // data as a script on stdout, without connecting to any database.
  ToolRun r = RunTool("pg_restore", {}, {"--data-only", std::string("--table=") + kVersionTable,
                                         "--file=-", file.string()});
  Check("pg_restore", r);
  std::istringstream in(r.out);
  std::string line;
  bool rows = false;
  int version = 0;
  while (std::getline(in, line)) {
    if (!rows) {
      rows = line.starts_with("COPY ");
      continue;
    }
    if (line == "\\.") break;
    // atoi reads the leading number of a tab-separated row, which is its first column, and the
    // largest value wins; an archive without the table's rows gives 0.
    version = std::max(version, std::atoi(line.c_str()));
  }
  return version;
}

void PostgresRestore(const db::ConnectionParameters& params, const fs::path& file) {
  // --clean with --if-exists drops existing objects first, and --single-transaction with
  // --exit-on-error rolls the whole restore back at the first error.
  Check("pg_restore",
        RunTool("pg_restore", params,
                {"--clean", "--if-exists", "--no-owner", "--no-privileges", "--single-transaction",
                 "--exit-on-error", "--dbname=" + params.database, file.string()}));
}

std::string Stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // Local time as YYYYMMDD-HHMMSS, so file names sort by time.
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

void BackupTo(db::Engine engine, const db::ConnectionParameters& params, const fs::path& file) {
  // Any engine other than SQLite is handled through pg_dump.
  if (engine == db::Engine::kSqlite) {
    SqliteBackup(params, file);
  } else {
    PostgresBackup(params, file);
  }
}

fs::path BackupDatabase(db::Engine engine, const db::ConnectionParameters& params,
                        const fs::path& folder, const std::string& reason) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw BackupError("无法创建备份文件夹 " + folder.string() + "：" + ec.message());
  std::string base = std::string("stockbook-") + db::EngineName(engine) + "-" + Stamp();
  // The reason goes into the file name exactly as given.
  if (!reason.empty()) base += "-" + reason;
  fs::path file = folder / (base + ".backup");
  // A name is skipped while either it or its .part file exists. The first clash gives "-2" before
  // ".backup", the next "-3", and so on.
  for (int n = 2; fs::exists(file) || fs::exists(file.string() + ".part"); ++n)
    file = folder / (base + "-" + std::to_string(n) + ".backup");
  BackupTo(engine, params, file);
  return file;
}

int BackupSchemaVersion(db::Engine engine, const fs::path& file) {
  // Checked first so that a missing file or a directory gets its own message.
  if (!fs::is_regular_file(file)) throw BackupError("备份文件不存在：" + file.string());
  return engine == db::Engine::kSqlite ? SqliteFileVersion(file) : PostgresArchiveVersion(file);
}

void RestoreFrom(db::Engine engine, const db::ConnectionParameters& params, const fs::path& file) {
  const int version = BackupSchemaVersion(engine, file);
  // A backup without a version table reads as 0 and passes. The check runs before anything is
  // written, so a newer backup leaves the database untouched.
  if (version > LatestSchemaVersion())
    throw BackupError("备份文件的数据库版本 " + std::to_string(version) + " 比本程序所知的版本 " +
                      std::to_string(LatestSchemaVersion()) + " 新，请用新版程序恢复");
  if (engine == db::Engine::kSqlite) {
    SqliteRestore(params, file);
  } else {
    PostgresRestore(params, file);
  }
}

}  // namespace sb::store
