/*
 * Serves the browser sessions over HTTP. A Server owns an httplib server, a map of live
 * BrowserSession objects keyed by the id its cookie carries, retired ids with the time they were
 * retired, and a reaper thread that drops idle sessions. Each request first passes a Host and
 * Origin check. Its route then finds the session by cookie, checks the CSRF header on posts and
 * wraps the session's state text with the token. Renew swaps a session's id after a login or
 * logout. ServeMain parses arguments, locks the data folder, binds, runs and stops on a signal.
 */
#include "host/server.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/pictures.h"
#include "host/print_page.h"
#include "platform/text/utf.h"

namespace sb::host {

using nlohmann::json;

namespace {

constexpr const char* kCookie = "sb_session";
constexpr const char* kCsrfHeader = "X-CSRF-Token";
constexpr const char* kVersionHeader = "X-State-Version";

// Returns the whole file as bytes, or an empty string when it cannot be opened.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits the Cookie header at each ';', trims leading spaces and matches "name=" at the start. For
// example "a=1; sb_session=xyz" gives "xyz", and a missing cookie gives "".
std::string CookieValue(const httplib::Request& req, const std::string& name) {
  std::string all = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    size_t b = part.find_first_not_of(' ');
    if (b != std::string::npos) part = part.substr(b);
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

bool SameToken(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time whatever byte differs. An empty token never matches, so a
  // request with no header cannot match a session whose token is empty.
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded, so "%41" gives "A" while "%4" or "%zz"
    // stays as written; '+' is not turned into a space.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Every JSON answer is marked no-store, so neither the browser nor a proxy keeps a session's
// state.
void Json(httplib::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json; charset=utf-8");
}

void Error(httplib::Response& res, int status, const std::string& message) {
  Json(res, json{{"error", message}}.dump(), status);
}

}  // namespace

std::filesystem::path DefaultWebFolder(const std::filesystem::path& executable) {
  auto beside = executable.parent_path() / "web";
  if (std::filesystem::exists(beside / "index.html")) return beside;
  return std::filesystem::path(SB_SOURCE_DIR) / "host" / "web";
}

std::filesystem::path DefaultLayoutFile(const std::filesystem::path& executable) {
  auto beside = executable.parent_path() / "workbook.json";
  if (std::filesystem::exists(beside)) return beside;
  return std::filesystem::path(SB_SOURCE_DIR) / "host" / "workbook.json";
}

Server::Server(ServeOptions options)
    : options_(std::move(options)),
      http_(std::make_unique<GuardedServer>(options_.connections)),
      throttle_(options_.login_limits, options_.login_clock) {
  // A non-positive idle time in the options means the settings' session_idle_minutes applies.
  if (options_.idle.count() <= 0)
    options_.idle = std::chrono::minutes(options_.settings.host.session_idle_minutes);
  const ConnectionLimits& c = options_.connections;
  // Rounds milliseconds up to whole seconds with a floor of one: 1500 ms gives 2 s and 0 ms gives
  // 1 s.
  auto secs = [](std::chrono::milliseconds ms) { return std::max<time_t>(1, (ms.count() + 999) / 1000); };
  http_->set_tcp_nodelay(options_.tcp_nodelay);
  http_->set_keep_alive_max_count(1000);
  http_->set_keep_alive_timeout(secs(c.keep_alive_idle));
  http_->set_read_timeout(secs(c.request_time));
  http_->set_write_timeout(secs(c.send_timeout));
  // The extra 64 KiB lets a body slightly over the upload limit still reach /api/upload, which
  // then answers with its own 413 message.
  http_->set_payload_max_length(static_cast<size_t>(options_.settings.host.upload_limit_bytes) + 65536);
  // At least two workers, so one slow event cannot hold up every other request.
  size_t workers = std::max<size_t>(options_.worker_threads, 2);
  http_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  http_->set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "SAMEORIGIN"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data: http: https:; style-src 'self' 'unsafe-inline'; "
       "script-src 'self'; frame-ancestors 'self'"},
  });
  Routes();
}

