// A host on a loopback port for tests, and a browser for it made of plain
// HTTP requests: its own cookie and CSRF token, as a script posing as a
// browser would send them.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/server.h"
#include "tests/support/test_util.h"

namespace sb::host::testing {

// A server in a fresh folder (a one-page web folder and the data folder),
// running on its own thread until the object ends. `adjust` sets what a
// test needs beyond the defaults (any free port, the folders).
class TestServer {
 public:
  explicit TestServer(const std::function<void(ServeOptions&)>& adjust = {}) {
    dir_ = std::filesystem::temp_directory_path() / ("sb_server_" + RandomToken(4));
    std::filesystem::create_directories(dir_ / "web");
    std::ofstream(dir_ / "web" / "index.html") << "<!DOCTYPE html><title>t</title>";
    ServeOptions o;
    o.settings.host.port = 0;
    o.settings.host.data_folder = (dir_ / "data").string();
    o.web_folder = dir_ / "web";
    if (adjust) adjust(o);
    server_ = std::make_unique<Server>(std::move(o));
    port_ = server_->Bind();
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
    // Ready once it answers the page (which makes no session).
    httplib::Client probe("127.0.0.1", port_);
    EXPECT_TRUE(sb::testing::WaitUntil([&] {
      auto r = probe.Get("/");
      return r && r->status == 200;
    }));
  }
  ~TestServer() {
    server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  Server& server() { return *server_; }
  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

struct Browser {
  std::unique_ptr<httplib::Client> http;
  std::string cookie, csrf;
  nlohmann::json state;
  bool expired = false;
  int status = 0;
  std::string body;

  // Takes an answer: the cookie it sets, and for a 200 the token and state.
  void Take(const httplib::Result& r) {
    ASSERT_TRUE(r);
    status = r->status;
    body = r->body;
    if (r->has_header("Set-Cookie")) {
      std::string c = r->get_header_value("Set-Cookie");
      cookie = c.substr(0, c.find(';'));
    }
    if (status != 200) return;
    nlohmann::json env = nlohmann::json::parse(r->body);
    csrf = env["csrf"];
    expired = env["expired"];
    state = env["state"];
  }
  httplib::Headers Headers(bool with_token = true) const {
    httplib::Headers h{{"Cookie", cookie}};
    if (with_token) h.emplace("X-CSRF-Token", csrf);
    return h;
  }
  void Get() { Take(http->Get("/api/state", Headers(false))); }
  // Posts an event and, should the session still be busy, reads the state
  // until it has settled.
  void Post(const nlohmann::json& ev) {
    Take(http->Post("/api/event", Headers(), ev.dump(), "application/json"));
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         status == 200 && state.value("busy", false) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Get();
    }
  }
  std::string Prompt() const {
    return state.contains("modals") && !state["modals"].empty()
               ? state["modals"].back().value("prompt", "")
               : "";
  }
  std::string SheetName() const {
    return state.contains("sheet") ? state["sheet"].value("name", "") : "";
  }
};

inline Browser OpenBrowser(int port) {
  Browser b;
  b.http = std::make_unique<httplib::Client>("127.0.0.1", port);
  b.http->set_read_timeout(60, 0);
  b.Get();
  return b;
}

}  // namespace sb::host::testing
