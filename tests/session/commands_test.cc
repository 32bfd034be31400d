// The administrative commands against a configured database, on both
// engines; password hashing and the adapter address without a database.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cipher/cipher.h"
#include "session/accounts.h"
#include "session/commands.h"
#include "session/netinfo.h"
#include "store/schema.h"
#include "tests/support/db/engines.h"

namespace sb::session {
namespace {

class CommandsTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Stops when the base setup skipped the test or failed fatally, since everything after it
    // needs a working engine and a fresh database.
    if (IsSkipped() || HasFatalFailure()) return;
    db::ConnectionParameters p = FreshDatabase();
    // The engine name is stored as plain text, but the four connection texts below are enciphered
    // with the settings' own passphrase, which is the same passphrase the commands will read from
    // settings_.
    settings_.database.engine = db::EngineName(engine());
    const std::string& phrase = settings_.cipher.passphrase;
    settings_.database.server = cipher::EncipherText(p.server, phrase);
    settings_.database.login = cipher::EncipherText(p.login, phrase);
    settings_.database.password = cipher::EncipherText(p.password, phrase);
    settings_.database.name = cipher::EncipherText(p.database, phrase);
  }

  // Clears both streams first so each assertion sees only this command's output, and passes
  // HashCost::kMinimum so hashing in create and reset-password stays cheap. The status is returned
  // as is: the tests read 0 as done, 1 as refused and 2 as a usage error.
  int Run(int (*command)(const CommandContext&, const std::vector<std::string>&),
          std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    CommandContext ctx{settings_, out_, err_, HashCost::kMinimum};
    return command(ctx, args);
  }

  // Reads one operator's stored password through a separate connection, so it sees what the
  // command committed. It returns empty text when no row has that code and name.
  std::string Stored(const std::string& code, const std::string& name) {
    auto conn = OpenAgain();
    db::Recordset rs = conn->Read(
        db::Sql("SELECT 密码 FROM 用户管理 WHERE 授权码=? AND 用户名=?", {code, name}));
    return rs.Eof() ? "" : rs.Field(0).ToText();
  }

  // Starts from the defaults; SetUp fills in the database fields and BackupRestoreAndCheck adds
  // the data folder.
  config::Settings settings_ = config::DefaultSettings();
  std::ostringstream out_, err_;
};

TEST_P(CommandsTest, InitCreateAndResetPassword) {
  ASSERT_EQ(Run(DbCommand, {"init"}), 0) << err_.str();
  ASSERT_EQ(Run(DbCommand, {"init"}), 0) << err_.str();  // again: nothing to do

  // Given password: stored hashed, never echoed.
  ASSERT_EQ(Run(AccountCommand, {"create", "ACME", "--company", "示例公司", "--password", "Adm1n!"}),
            0)
      << err_.str();
  // The password given on the command line must appear nowhere in the output.
  EXPECT_EQ(out_.str().find("Adm1n!"), std::string::npos);
  // The account's operator is named admin; verifying against the stored value shows the password
  // was stored in a form VerifyPassword accepts for it.
  EXPECT_TRUE(VerifyPassword(Stored("ACME", "admin"), "Adm1n!"));
  {
    auto conn = OpenAgain();
    // Create also writes the company row under the account code.
    EXPECT_EQ(conn->Read("SELECT 公司名称 FROM 公司信息 WHERE 授权码='ACME'").Field(0).ToText(),
              "示例公司");
    // It also writes a system-parameters row whose alarm-window switch starts as "False".
    EXPECT_EQ(conn->Read("SELECT 显示库存上下限报警窗口 FROM 系统参数 WHERE 授权码='ACME'")
                  .Field(0)
                  .ToText(),
              "False");
  }

  // A second account of the same code is refused.
  EXPECT_EQ(Run(AccountCommand, {"create", "ACME", "--company", "又一个"}), 1);
  // The refusal names the clash with the word "exists" on the error stream, with status 1 rather
  // than the usage status 2.
  EXPECT_NE(err_.str().find("exists"), std::string::npos);

  // Generated password: printed once, and it is the one stored.
  ASSERT_EQ(Run(AccountCommand, {"create", "BETA", "--company", "乙公司"}), 0);
  // Without --password the generated one follows this marker. The 16 characters after it are
  // taken, which matches the length GeneratePassword gives in PasswordHashTest.
  const std::string marker = "password of admin: ";
  auto at = out_.str().find(marker);
  ASSERT_NE(at, std::string::npos) << out_.str();
  // Verifying the printed text against the stored hash shows that the printed password is the one
  // stored.
  std::string generated = out_.str().substr(at + marker.size(), 16);
  EXPECT_TRUE(VerifyPassword(Stored("BETA", "admin"), generated));

  // Given as ADMIN, the name still reaches the admin row that Stored reads below, so the operator
  // lookup here ignores letter case.
  ASSERT_EQ(Run(AccountCommand, {"reset-password", "BETA", "ADMIN", "--password", "n3w"}), 0)
      << err_.str();
  EXPECT_TRUE(VerifyPassword(Stored("BETA", "admin"), "n3w"));
  // An operator that does not exist is a refusal (1), not a usage error.
  EXPECT_EQ(Run(AccountCommand, {"reset-password", "BETA", "nobody", "--password", "x"}), 1);
}

