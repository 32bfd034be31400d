// The crash drill's child: saves documents (new ones, and edits of its last
// one) into the database it is given until it is killed, and after each
// save whose commit returned appends "<kind> <number> <remark>" to the
// acknowledgement file. Each save's remark "c<seed>-<k>-<lines>" names the
// save and its number of lines, so that a document can be checked complete
// whether or not its acknowledgement was written.
//
//   drill_crash_child sqlite|postgres SERVER DATABASE LOGIN ACK_FILE SEED
//
// The password, if any, comes from SB_DRILL_PASSWORD. Exits 3 when a save
// fails (its message on standard error), 0 after 100 000 saves.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "documents/document.h"
#include "platform/config/settings.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/datetime.h"
#include "platform/workbook/application.h"
#include "session/library.h"

using namespace sb;

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: drill_crash_child sqlite|postgres SERVER DATABASE LOGIN ACK_FILE SEED\n");
    return 2;
  }
  const std::string engine = argv[1];
  const int ack = open(argv[5], O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (ack < 0) {
    std::perror(argv[5]);
    return 2;
  }
  const std::string seed = argv[6];
  std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10)));

  forms::ScriptedUi ui;
  workbook::Application app;
  app.Workbooks().Add();
  text::SystemClock clock;
  session::LibraryEnv env;
  env.ui = &ui;
  env.app = &app;
  env.clock = &clock;
  env.settings = config::DefaultSettings();
  env.settings.database.engine = engine;
  session::Library lib(std::move(env));
  lib.ConnectionParameters.server = argv[2];
  lib.ConnectionParameters.database = argv[3];
  lib.ConnectionParameters.login = argv[4];
  if (const char* p = std::getenv("SB_DRILL_PASSWORD")) lib.ConnectionParameters.password = p;
  lib.AccountCode = "A1";
  lib.UserName = "admin";

  std::optional<std::pair<documents::Kind, std::string>> last;
  for (long k = 0; k < 100000; ++k) {
    const long lines = static_cast<long>(rng() % 6) + 1;
    const std::string remark = "c" + seed + "-" + std::to_string(k) + "-" + std::to_string(lines);
    bool saved = false;
    documents::Document d;
    lib.Entry([&] {
      if (last && k % 3 == 2) {
        std::optional<documents::Document> loaded = documents::Load(lib, last->first, last->second);
        if (!loaded) return;
        d = *loaded;
      } else {
        d.kind = rng() % 2 ? documents::Kind::kInStock : documents::Kind::kOutStock;
        d.header.date = "2026-12-12";
        d.header.partner = "往来单位";
        d.header.warehouse = "总仓";
        d.header.handler = "经办人";
        d.header.type = d.kind == documents::Kind::kInStock ? "采购入库" : "销售出库";
      }
      d.header.remark = remark;
      d.lines.clear();
      for (long i = 0; i < lines; ++i) {
        documents::Line l;
        l.product = "P" + std::to_string(rng() % 3 + 1);
        l.quantity = static_cast<double>(rng() % 9 + 1);
        l.price = l.discounted = 3;
        l.amount = l.quantity * l.price;
        d.lines.push_back(l);
      }
      saved = documents::Save(lib, d, clock.Now()) == documents::SaveResult::kSaved;
    });
    if (!saved) {
      for (const std::string& p : ui.Prompts()) std::fprintf(stderr, "%s\n", p.c_str());
      return 3;
    }
    last.emplace(d.kind, d.header.number);
    const std::string line = std::string(documents::KindText(d.kind)) + " " + d.header.number +
                             " " + remark + "\n";
    if (write(ack, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::perror("write");
      return 2;
    }
  }
  return 0;
}
