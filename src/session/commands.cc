/*
 * Runs the `db`, `account` and `encipher` subcommands of `stockbook`, and splits the whole command
 * line into global options, a command and its arguments. ParseCommandLine checks the command
 * against Commands() and "serve". Each handler first answers `--help`, then checks its words and
 * returns 2 through Usage when they do not fit. It then runs its body through Guarded, which turns
 * any exception into a message and exit code 1. Restore and copy take the data folder's host lock
 * first, so they run only when no `stockbook serve` holds it.
 */
#include "session/commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/cipher/cipher.h"
#include "platform/db/opener.h"
#include "platform/text/datetime.h"
#include "store/backup.h"
#include "store/check.h"
#include "store/copy.h"
#include "store/schema.h"

namespace sb::session {

namespace {

// The day the administrator runs a command on: counters of earlier days
// draw no more numbers.
std::string Today() { return text::FormatDate(text::SystemClock().Now()); }

// Options of the form "--name value" after the positional words.
struct Parsed {
  // The arguments that do not start with '-', in order.
  std::vector<std::string> words;
  // Option name (without "--") and value pairs. A repeated option is kept twice, and Option
  // returns the first.
  std::vector<std::pair<std::string, std::string>> options;
  // Only the last problem found is kept, because parsing goes on after an error.
  std::string error;

  std::optional<std::string> Option(const std::string& name) const {
    for (const auto& [k, v] : options)
      if (k == name) return v;
    return std::nullopt;
  }
};

Parsed Parse(const std::vector<std::string>& args, const std::vector<std::string>& known) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" counts as a word. "-x" gives an empty name, which no known list holds, so it is
    // reported as unknown.
    if (a.size() < 2 || a[0] != '-') {
      p.words.push_back(a);
      continue;
    }
    std::string name = a.starts_with("--") ? a.substr(2) : "";
    bool ok = false;
    for (const auto& k : known) ok = ok || k == name;
    if (!ok) {
      p.error = "unknown option " + a;
    } else if (i + 1 >= args.size()) {
      p.error = "option " + a + " needs a value";
    } else {
      // The next argument is always taken as the value, even one that starts with '-'. For
      // example, {"create","A1","--company","Shop"} gives words {create, A1} and options
      // {(company, Shop)}.
      p.options.emplace_back(name, args[++i]);
    }
  }
  return p;
}