TEST_P(CommandsTest, MalformedCommandsPrintUsage) {
  // Each of these is a usage error: status 2 with "usage:" on the error stream.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"create", "ACME"},                        // no company
      {"create", "--company", "x"},              // no code
      {"create", "ACME", "--company"},           // option without value
      {"create", "ACME", "--company", "x", "--colour", "red"},
      {"create", "-x", "--company", "x"},       // an unknown option, not a code
      {"reset-password", "ACME"},
      {"remove", "ACME"},
  };
  // Run resets err_ for each call, so every "usage:" check belongs to that one argument list.
  for (const auto& args : bad) {
    EXPECT_EQ(Run(AccountCommand, args), 2) << ::testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage:"), std::string::npos);
  }
  // An unknown db subcommand is a usage error too.
  EXPECT_EQ(Run(DbCommand, {"drop"}), 2);
  // A missing file argument, an option the subcommand does not take, an option without its value,
  // and a surplus argument each give status 2.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"backup"}, {"restore"}, {"check", "--force"}, {"init", "--repair"},
           {"backup", "f", "--colour"}, {"restore", "a", "b"}}) {
    EXPECT_EQ(Run(DbCommand, args), 2) << ::testing::PrintToString(args);
  }
}

TEST_P(CommandsTest, BackupRestoreAndCheck) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the XXXXXX in place inside the string's buffer and creates a folder with a
  // unique name; nullptr means it failed.
  std::string tmpl = (fs::temp_directory_path() / "sbcmd_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path data = tmpl;
  // The lock file that restore looks at sits in this folder, and BackupFolder is derived from
  // these settings.
  settings_.host.data_folder = data.string();

  // An upgrade of an older schema is preceded by a backup, and says where.
  store::Migrate(*OpenAgain(), 1);
  ASSERT_EQ(Run(DbCommand, {"init"}), 0) << err_.str();
  const std::string said = out_.str();
  ASSERT_NE(said.find("升级前已备份数据库到 "), std::string::npos) << said;
  const fs::path automatic = BackupFolder(settings_);
  ASSERT_TRUE(fs::is_directory(automatic));
  // After one upgrade the automatic backup folder holds a single entry, and the message must name
  // its path.
  EXPECT_NE(said.find(fs::directory_iterator(automatic)->path().string()), std::string::npos);
  // The second init has nothing to upgrade.
  ASSERT_EQ(Run(DbCommand, {"init"}), 0);
  // With no upgrade, no backup is made and none is mentioned.
  EXPECT_EQ(out_.str().find("备份"), std::string::npos);  // nothing to upgrade, no backup

  // Counts categories through a fresh connection on each call, so it sees what restore wrote.
  auto categories = [&] {
    return OpenAgain()->Read("SELECT COUNT(*) FROM 商品类别").Field(0).ToInt();
  };
  OpenAgain()->Execute("INSERT INTO 商品类别 (商品类别, 授权码) VALUES ('水果', 'ACME')");
  // The backup taken next holds exactly one category; a second one is added after it.
  const std::string file = (data / "one.backup").string();
  ASSERT_EQ(Run(DbCommand, {"backup", file}), 0) << err_.str();
  OpenAgain()->Execute("INSERT INTO 商品类别 (商品类别, 授权码) VALUES ('蔬菜', 'ACME')");

  // Without --force nothing is replaced.
  EXPECT_EQ(Run(DbCommand, {"restore", file}), 1);
  // The refusal points at --force, and the two categories remain.
  EXPECT_NE(err_.str().find("--force"), std::string::npos);
  EXPECT_EQ(categories(), 2);
  {
    // A running host holds the data folder's lock.
    int fd = ::open((data / "serve.lock").c_str(), O_RDWR | O_CREAT, 0600);
    // LOCK_NB makes the test fail instead of blocking if the lock is already held. While this
    // exclusive lock stands, even a forced restore is refused and the message names the host's
    // serve command.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Run(DbCommand, {"restore", file, "--force"}), 1);
    EXPECT_NE(err_.str().find("stockbook serve"), std::string::npos) << err_.str();
    ::close(fd);
  }
  // The refused restore changed nothing; closing fd has released the lock.
  EXPECT_EQ(categories(), 2);
  // --force before the file works too, so option order is free.
  ASSERT_EQ(Run(DbCommand, {"restore", "--force", file}), 0) << err_.str();
  // The row added after the backup is gone: 2 becomes 1.
  EXPECT_EQ(categories(), 1);

  // check reports that stock balances agree with the detail rows; with --repair it also exits 0.
  EXPECT_EQ(Run(DbCommand, {"check"}), 0) << out_.str();
  EXPECT_NE(out_.str().find("库存余额：与明细一致"), std::string::npos) << out_.str();
  EXPECT_EQ(Run(DbCommand, {"check", "--repair"}), 0) << out_.str();
  // The error_code overload keeps folder removal from throwing at the end of the test.
  std::error_code ec;
  fs::remove_all(data, ec);
}