Server::~Server() {
  // Stops listening and the reaper first. The sessions are then moved out under the lock and end
  // when "gone" is destroyed, after the lock is released.
  Stop();
  std::map<std::string, std::shared_ptr<BrowserSession>> gone;
  {
    std::lock_guard<std::mutex> lk(mu_);
    gone.swap(sessions_);
  }
}

int Server::Bind() {
  const auto& h = options_.settings.host;
  int port = http_->Bind(h.listen_address, h.port);
  // Where this process reaches itself (a library instance posting a picture).
  std::string at = h.listen_address;
  if (at == "0.0.0.0" || at.empty()) at = "127.0.0.1";
  if (at == "::") at = "::1";
  if (at.find(':') != std::string::npos) at = "[" + at + "]";
  // A failed bind, shown by a port of zero or below, leaves the origin unset.
  if (port > 0) pictures_origin_ = "http://" + at + ":" + std::to_string(port);
  return port;
}

void Server::Run() {
  {
    // A Stop that came first wins: nothing starts.
    std::lock_guard<std::mutex> lk(run_mu_);
    if (stopped_) return;
    running_ = true;
    // The reaper checks at least every second, and about four times per idle period when that is
    // shorter: an idle time of 2 s gives a step of 501 ms. It releases run_mu_ while sleeping and
    // expiring, so Stop is not held up for long.
    reaper_ = std::thread([this] {
      auto step = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1000),
                                                      options_.idle / 4 + std::chrono::milliseconds(1));
      std::unique_lock<std::mutex> lk(run_mu_);
      while (!stopped_) {
        lk.unlock();
        std::this_thread::sleep_for(step);
        ExpireIdle();
        lk.lock();
      }
    });
  }
  // Blocks until stop() is called on the server.
  http_->listen_after_bind();
}

void Server::Stop() {
  {
    std::lock_guard<std::mutex> lk(run_mu_);
    // Setting stopped_ before stopping the server ends the reaper after its current sleep and
    // keeps a Run that has not started yet from starting.
    stopped_ = true;
    running_ = false;
  }
  if (http_) {
    http_->stop();
    http_->Close();  // also when the server was not listening yet
  }
  if (reaper_.joinable()) reaper_.join();
}

size_t Server::SessionCount() const {
  std::lock_guard<std::mutex> lk(mu_);
  return sessions_.size();
}

size_t Server::ExpireIdle() {
  auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<BrowserSession>> gone;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto it = retired_.begin(); it != retired_.end();)
      it = now - it->second > options_.idle ? retired_.erase(it) : std::next(it);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      auto idle = now - it->second->LastActive();
      bool anonymous = !it->second->LoggedIn();
      // Sessions never logged in expire after the shorter anonymous idle time, and closed sessions
      // are removed at the next pass whatever their age.
      if (idle > options_.idle || (anonymous && idle > options_.anonymous_idle) ||
          it->second->Closed()) {
        gone.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return gone.size();  // the sessions end here, outside the lock
}

