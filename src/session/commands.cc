#include "session/commands.h"

#include <filesystem>
#include <optional>

#include "platform/cipher/cipher.h"
#include "store/schema.h"

namespace sb::session {

namespace {

// Options of the form "--name value" after the positional words.
struct Parsed {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;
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
      p.options.emplace_back(name, args[++i]);
    }
  }
  return p;
}

std::unique_ptr<db::Connection> OpenConfigured(const config::Settings& settings) {
  db::Engine engine = ConfiguredEngine(settings);
  db::ConnectionParameters params = ConfiguredParameters(settings);
  if (engine == db::Engine::kSqlite) {
    auto folder = std::filesystem::path(params.database).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  }
  return db::Open(engine, params);
}

int Usage(const CommandContext& ctx, const std::string& usage, const std::string& error = "") {
  if (!error.empty()) ctx.err << "stockbook: " << error << "\n";
  ctx.err << "usage: " << usage << "\n";
  return 2;
}

int Help(const CommandContext& ctx, const std::string& usage) {
  ctx.out << "usage: " << usage << "\n";
  return 0;
}

constexpr const char* kDbUsage = "stockbook [--settings FILE] db init";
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

}  // namespace

int DbCommand(const CommandContext& ctx, const std::vector<std::string>& args) {
  const std::string usage = kDbUsage;
  if (AsksForHelp(args)) return Help(ctx, usage);
  if (args.size() != 1 || args[0] != "init") return Usage(ctx, usage);
  return Guarded(ctx, [&] {
    auto conn = OpenConfigured(ctx.settings);
    int before = store::SchemaVersion(*conn);
    store::Migrate(*conn);
    ctx.out << "database schema version " << store::SchemaVersion(*conn) << " (was " << before
            << ")\n";
    return 0;
  });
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
      std::string pw = password(generated);
      auto conn = OpenConfigured(ctx.settings);
      CreateAccount(*conn, p.words[1], *company, pw, ctx.hash_cost);
      ctx.out << "account " << p.words[1] << " created with operator admin\n";
      if (generated) ctx.out << "password of admin: " << pw << "\n";
      return 0;
    });
  }
  if (p.words[0] == "reset-password") {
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
  static const std::vector<CommandEntry> all = {
      {"db", DbCommand, kDbUsage},
      {"account", AccountCommand, kAccountUsage},
      {"encipher", EncipherCommand, kEncipherUsage},
  };
  return all;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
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
  if (i >= words.size()) return bad(c.settings_file ? "no command given" : "");
  c.command = words[i++];
  bool known = c.command == "serve";
  for (const CommandEntry& e : Commands()) known = known || c.command == e.name;
  if (!known) return bad("unknown command " + c.command);
  for (; i < words.size(); ++i) {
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