// Runs every TEST_P above once per database engine.
SB_BOTH_ENGINES(CommandsTest);

TEST(EncipherCommandTest, PrintsTheConnectionTextForTheSettings) {
  std::ostringstream out, err;
  // Default settings with no database: enciphering needs only the passphrase.
  CommandContext ctx{config::DefaultSettings(), out, err};
  // The expected text is what the default passphrase gives for "sa".
  EXPECT_EQ(EncipherCommand(ctx, {"sa"}), 0);
  EXPECT_EQ(out.str(), "604D6DD5\n");
  EXPECT_EQ(EncipherCommand(ctx, {}), 2);
  EXPECT_EQ(EncipherCommand(ctx, {"-x"}), 2);  // an unknown option, not a text
  EXPECT_NE(err.str().find("unknown option -x"), std::string::npos);
  out.str("");
  // "--" ends the options, so "-h" is enciphered as text instead of asking for help.
  EXPECT_EQ(EncipherCommand(ctx, {"--", "-h"}), 0);
  EXPECT_EQ(out.str(), cipher::EncipherText("-h", ctx.settings.cipher.passphrase) + "\n");
}

// --help and -h print the command's usage on the output stream, status 0,
// and touch no database (the settings here name none).
TEST(CommandHelpTest, EveryCommandPrintsItsUsage) {
  // Each registered entry must answer --help or -h, given alone or after a subcommand word, with
  // its own usage line on the output stream, status 0 and nothing on the error stream.
  for (const CommandEntry& e : Commands()) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"create", "--help"}, {"init", "-h"}}) {
      std::ostringstream out, err;
      CommandContext ctx{config::DefaultSettings(), out, err};
      EXPECT_EQ(e.run(ctx, args), 0) << e.name << " " << args[0];
      EXPECT_EQ(out.str(), "usage: " + std::string(e.usage) + "\n") << e.name;
      EXPECT_EQ(err.str(), "") << e.name;
    }
  }
}