std::shared_ptr<BrowserSession> Server::Find(const std::string& id) {
  if (id.empty()) return nullptr;
  std::lock_guard<std::mutex> lk(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  // A session past its idle limit counts as absent here even before the reaper has removed it.
  auto idle = std::chrono::steady_clock::now() - it->second->LastActive();
  if (idle > options_.idle || (!it->second->LoggedIn() && idle > options_.anonymous_idle))
    return nullptr;
  return it->second;
}

std::shared_ptr<BrowserSession> Server::Create(const std::string& client_address) {
  std::shared_ptr<BrowserSession> evicted;  // ends outside the lock
  {
    std::lock_guard<std::mutex> lk(mu_);
    size_t anonymous = 0, from_address = 0;
    // The login page of this address idle longest gives way to the new one;
    // never one handling an event (a login in hand would answer with the
    // main window of a session that no longer exists).
    std::map<std::string, std::shared_ptr<BrowserSession>>::iterator oldest = sessions_.end();
    // Counts anonymous sessions overall and from this address, and finds the one from this address
    // idle longest that is not busy.
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second->LoggedIn()) continue;
      ++anonymous;
      if (it->second->ClientAddress() != client_address) continue;
      ++from_address;
      if (it->second->Busy()) continue;
      if (oldest == sessions_.end() || it->second->LastActive() < oldest->second->LastActive())
        oldest = it;
    }
    // Once an address has its quota of login pages, a new one replaces its oldest, so a client
    // reloading cannot lock itself out. If every one of them is busy, nothing is created.
    if (from_address >= options_.max_anonymous_per_address) {
      if (oldest == sessions_.end()) return nullptr;  // every one of them is busy
      evicted = std::move(oldest->second);
      sessions_.erase(oldest);
      --anonymous;
    }
    // The overall cap is checked after a possible eviction, so a replacement never pushes the
    // count up.
    if (anonymous >= options_.max_anonymous_sessions) return nullptr;
  }
  // The lock is released while the session and its folder settings are built, and taken again only
  // to insert it.
  std::string id = RandomToken(24);
  SessionOptions so;
  so.settings = options_.settings;
  // The folder's name shows in export messages: another random name, never
  // the session id that the cookie carries.
  so.folder = std::filesystem::path(options_.settings.host.data_folder) / "sessions" / RandomToken(12);
  so.layout = options_.layout;
  so.macros = options_.macros;
  so.login_throttle = &throttle_;
  so.opener = &opener_;
  so.client_address = client_address;
  so.pictures_origin = pictures_origin_;
  so.picture_pass = RandomToken(32);
  auto session = std::make_shared<BrowserSession>(id, std::move(so));
  std::lock_guard<std::mutex> lk(mu_);
  sessions_[id] = session;
  return session;
}

bool Server::Retired(const std::string& id) {
  if (id.empty()) return false;
  std::lock_guard<std::mutex> lk(mu_);
  return retired_.count(id) != 0;
}

std::shared_ptr<BrowserSession> Server::Renew(std::shared_ptr<BrowserSession> s,
                                              httplib::Response& res) {
  // A closed session simply ends; a logout leaves it open on the login sheet.
  if (s->Closed() || !s->TakeLoginChange()) return s;
  const std::string old = s->Id();
  std::shared_ptr<BrowserSession> gone;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = sessions_.find(old);
    if (it == sessions_.end() || it->second != s) return s;  // ended meanwhile
    sessions_.erase(it);
    // Caps the retired map; when full, the entry with the lowest id in key order is dropped.
    if (retired_.size() >= 100000) retired_.erase(retired_.begin());
    retired_[old] = std::chrono::steady_clock::now();
    // A login keeps the same session under a new id, so an id known before the login is no longer
    // accepted.
    if (s->LoggedIn()) {
      std::string id = RandomToken(24);
      s->Renew(id, RandomToken(32));
      sessions_[id] = s;
    } else {
      gone = s;  // logged out: nothing of it is kept
    }
  }
  if (gone) {
    std::string client = gone->ClientAddress();
    gone.reset();
    // A logout gives the client a fresh session on the login page. This can fail on the anonymous
    // limits, and then the caller answers busy.
    s = Create(client);
    if (!s) return nullptr;
  }
  res.set_header("Set-Cookie", std::string(kCookie) + "=" + s->Id() +
                                   "; Path=/; HttpOnly; SameSite=Strict");
  return s;
}

