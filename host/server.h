// `stockbook serve`: the browser workbook host. An HTTP server on a
// loopback address serving the page (host/web) and a small JSON API; one
// BrowserSession per browser session, found by an HttpOnly, SameSite=Strict
// cookie; every state-changing request carries the session's CSRF token;
// sessions that stay idle longer than the configured time are ended (the
// next request meets a fresh login sheet).
//
//   GET  /                      the page
//   GET  /api/state             the screen state (and the CSRF token)
//   POST /api/event             one event; answers the new state
//   POST /api/upload            the file asked for by the open-file dialog
//   GET  /api/download?id=N     a file the session exported
//   GET  /api/print?id=N        the printable page of a print preview
//   POST /api/reset             ends the session and starts a new one
//   <pictures.base_url>...      the picture service (host/pictures.h)
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/guarded_server.h"
#include "host/health.h"
#include "host/macros.h"
#include "host/session.h"
#include "platform/config/settings.h"
#include "session/login_throttle.h"


namespace sb::host {

struct ServeOptions {
  config::Settings settings;          // host.* and the database
  std::filesystem::path web_folder;   // index.html, app.js, app.css
  nlohmann::json layout;              // the host workbook layout
  MacrosFactory macros = StockbookMacros;
  // Idle time after which a session ends; from host.session_idle_minutes
  // unless set.
  std::chrono::milliseconds idle{0};
  // How long a request waits for its session to settle before it answers
  // with a busy state.
  std::chrono::milliseconds settle_wait{300};
  // Small answers leave at once on kept-alive connections (off only to
  // measure what it saves).
  bool tcp_nodelay = true;
  // Connections per client address, request and keep-alive times.
  ConnectionLimits connections;
  size_t worker_threads = 48;
  // Sessions nobody has logged into: at most this many in all and per
  // client address (a new one from an address at its limit replaces that
  // address's least recently used one), each ended after this idle time.
  size_t max_anonymous_sessions = 256;
  size_t max_anonymous_per_address = 8;
  std::chrono::milliseconds anonymous_idle{60000};
  // Repeated failed logins slow further attempts down.
  session::LoginLimits login_limits;
  std::function<std::chrono::steady_clock::time_point()> login_clock =
      std::chrono::steady_clock::now;
  // One line per request (null: none); GET /health answers reused this long.
  std::shared_ptr<RequestLog> request_log;
  std::chrono::milliseconds health_reuse{1000};
};

class Server {
 public:
  explicit Server(ServeOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address and port of the settings (port 0: any free port);
  // returns the port or -1. The port is never shared with another server.
  int Bind();
  // Serves until Stop(); returns at once when Stop() came first.
  void Run();
  // Ends Run() (or keeps it from starting); any thread.
  void Stop();

  size_t SessionCount() const;
  // Ends sessions idle for longer than the idle time; returns how many.
  size_t ExpireIdle();

 private:
  std::shared_ptr<BrowserSession> Find(const std::string& id);
  // A new session for a client; null when too many sessions nobody has
  // logged into exist.
  std::shared_ptr<BrowserSession> Create(const std::string& client_address);
  void End(const std::string& id);
  // Whether `id` belonged to a session that has since been given a new id.
  bool Retired(const std::string& id);
  // After a login the session gets a new id and CSRF token (the old id is
  // dead); after a logout it ends and a new session takes its place.
  // Returns the session the browser now has.
  std::shared_ptr<BrowserSession> Renew(std::shared_ptr<BrowserSession> s,
                                        httplib::Response& res);
  bool HostAllowed(const std::string& host_header) const;
  void Routes();

  ServeOptions options_;
  std::string pictures_origin_;  // "http://127.0.0.1:<port>" once bound
  std::unique_ptr<GuardedServer> http_;
  session::LoginThrottle throttle_;
  db::EngineOpener opener_;  // the sessions' connections: one write gate per SQLite file
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<BrowserSession>> sessions_;
  std::map<std::string, std::chrono::steady_clock::time_point> retired_;  // old id -> when
  std::atomic<bool> running_{false};
  std::mutex run_mu_;    // guards stopped_ and the start of reaper_
  bool stopped_ = false;
  std::thread reaper_;
};

// The web folder: beside the executable ("web"), else the source tree's.
std::filesystem::path DefaultWebFolder(const std::filesystem::path& executable);
// The host workbook layout file: beside the executable, else the source tree's.
std::filesystem::path DefaultLayoutFile(const std::filesystem::path& executable);

// `stockbook serve [--port N] [--data DIR] [--settings FILE] [--idle-seconds N] [--log FILE]`.
int ServeMain(int argc, char** argv);

}  // namespace sb::host