// Global options count only before the command word. After "serve" a --settings stays among
// serve's arguments, while after "db" it is still taken as the settings file and needs a value. A
// bare --settings with no command, an unknown global option, or an unknown command word is a usage
// error with the message listed.
TEST(CommandLineTest, SettingsComeFirstForEveryCommand) {
  using A = CommandLine::Action;
  struct Case {
    std::vector<std::string> words;
    A action;
    const char* settings;  // null: none given
    const char* command;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--settings", "s.json", "serve", "--port", "8080"}, A::kRun, "s.json", "serve", {"--port", "8080"}, ""},
      {{"serve", "--settings", "s.json"}, A::kRun, nullptr, "serve", {"--settings", "s.json"}, ""},
      {{"--settings", "s.json", "db", "init"}, A::kRun, "s.json", "db", {"init"}, ""},
      {{"db", "init", "--settings", "s.json"}, A::kRun, "s.json", "db", {"init"}, ""},
      {{"--settings", "a", "account", "create", "X", "--company", "Y"}, A::kRun, "a", "account",
       {"create", "X", "--company", "Y"}, ""},
      {{"encipher", "-h"}, A::kRun, nullptr, "encipher", {"-h"}, ""},
      {{"--help"}, A::kHelp, nullptr, "", {}, ""},
      {{"--settings", "s.json", "-h"}, A::kHelp, "s.json", "", {}, ""},
      {{"--version"}, A::kVersion, nullptr, "", {}, ""},
      {{}, A::kUsageError, nullptr, "", {}, ""},
      {{"--settings"}, A::kUsageError, nullptr, "", {}, "option --settings needs a value"},
      {{"--settings", "s.json"}, A::kUsageError, "s.json", "", {}, "no command given"},
      {{"--port", "1", "serve"}, A::kUsageError, nullptr, "", {}, "unknown option --port"},
      {{"frobnicate"}, A::kUsageError, nullptr, "frobnicate", {}, "unknown command frobnicate"},
      {{"db", "--settings"}, A::kUsageError, nullptr, "db", {}, "option --settings needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    CommandLine got = ParseCommandLine(c.words);
    EXPECT_EQ(got.action, c.action);
    // value_or maps an absent settings file to "(none)", so absent and present cases compare as
    // text.
    EXPECT_EQ(got.settings_file.value_or("(none)"), c.settings ? c.settings : "(none)");
    EXPECT_EQ(got.command, c.command);
    EXPECT_EQ(got.args, c.args);
    EXPECT_EQ(got.error, c.error);
  }
}

TEST(PasswordHashTest, HashesVerifyAndPlainTextComparesExactly) {
  // The same password hashed twice gives different texts, because a salt goes into each hash.
  std::string h = HashPassword("秘密 pass", HashCost::kMinimum);
  EXPECT_TRUE(IsPasswordHash(h));
  EXPECT_NE(h, HashPassword("秘密 pass", HashCost::kMinimum));  // salted
  EXPECT_TRUE(VerifyPassword(h, "秘密 pass"));
  EXPECT_FALSE(VerifyPassword(h, "秘密 Pass"));
  // An empty password never matches a hash.
  EXPECT_FALSE(VerifyPassword(h, ""));
  // A stored value that is not a hash is compared byte for byte: letter case and a trailing space
  // both fail.
  EXPECT_TRUE(VerifyPassword("legacy", "legacy"));
  EXPECT_FALSE(VerifyPassword("legacy", "LEGACY"));
  EXPECT_FALSE(VerifyPassword("legacy", "legacy "));
  EXPECT_FALSE(IsPasswordHash("legacy"));
  // Generated passwords are 16 characters long, and two in a row differ.
  EXPECT_EQ(GeneratePassword().size(), 16u);
  EXPECT_NE(GeneratePassword(), GeneratePassword());
}

TEST(NetInfoTest, FirstQualifyingInterfaceGivesTheAddress) {
  // Stands in for reading a hardware address by interface name; any other name, such as tun0,
  // gives empty text.
  auto read = [](const std::string& name) -> std::string {
    if (name == "eth0") return "52:54:00:ab:cd:ef\n";
    if (name == "wlan0") return "a0:b1:c2:d3:e4:f5";
    return "";
  };
  struct Case {
    const char* what;
    std::vector<NetInterface> interfaces;
    const char* expected;
  };
  // Interfaces are tried in order. One is skipped if its first flag marks it as loopback, if its
  // second flag is false, or if its hardware address reads empty. The first one left gives the
  // address in upper case with the trailing newline dropped, and "" comes back when none is left.
  const Case cases[] = {
      {"loopback skipped", {{"lo", true, true}, {"eth0", false, true}}, "52:54:00:AB:CD:EF"},
      {"no address skipped", {{"eth0", false, false}, {"wlan0", false, true}}, "A0:B1:C2:D3:E4:F5"},
      {"no hardware address skipped", {{"tun0", false, true}, {"wlan0", false, true}},
       "A0:B1:C2:D3:E4:F5"},
      {"none qualifies", {{"lo", true, true}, {"eth0", false, false}}, ""},
      {"no interfaces", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstMacAddress(c.interfaces, read), c.expected) << c.what;
  // A name that climbs out with ".." yields empty text.
  EXPECT_EQ(ReadHardwareAddress("../../etc"), "");
}

}  // namespace
}  // namespace sb::session
