// Round trips of the browser workbook host over one kept-alive loopback
// connection: state reads and sheet events (a control change handed to the
// session thread and answered with the new screen), with TCP_NODELAY on and
// off. The workbook is a one-sheet layout whose macros do nothing, so the
// figures are the host's own cost. Then the bytes of a keystroke's and a
// page turn's replies with a list page open.
//
//   host_bench [--requests N] [--rows N]
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_options.h"
#include "host/macros.h"
#include "host/server.h"
#include "tests/host/page_macros.h"

namespace {

using Clock = std::chrono::steady_clock;

class Idle : public sb::host::Macros {
 public:
  void Open() override {}
  void Forward(const sb::workbook::EventOutcome&) override {}
  bool QueryClose() override { return false; }
};

void Run(bool nodelay, int requests) {
  auto data = std::filesystem::temp_directory_path() / ("sb_host_bench_" + sb::host::RandomToken(4));
  sb::host::ServeOptions o;
  o.settings.host.port = 0;
  o.settings.host.data_folder = data.string();
  o.layout = nlohmann::json::parse(R"({"name":"b.xlsm","sheets":[{"name":"登录","codeName":"Sheet1",
    "controls":[{"name":"TextBox1","kind":"TextBox","left":10,"top":10,"width":80,"height":20}]}]})");
  o.macros = [](sb::host::MacrosEnv&) { return std::make_unique<Idle>(); };
  o.tcp_nodelay = nodelay;
  sb::host::Server server(std::move(o));
  int port = server.Bind();
  std::thread serving([&] { server.Run(); });

  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do
  auto first = client.Get("/api/state");
  std::string cookie = first->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  std::string csrf = nlohmann::json::parse(first->body)["csrf"];
  httplib::Headers read{{"Cookie", cookie}};
  httplib::Headers write{{"Cookie", cookie}, {"X-CSRF-Token", csrf}};

  auto rate = [&](const char* what, auto request) {
    auto start = Clock::now();
    for (int i = 0; i < requests; ++i) request(i);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  %-28s %8.0f per second\n", what, requests / s);
  };
  std::printf("TCP_NODELAY %s, %d requests each:\n", nodelay ? "on" : "off", requests);
  rate("state reads", [&](int) { client.Get("/api/state", read); });
  rate("events (control change)", [&](int i) {
    std::string ev = R"({"type":"control","name":"TextBox1","text":")" + std::to_string(i) + "\"}";
    client.Post("/api/event", write, ev, "application/json");
  });
  server.Stop();
  serving.join();
  std::filesystem::remove_all(data);
}

// What goes over the wire: with a list page of `rows` rows on the sheet and
// a dialog open over it, the reply to a keystroke in the dialog (a text
// box's change) and the reply to a page turn, as a browser that names its
// state's version receives them.
void WireSizes(int rows) {
  auto data = std::filesystem::temp_directory_path() / ("sb_host_bench_" + sb::host::RandomToken(4));
  sb::host::ServeOptions o;
  o.settings.host.port = 0;
  o.settings.host.data_folder = data.string();
  o.layout = sb::host::testing::PageLayout();
  o.macros = sb::host::testing::Pages(rows);
  sb::host::Server server(std::move(o));
  int port = server.Bind();
  std::thread serving([&] { server.Run(); });

  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  auto first = client.Get("/api/state");
  std::string cookie = first->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  nlohmann::json env = nlohmann::json::parse(first->body);
  std::string csrf = env["csrf"];
  uint64_t version = 0;
  auto post = [&](const nlohmann::json& ev) {
    httplib::Headers h{{"Cookie", cookie}, {"X-CSRF-Token", csrf}};
    h.emplace("X-State-Version", std::to_string(version));  // 0 at first: the whole state
    auto r = client.Post("/api/event", h, ev.dump(), "application/json");
    nlohmann::json got = nlohmann::json::parse(r->body);
    if (got.contains("version")) version = got["version"];
    return r->body.size();
  };
  auto whole = [&] {
    auto r = client.Get("/api/state", {{"Cookie", cookie}});
    return nlohmann::json::parse(r->body)["state"];
  };
  nlohmann::json click_page = {{"type", "click"}, {"shape", "Page"}};
  post(click_page);  // the first page, and the version the browser holds
  post(click_page);
  size_t page_turn = post(click_page);
  size_t page_bytes = whole()["sheet"]["cells"].dump().size();
  post({{"type", "click"}, {"shape", "Dialog"}});
  size_t keystroke = post({{"type", "form"}, {"form", "A_客户"}, {"control", "TextBox1"},
                           {"event", "Change"}, {"text", "张"}});
  server.Stop();
  serving.join();
  std::filesystem::remove_all(data);

  std::printf("What goes over the wire with a %d-row page open:\n", rows);
  std::printf("  %-36s %7zu   target <= 2048  %s\n", "keystroke reply bytes", keystroke,
              keystroke <= 2048 ? "ok" : "MISSED");
  double ratio = static_cast<double>(page_turn) / static_cast<double>(page_bytes);
  std::printf("  %-36s %7.2f   target <= 1.1  %s\n", "page turn reply / new page", ratio,
              ratio <= 1.1 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  long requests = 2000;
  BenchOptions options("host_bench", "Round trips of the workbook host over one loopback connection.");
  long rows = 600;
  options.Number("requests", &requests, 1, 10000000, "requests of each kind with TCP_NODELAY on");
  options.Number("rows", &rows, 1, 100000, "rows of the list page open for the wire sizes");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  const int n = static_cast<int>(requests);
  Run(true, n);
  Run(false, n / 20 > 0 ? n / 20 : 1);
  WireSizes(static_cast<int>(rows));
  return 0;
}