bool Server::HostAllowed(const std::string& host_header) const {
  std::string name = host_header;
  // Strips the port: "[::1]:8080" gives "::1" and "Example.org:80" gives "Example.org", which is
  // lowercased below. A bracket without a closing one is refused.
  if (!name.empty() && name[0] == '[') {
    size_t end = name.find(']');
    if (end == std::string::npos) return false;
    name = name.substr(1, end - 1);
  } else if (size_t colon = name.rfind(':'); colon != std::string::npos) {
    name = name.substr(0, colon);
  }
  if (name.empty()) return false;
  name = text::AsciiLower(name);
  const auto& h = options_.settings.host;
  std::vector<std::string> allowed = {"localhost", "127.0.0.1", "::1"};
  // A wildcard listen address cannot be a host name, so it is not added to the allowed list.
  if (h.listen_address != "0.0.0.0" && h.listen_address != "::") allowed.push_back(h.listen_address);
  std::string names = h.server_names;
  // server_names is a comma-separated list with spaces trimmed. The "<=" lets an empty list or
  // trailing comma pass once with an empty name, which is skipped.
  for (size_t pos = 0; pos <= names.size();) {
    size_t end = names.find(',', pos);
    if (end == std::string::npos) end = names.size();
    std::string n = names.substr(pos, end - pos);
    n.erase(0, n.find_first_not_of(' '));
    n.erase(n.find_last_not_of(' ') + 1);
    if (!n.empty()) allowed.push_back(text::AsciiLower(n));
    pos = end + 1;
  }
  for (const std::string& a : allowed)
    if (name == a) return true;
  return false;
}

