// Round trips of the browser workbook host over one kept-alive loopback
// connection: state reads and sheet events (a control change handed to the
// session thread and answered with the new screen), with TCP_NODELAY on and
// off. The workbook is a one-sheet layout whose macros do nothing, so the
// figures are the host's own cost.
//
//   host_bench [--requests N]
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_options.h"
#include "host/macros.h"
#include "host/server.h"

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

}  // namespace

int main(int argc, char** argv) {
  long requests = 2000;
  BenchOptions options("host_bench", "Round trips of the workbook host over one loopback connection.");
  options.Number("requests", &requests, 1, 10000000, "requests of each kind with TCP_NODELAY on");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  const int n = static_cast<int>(requests);
  Run(true, n);
  Run(false, n / 20 > 0 ? n / 20 : 1);
  return 0;
}