// A command runs alone in its process: its connections have write gates of
// their own.
std::unique_ptr<db::Connection> OpenConfigured(const config::Settings& settings) {
  db::Engine engine = ConfiguredEngine(settings);
  db::ConnectionParameters params = ConfiguredParameters(settings);
  if (engine == db::Engine::kSqlite) {
    auto folder = std::filesystem::path(params.database).parent_path();
    std::error_code ec;
    // SQLite makes its file but not the folder. A failure here is ignored, and Open then reports
    // it.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  }
  return db::EngineOpener().Open(engine, params);
}

int Usage(const CommandContext& ctx, const std::string& usage, const std::string& error = "") {
  if (!error.empty()) ctx.err << "stockbook: " << error << "\n";
  ctx.err << "usage: " << usage << "\n";
  // 2 marks a usage error, unlike 1 for a command that failed while running.
  return 2;
}

int Help(const CommandContext& ctx, const std::string& usage) {
  ctx.out << "usage: " << usage << "\n";
  return 0;
}

constexpr const char* kDbUsage =
    "stockbook [--settings FILE] db init\n"
    "       stockbook [--settings FILE] db backup FILE\n"
    "       stockbook [--settings FILE] db restore FILE [--force]\n"
    "       stockbook [--settings FILE] db check [--repair]\n"
    "       stockbook [--settings FILE] db copy --to SETTINGS";
constexpr const char* kAccountUsage =
    "stockbook [--settings FILE] account create CODE --company NAME [--password P]\n"
    "       stockbook [--settings FILE] account reset-password CODE NAME [--password P]";
constexpr const char* kEncipherUsage = "stockbook [--settings FILE] encipher [--] TEXT";

// Runs a command body; reports its failure on the error stream.
template <class F>
int Guarded(const CommandContext& ctx, F body) {
  try {
    return body();
  } catch (const std::exception& e) {
    ctx.err << "stockbook: " << e.what() << "\n";
    return 1;
  }
}

// Takes the data folder's host lock (the one `stockbook serve` holds while
// it runs) for as long as this object lives; Held() is false when a host
// has it.
class HostLock {
 public:
  // If the data folder does not exist, fd_ stays -1 and Held() reports true, because no host can
  // be running there.
  explicit HostLock(const config::Settings& settings) {
    const std::filesystem::path folder = settings.host.data_folder;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;  // no host has run here
    fd_ = ::open((folder / "serve.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("无法打开 " + (folder / "serve.lock").string());
    // LOCK_NB makes flock fail at once instead of waiting when the lock is held. Closing fd_ in
    // the destructor releases it.
    held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HostLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  bool Held() const { return held_ || fd_ < 0; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Removes a flag word from `args`; whether it was there.
bool TakeFlag(std::vector<std::string>& args, const std::string& flag) {
  bool found = false;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == flag) {
      found = true;
      // Every occurrence is removed, so a flag given twice still counts once.
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  return found;
}

int DbInit(const CommandContext& ctx) {
  auto conn = OpenConfigured(ctx.settings);
  int before = store::SchemaVersion(*conn);
  // Only a database that already has a schema older than the latest is backed up before Migrate
  // changes it. Version 0 takes no backup.
  if (before > 0 && before < store::LatestSchemaVersion()) {
    auto file = store::BackupDatabase(ConfiguredEngine(ctx.settings),
                                      ConfiguredParameters(ctx.settings), BackupFolder(ctx.settings),
                                      "before-upgrade");
    ctx.out << "升级前已备份数据库到 " << file.string() << "\n";
  }
  store::Migrate(*conn);
  ctx.out << "database schema version " << store::SchemaVersion(*conn) << " (was " << before
          << ")\n";
  return 0;
}

int DbRestore(const CommandContext& ctx, const std::string& file, bool force) {
  const db::Engine engine = ConfiguredEngine(ctx.settings);
  // The version is read from the backup file before anything else, so a too-new backup is refused
  // even while the host runs.
  const int version = store::BackupSchemaVersion(engine, file);
  if (version > store::LatestSchemaVersion()) {
    ctx.err << "stockbook: 备份文件的数据库版本 " << version << " 比本程序所知的版本 "
            << store::LatestSchemaVersion() << " 新，不能恢复；请用新版程序恢复\n";
    return 1;
  }
  // The lock must live until RestoreFrom returns, so it is a local object of the whole function.
  HostLock lock(ctx.settings);
  if (!lock.Held()) {
    ctx.err << "stockbook: 服务（stockbook serve）正在使用数据文件夹 "
            << ctx.settings.host.data_folder << "，请先停止它再恢复\n";
    return 1;
  }
  db::ConnectionParameters params = ConfiguredParameters(ctx.settings);
  // The refusal comes after the version and lock checks, so this message appears only when the
  // restore could really proceed.
  if (!force) {
    ctx.err << "stockbook: 恢复将用 " << file << "（数据库版本 " << version
            << "）替换当前数据库的全部数据；确认请加 --force\n";
    return 1;
  }
  if (engine == db::Engine::kSqlite) {
    // The folder of a database file not created yet.
    auto folder = std::filesystem::path(params.database).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  }
  store::RestoreFrom(engine, params, file);
  ctx.out << "已从 " << file << " 恢复数据库（数据库版本 " << version << "）\n";
  // A restored older schema is left as it is; `db init` upgrades it and backs it up first.
  if (version < store::LatestSchemaVersion())
    ctx.out << "请运行 stockbook db init 把数据库升级到版本 " << store::LatestSchemaVersion()
            << "\n";
  return 0;
}

int DbCheck(const CommandContext& ctx, bool repair) {
  auto conn = OpenConfigured(ctx.settings);
  store::CheckReport report = store::CheckDatabase(*conn, repair, Today());
  ctx.out << store::FormatReport(report);
  // A repair run still succeeds when its repairs left no integrity problems and the schema is
  // current, even though the report is not Clean.
  if (report.Clean() || (report.repaired && report.integrity_problems.empty() &&
                         report.schema_version == report.latest_version))
    return 0;
  return 1;
}

int DbCopy(const CommandContext& ctx, const std::string& target_file) {
  // A missing settings file would mean the defaults: refused, not guessed.
  if (!std::filesystem::is_regular_file(target_file)) {
    ctx.err << "stockbook: 找不到目标设置文件 " << target_file << "\n";
    return 1;
  }
  // Only the source data folder is locked; the target is reached through its own settings.
  const config::Settings target_settings = config::LoadSettings(target_file);
  // Copied one table at a time, the database must not change meanwhile.
  HostLock lock(ctx.settings);
  if (!lock.Held()) {
    ctx.err << "stockbook: 服务（stockbook serve）正在使用数据文件夹 "
            << ctx.settings.host.data_folder << "，请先停止它再复制\n";
    return 1;
  }
  auto from = OpenConfigured(ctx.settings);
  auto to = OpenConfigured(target_settings);
  ctx.out << "复制 " << db::EngineName(ConfiguredEngine(ctx.settings)) << " 数据库到 "
          << db::EngineName(ConfiguredEngine(target_settings)) << " 数据库（" << target_file
          << "）\n";
  store::CopyDatabase(*from, *to);
  bool equal = true;
  ctx.out << "表\t源行数\t目标行数\t源校验和\t目标校验和\t结果\n";
  for (const store::TableComparison& c : store::CompareDatabases(*from, *to)) {
    equal = equal && c.Equal();
    // Checksums print in hex, and std::dec restores decimal for the rows of the next table.
    ctx.out << c.table << "\t" << c.source.rows << "\t" << c.target.rows << "\t" << std::hex
            << c.source.checksum << "\t" << c.target.checksum << std::dec << "\t"
            << (c.Equal() ? "一致" : "不一致") << "\n";
  }
  ctx.out << "目标数据库检查：\n";
  // The target is checked without repair. The exit code is 0 only when every table matched and
  // this check is clean.
  store::CheckReport report = store::CheckDatabase(*to, false, Today());
  ctx.out << store::FormatReport(report);
  if (!equal) ctx.err << "stockbook: 复制后的数据与源数据库不一致\n";
  if (!report.Clean()) ctx.err << "stockbook: 目标数据库检查发现问题\n";
  return equal && report.Clean() ? 0 : 1;
}

}  // namespace

std::filesystem::path BackupFolder(const config::Settings& settings) {
  return std::filesystem::path(settings.host.data_folder) / "backups";
}

int DbCommand(const CommandContext& ctx, const std::vector<std::string>& args) {
  const std::string usage = kDbUsage;
  if (AsksForHelp(args)) return Help(ctx, usage);
  std::vector<std::string> words = args;
  // Flags are removed wherever they stand before the words are counted. "restore x.db --force"
  // leaves {restore, x.db} with force set, so only(2, true, false) holds.
  const bool force = TakeFlag(words, "--force");
  const bool repair = TakeFlag(words, "--repair");
  for (const std::string& w : words)
    if (w.size() > 1 && w[0] == '-' && w != "--to") return Usage(ctx, usage, "unknown option " + w);
  if (words.empty()) return Usage(ctx, usage);
  const std::string& what = words[0];
  // The word count must be exactly n, and --force or --repair are allowed only where that command
  // accepts them.
  auto only = [&](size_t n, bool force_ok, bool repair_ok) {
    return words.size() == n && (force_ok || !force) && (repair_ok || !repair);
  };
  if (what == "init" && only(1, false, false)) return Guarded(ctx, [&] { return DbInit(ctx); });
  if (what == "backup" && only(2, false, false)) {
    return Guarded(ctx, [&] {
      store::BackupTo(ConfiguredEngine(ctx.settings), ConfiguredParameters(ctx.settings), words[1]);
      ctx.out << "已备份数据库到 " << words[1] << "\n";
      return 0;
    });
  }
  if (what == "restore" && only(2, true, false))
    return Guarded(ctx, [&] { return DbRestore(ctx, words[1], force); });
  // "copy --to s.ini" arrives as three words, with "--to" in the middle.
  if (what == "copy" && words.size() == 3 && words[1] == "--to" && !force && !repair)
    return Guarded(ctx, [&] { return DbCopy(ctx, words[2]); });
  if (what == "check" && only(1, false, true))
    return Guarded(ctx, [&] { return DbCheck(ctx, repair); });
  return Usage(ctx, usage);
}

int AccountCommand(const CommandContext& ctx, const std::vector<std::string>& args) {
  const std::string usage = kAccountUsage;
  if (AsksForHelp(args)) return Help(ctx, usage);
  Parsed p = Parse(args, {"company", "password"});
  if (!p.error.empty()) return Usage(ctx, usage, p.error);
  if (p.words.empty()) return Usage(ctx, usage);

  // A password given on the command line, or a generated one shown once.
  auto password = [&](bool& generated) {
    if (auto given = p.Option("password")) return *given;
    generated = true;
    return GeneratePassword();
  };

  if (p.words[0] == "create") {
    auto company = p.Option("company");
    if (p.words.size() != 2 || !company) return Usage(ctx, usage);
    return Guarded(ctx, [&] {
      bool generated = false;
      // The password is chosen before the database is opened, and the hash cost comes from the
      // context.
      std::string pw = password(generated);
      auto conn = OpenConfigured(ctx.settings);
      CreateAccount(*conn, p.words[1], *company, pw, ctx.hash_cost);
      ctx.out << "account " << p.words[1] << " created with operator admin\n";
      if (generated) ctx.out << "password of admin: " << pw << "\n";
      return 0;
    });
  }
  if (p.words[0] == "reset-password") {
    // --company means nothing to reset-password and is refused rather than ignored.
    if (p.words.size() != 3 || p.Option("company")) return Usage(ctx, usage);
    return Guarded(ctx, [&] {
      bool generated = false;
      std::string pw = password(generated);
      auto conn = OpenConfigured(ctx.settings);
      ResetPassword(*conn, p.words[1], p.words[2], pw, ctx.hash_cost);
      ctx.out << "password of " << p.words[2] << " in account " << p.words[1] << " reset\n";
      if (generated) ctx.out << "password of " << p.words[2] << ": " << pw << "\n";
      return 0;
    });
  }
  return Usage(ctx, usage, "unknown account command " + p.words[0]);
}

int EncipherCommand(const CommandContext& ctx, const std::vector<std::string>& args) {
  if (AsksForHelp(args)) return Help(ctx, kEncipherUsage);
  // A text beginning with "-" follows "--".
  std::vector<std::string> text = args;
  // Only a leading "--" is removed: "encipher -- -abc" enciphers "-abc". A single word starting
  // with '-' without "--" is an unknown option.
  if (!text.empty() && text[0] == "--") {
    text.erase(text.begin());
  } else if (text.size() == 1 && text[0].size() > 1 && text[0][0] == '-') {
    return Usage(ctx, kEncipherUsage, "unknown option " + text[0]);
  }
  if (text.size() != 1) return Usage(ctx, kEncipherUsage);
  return Guarded(ctx, [&] {
    ctx.out << cipher::EncipherText(text[0], ctx.settings.cipher.passphrase) << "\n";
    return 0;
  });
}

const std::vector<CommandEntry>& Commands() {
  // The table is built on first call and shared afterwards. "serve" is not listed here;
  // ParseCommandLine accepts it separately.
  static const std::vector<CommandEntry> all = {
      {"db", DbCommand, kDbUsage},
      {"account", AccountCommand, kAccountUsage},
      {"encipher", EncipherCommand, kEncipherUsage},
  };
  return all;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    // Words after "--" are text, so "encipher -- --help" enciphers "--help".
    if (a == "--") return false;  // what follows is text
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine c;
  auto bad = [&](std::string error) {
    c.action = CommandLine::Action::kUsageError;
    c.error = std::move(error);
    return c;
  };
  size_t i = 0;
  // Only options before the command are read here. --help and --version end parsing at once,
  // whatever follows.
  for (; i < words.size() && words[i].starts_with("-"); ++i) {
    const std::string& a = words[i];
    if (a == "--help" || a == "-h") {
      c.action = CommandLine::Action::kHelp;
      return c;
    }
    if (a == "--version") {
      c.action = CommandLine::Action::kVersion;
      return c;
    }
    if (a != "--settings") return bad("unknown option " + a);
    if (i + 1 >= words.size()) return bad("option --settings needs a value");
    c.settings_file = words[++i];
  }
  // With no words at all the error text is empty, so only the usage is reported.
  if (i >= words.size()) return bad(c.settings_file ? "no command given" : "");
  c.command = words[i++];
  bool known = c.command == "serve";
  for (const CommandEntry& e : Commands()) known = known || c.command == e.name;
  if (!known) return bad("unknown command " + c.command);
  for (; i < words.size(); ++i) {
    // For commands other than serve, --settings may also come after the command, and a later one
    // overrides an earlier one. "db --settings a.ini check" gives the settings file a.ini and args
    // {check}. Serve gets every word, --settings included, as an argument.
    if (c.command != "serve" && words[i] == "--settings") {
      if (i + 1 >= words.size()) return bad("option --settings needs a value");
      c.settings_file = words[++i];
    } else {
      c.args.push_back(words[i]);
    }
  }
  c.action = CommandLine::Action::kRun;
  return c;
}

}  // namespace sb::session