void Server::End(const std::string& id) {
  // "gone" is declared before the lock guard, so it is destroyed after the lock is released and
  // the session ends outside it.
  std::shared_ptr<BrowserSession> gone;
  std::lock_guard<std::mutex> lk(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  gone = std::move(it->second);
  sessions_.erase(it);
}

void Server::Routes() {
  auto& web = options_.web_folder;
  auto serve_file = [web](const std::string& name, const std::string& type) {
    // The file is read on each request, and no-cache makes browsers check again each time.
    return [web, name, type](const httplib::Request&, httplib::Response& res) {
      auto path = web / name;
      if (!std::filesystem::exists(path)) {
        res.status = 404;
        return;
      }
      res.set_header("Cache-Control", "no-cache");
      res.set_content(ReadFile(path), type.c_str());
    };
  };
  http_->Get("/", serve_file("index.html", "text/html; charset=utf-8"));
  http_->Get("/app.js", serve_file("app.js", "text/javascript; charset=utf-8"));
  http_->Get("/app.css", serve_file("app.css", "text/css; charset=utf-8"));
  http_->Get("/favicon.svg", serve_file("favicon.svg", "image/svg+xml"));
  AddOperationsRoutes(*http_, options_.settings, options_.health_reuse, options_.request_log,
                      [this](const httplib::Request& req) {
                        auto s = Find(CookieValue(req, kCookie));
                        return s ? s->Operator() : std::pair<std::string, std::string>{};
                      });

  // The picture service answers a logged-in session: a browser's by its
  // cookie, a library's upload by its session's pass.
  AddPictureRoutes(*http_, options_.settings, [this](const httplib::Request& req) {
    PictureVisitor v;
    std::shared_ptr<BrowserSession> s;
    // A library upload carries a session's picture pass instead of a cookie. Every session is
    // compared and the last match wins, and by_pass records that the pass was used.
    if (std::string pass = req.get_header_value(kPicturePassHeader); !pass.empty()) {
      std::lock_guard<std::mutex> lk(mu_);
      for (const auto& entry : sessions_)
        if (SameToken(pass, entry.second->PicturePass())) s = entry.second;
      v.by_pass = s != nullptr;
    } else {
      s = Find(CookieValue(req, kCookie));
    }
    // Closed or anonymous sessions get an empty visitor with no account.
    if (!s || s->Closed() || !s->LoggedIn()) return v;
    v.account = s->Operator().first;
    v.csrf = s->Csrf();
    return v;
  });

  auto cookie = [](const std::string& id) {
    return std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
  };
  auto envelope = [](const BrowserSession& s, bool expired, const std::string& state) {
    return "{\"csrf\":\"" + s.Csrf() + "\",\"expired\":" + (expired ? "true" : "false") +
           ",\"state\":" + state + "}";
  };
  // The version of the state the browser holds (X-State-Version), when it
  // asks for the changes since then.
  auto have_of = [](const httplib::Request& req) -> std::optional<uint64_t> {
    std::string v = req.get_header_value(kVersionHeader);
    // Only plain decimal digits, at most 19 of them, are accepted, so stoull cannot overflow or
    // throw; anything else means a full state is wanted.
    if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoull(v);
  };
  // The envelope around a state text, or around the fields of a delta.
  auto answer = [envelope](const BrowserSession& s, bool expired, std::optional<uint64_t> have,
                           const std::string& text) {
    if (!have) return envelope(s, expired, text);
    // With a version, the delta text is a JSON object whose opening brace is dropped so its fields
    // follow csrf and expired: {"a":1} becomes {"csrf":"…","expired":false,"a":1}.
    return "{\"csrf\":\"" + s.Csrf() + "\",\"expired\":" + (expired ? "true" : "false") + "," +
           text.substr(1);
  };
  auto busy = [](httplib::Response& res) {
    Error(res, 503, "服务器繁忙，请稍后再试。");
  };
  auto renewed = [](httplib::Response& res) {
    // A request sent with the id a login or logout has just replaced.
    Json(res, json{{"error", "renewed"}, {"renewed", true}}.dump(), 409);
  };

  // Nothing is served to a page reached through another host name (DNS
  // rebinding), and no state changes from another origin.
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestLog::MarkStart();
    if (!HostAllowed(req.get_header_value("Host"))) {
      Error(res, 421, "unknown host name");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A request without an Origin header passes, and so does a GET or HEAD whatever its Origin.
    if (req.method != "GET" && req.method != "HEAD" && req.has_header("Origin") &&
        req.get_header_value("Origin") != "http://" + req.get_header_value("Host")) {
      Error(res, 403, "cross-origin request refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http_->Get("/api/state", [=, this](const httplib::Request& req, httplib::Response& res) {
    std::string id = CookieValue(req, kCookie);
    // A cookie replaced by a login or logout gets 409, not a new session, so the page does not
    // fall back to the login sheet.
    if (Retired(id)) return renewed(res);
    auto s = Find(id);
    // expired tells the page that the cookie it sent no longer matches a live session.
    bool expired = !id.empty() && !s;
    if (!s || s->Closed()) {
      if (s) End(s->Id());
      s = Create(req.remote_addr);
      if (!s) return busy(res);
      res.set_header("Set-Cookie", cookie(s->Id()));
    }
    auto have = have_of(req);
    std::string state = s->State(options_.settle_wait, have);
    auto now = Renew(s, res);
    if (!now) return busy(res);
    // After a renewal a version-zero request keeps the answer in the same delta form the browser
    // asked for, and without one it stays a full state.
    if (now != s) state = now->State(options_.settle_wait, have ? std::optional<uint64_t>(0) : have);
    Json(res, answer(*now, expired, have, state));
  });

  http_->Post("/api/event", [=, this](const httplib::Request& req, httplib::Response& res) {
    std::string id = CookieValue(req, kCookie);
    if (Retired(id)) return renewed(res);
    if (id.empty()) {
      Error(res, 403, "no session");
      return;
    }
    auto s = Find(id);
    // The event is dropped, and the browser gets a new session's full state marked expired.
    if (!s || s->Closed()) {  // the event belonged to a session that has ended
      if (s) End(s->Id());
      s = Create(req.remote_addr);
      if (!s) return busy(res);
      res.set_header("Set-Cookie", cookie(s->Id()));
      Json(res, envelope(*s, true, s->State(options_.settle_wait)));
      return;
    }
    if (!SameToken(req.get_header_value(kCsrfHeader), s->Csrf())) {
      Error(res, 403, "missing or wrong CSRF token");
      return;
    }
    // Parsing without exceptions turns a malformed body into a discarded value, answered with 400.
    json ev = json::parse(req.body, nullptr, false);
    if (ev.is_discarded() || !ev.is_object()) {
      Error(res, 400, "the event is not a JSON object");
      return;
    }
    auto have = have_of(req);
    std::string state = s->Event(ev, options_.settle_wait, req.remote_addr, have);
    auto now = Renew(s, res);
    if (!now) return busy(res);
    if (now != s) state = now->State(options_.settle_wait, have ? std::optional<uint64_t>(0) : have);
    Json(res, answer(*now, false, have, state));
  });

  http_->Post("/api/reset", [=, this](const httplib::Request& req, httplib::Response& res) {
    std::string id = CookieValue(req, kCookie);
    auto s = Find(id);
    // The CSRF token is checked only when a live session is found. Without one, a fresh session is
    // made anyway.
    if (s && !SameToken(req.get_header_value(kCsrfHeader), s->Csrf())) {
      Error(res, 403, "missing or wrong CSRF token");
      return;
    }
    if (s) End(id);
    auto fresh = Create(req.remote_addr);
    if (!fresh) return busy(res);
    res.set_header("Set-Cookie", cookie(fresh->Id()));
    Json(res, envelope(*fresh, false, fresh->State(options_.settle_wait)));
  });

  http_->Post("/api/upload", [=, this](const httplib::Request& req, httplib::Response& res) {
    auto s = Find(CookieValue(req, kCookie));
    if (!s) {
      Error(res, 410, "the session has ended");
      return;
    }
    if (!SameToken(req.get_header_value(kCsrfHeader), s->Csrf())) {
      Error(res, 403, "missing or wrong CSRF token");
      return;
    }
    // Checked here as well as by the payload limit, which leaves headroom so this message is the
    // one the browser sees.
    if (static_cast<int64_t>(req.body.size()) > options_.settings.host.upload_limit_bytes) {
      Error(res, 413, "文件超过上传上限。");
      return;
    }
    std::string name = PercentDecode(req.get_header_value("X-File-Name"));
    // The session gets up to ten seconds to take the file; false means it was not waiting for one.
    if (!s->Upload(name, req.body, std::chrono::milliseconds(10000))) {
      Error(res, 409, "no file is asked for");
      return;
    }
    auto have = have_of(req);
    Json(res, answer(*s, false, have, s->State(options_.settle_wait, have)));
  });

  http_->Get("/api/download", [=, this](const httplib::Request& req, httplib::Response& res) {
    auto s = Find(CookieValue(req, kCookie));
    // The session decides whether the name refers to one of its exported files; no session or an
    // unknown name gives 404.
    auto path = s ? s->ExportFile(req.get_param_value("name")) : std::nullopt;
    if (!path) {
      Error(res, 404, "no such file");
      return;
    }
    s->Touch();
    // filename* with percent-encoded UTF-8 keeps non-ASCII file names intact.
    res.set_header("Content-Disposition",
                   "attachment; filename*=UTF-8''" + text::PercentEncode(path->filename().string()));
    res.set_header("Cache-Control", "no-store");
    res.set_content(ReadFile(*path),
                    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  });

  http_->Get("/api/print", [=, this](const httplib::Request& req, httplib::Response& res) {
    auto s = Find(CookieValue(req, kCookie));
    std::optional<std::string> page;
    if (s) {
      try {
        // A missing or non-numeric id makes stoi throw, and that is answered like an unknown page.
        page = s->PrintPage(std::stoi(req.get_param_value("id")));
      } catch (...) {
      }
    }
    if (!page) {
      Error(res, 404, "no such page");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(*page, "text/html; charset=utf-8");
  });

  // Any exception escaping a handler becomes a JSON 500 without its message.
  http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Error(res, 500, "internal error");
  });
}

// --- The command ----------------------------------------------------------------

namespace {

int Usage(std::FILE* to = stderr, int status = 2) {
  std::fprintf(to, "usage: stockbook [--settings FILE] serve [--port N] [--data DIR] [--idle-seconds N] [--log FILE]\n");
  return status;
}

std::filesystem::path Executable(const char* argv0) {
  std::error_code ec;
  // /proc/self/exe gives the real executable path on Linux; elsewhere argv[0] made absolute is
  // used.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::absolute(argv0) : self;
}

}  // namespace

int ServeMain(int argc, char** argv) {
  std::string settings_file = "data/settings.json";
  std::optional<int> port;
  std::optional<std::string> data;
  int idle_seconds = 0;
  std::string log_file;  // "": standard error
  // Options are read from the third argument on, and each takes a value; an unknown word or a
  // missing value prints usage and exits with 2.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--help" || a == "-h") return Usage(stdout, 0);
    if (a == "--port" || a == "--data" || a == "--settings" || a == "--idle-seconds" ||
        a == "--log") {
      v = value();
      if (!v) return Usage();
    } else {
      return Usage();
    }
    try {
      if (a == "--port") {
        port = std::stoi(*v);
        if (*port < 0 || *port > 65535) return Usage();
      } else if (a == "--data") {
        data = *v;
      } else if (a == "--log") {
        log_file = *v;
      } else if (a == "--settings") {
        settings_file = *v;
      } else {
        idle_seconds = std::stoi(*v);
        if (idle_seconds < 1) return Usage();
      }
    } catch (...) {
      return Usage();
    }
  }
  // With --data and no --settings, the settings file is looked for inside that data folder.
  if (data && settings_file == "data/settings.json") settings_file = (std::filesystem::path(*data) / "settings.json").string();

  ServeOptions options;
  try {
    options.settings = config::LoadSettings(settings_file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stockbook serve: %s\n", e.what());
    return 1;
  }
  if (port) options.settings.host.port = *port;
  if (data) options.settings.host.data_folder = *data;
  // An idle time from the command line overrides the settings.
  if (idle_seconds > 0) options.idle = std::chrono::seconds(idle_seconds);
  try {
    options.request_log = RequestLog::Open(log_file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stockbook serve: %s\n", e.what());
    return 1;
  }

  auto exe = Executable(argv[0]);
  options.web_folder = DefaultWebFolder(exe);
  auto layout_file = DefaultLayoutFile(exe);
  try {
    options.layout = json::parse(ReadFile(layout_file));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stockbook serve: cannot read the host workbook %s: %s\n",
                 layout_file.string().c_str(), e.what());
    return 1;
  }
  // The data folder belongs to one server at a time: a second one on it
  // stops here, before it touches anything.
  const std::filesystem::path data_folder = options.settings.host.data_folder;
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  // Only the owner may enter the data folder, since session folders hold users' files.
  std::filesystem::permissions(data_folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  int lock = ::open((data_folder / "serve.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The exclusive, non-blocking lock is held as long as the descriptor stays open, which is until
  // the process exits.
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "stockbook serve: the data folder %s is in use by another stockbook serve\n",
                 data_folder.string().c_str());
    if (lock >= 0) ::close(lock);
    return 1;
  }

  const std::string address = options.settings.host.listen_address;
  const int wanted = options.settings.host.port;
  // SIGINT and SIGTERM end the server in order (sessions end, their folders
  // go): every thread started from here on leaves them to one waiting thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGUSR2);  // from here: Run ended by itself
  // Blocked before the Server and its threads exist, so every thread inherits the mask and only
  // the sigwait below receives these signals.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  Server server(std::move(options));
  int bound = server.Bind();
  if (bound < 0) {
    std::fprintf(stderr, "stockbook serve: cannot listen on %s:%d\n", address.c_str(), wanted);
    return 1;
  }
  // Sessions of an earlier run are gone with it (only now that this server
  // holds the folder and the port).
  std::filesystem::remove_all(data_folder / "sessions", ec);
  std::printf("stockbook serve: listening on http://%s:%d/\n", address.c_str(), bound);
  std::fflush(stdout);
  std::thread stopper([&] {
    int sig = 0;
    // SIGUSR2 only wakes this thread after Run has returned; INT or TERM stop the server, and Run
    // then returns.
    sigwait(&stop_signals, &sig);
    if (sig != SIGUSR2) server.Stop();
  });
  server.Run();
  // The wake-up signal is sent whether Run ended by a signal or on its own, so join never waits
  // forever.
  pthread_kill(stopper.native_handle(), SIGUSR2);  // when Run ended otherwise
  stopper.join();
  return 0;
}

}  // namespace sb::host
