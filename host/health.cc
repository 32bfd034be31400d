/*
 * Builds the host's health probe and its request log. Health::Probe opens a new database
 * connection under a mutex and caches the status, the body and the failure reason for the reuse
 * period. AddOperationsRoutes puts Probe behind a GET /health handler and installs a logger that
 * asks `who` for the session's account and operator. RequestLog::Write pairs with MarkStart
 * through a start time kept per thread, and every line, from Write or Note, goes through Line,
 * which serialises writers and flushes.
 */
#include "host/health.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/db/opener.h"
#include "session/connection_config.h"
#include "store/schema.h"

namespace sb::host {

namespace {

// The start of the request this thread is handling. The zero time point means MarkStart has not
// run since the last Write on this thread, and Write then logs ms=0.
thread_local std::chrono::steady_clock::time_point t_request_start{};

// A value for the log: bare when it is plain, else quoted with quotes,
// backslashes and control characters escaped; at most 100 bytes.
std::string Field(std::string v) {
  // The value is cut before it is quoted, so the 100-byte cap counts raw bytes: a 120-byte value
  // keeps its first 100 and gains "...", and escaping may then lengthen it.
  if (v.size() > 100) v = v.substr(0, 100) + "...";
  if (v.empty()) return "-";
  bool plain = true;
  // A space counts as not plain, so a value a b is written "a b" and cannot be read as two fields.
  for (unsigned char c : v) plain = plain && c > ' ' && c != '"' && c != '\\' && c != 0x7f;
  if (plain) return v;
  std::string q = "\"";
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < ' ' || c == 0x7f) {
      char buf[8];
      // A control byte becomes a four-character escape, so a newline is written as \x0a and one
      // request cannot split into two log lines.
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

std::string UtcNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

// --- Health -------------------------------------------------------------------

Health::Health(config::Settings settings, std::chrono::milliseconds reuse)
    : settings_(std::move(settings)), reuse_(reuse) {}

std::pair<int, std::string> Health::Probe(std::string* why) {
  // The lock is held across the connection attempt, so concurrent requests wait for one probe and
  // then take its cached answer instead of opening connections of their own.
  std::lock_guard<std::mutex> lk(mu_);
  const auto now = std::chrono::steady_clock::now();
  // answer_.first is 0 only before the first probe. After that, an answer younger than reuse_ is
  // returned with the same reason, without touching the database.
  if (answer_.first != 0 && now - last_ < reuse_) {
    if (why) *why = why_;
    return answer_;
  }
  why_.clear();
  try {
    auto conn = db::EngineOpener().Open(session::ConfiguredEngine(settings_),
                                        session::ConfiguredParameters(settings_));
    const int version = store::SchemaVersion(*conn);
    answer_ = {200, nlohmann::json{{"status", "ok"},
                                   {"database", "reachable"},
                                   {"schema_version", version},
                                   {"latest_schema_version", store::LatestSchemaVersion()}}
                        .dump()};
  } catch (const std::exception& e) {
    why_ = e.what();
    answer_ = {503, nlohmann::json{{"status", "unavailable"}, {"database", "unreachable"}}.dump()};
  }
  // The reuse period counts from the end of the probe, so a slow connection attempt does not
  // shorten the time its answer is reused.
  last_ = std::chrono::steady_clock::now();
  if (why) *why = why_;
  return answer_;
}

// --- RequestLog -----------------------------------------------------------------

std::shared_ptr<RequestLog> RequestLog::Open(const std::string& file) {
  if (file.empty()) return std::shared_ptr<RequestLog>(new RequestLog(stderr, false));
  // O_APPEND puts each write at the current end of the file. The 0600 mode applies only when the
  // file is created.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
  if (f == nullptr) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("无法打开日志文件 " + file + "：" + std::strerror(errno));
  }
  return std::shared_ptr<RequestLog>(new RequestLog(f, true));
}

RequestLog::~RequestLog() {
  if (owned_) std::fclose(to_);
}

void RequestLog::MarkStart() { t_request_start = std::chrono::steady_clock::now(); }

void RequestLog::Write(const httplib::Request& req, const httplib::Response& res,
                       const std::string& account, const std::string& op_name) {
  long ms = 0;
  if (t_request_start != std::chrono::steady_clock::time_point{})
    ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - t_request_start)
                               .count());
  // Reset so that a later request on this thread that never calls MarkStart logs ms=0, not a time
  // counted from an old start.
  t_request_start = {};
  Line(UtcNow() + " account=" + Field(account) + " operator=" + Field(op_name) +
       " op=" + Field(OperationOf(req)) + " status=" + std::to_string(res.status) +
       " ms=" + std::to_string(ms));
}

void RequestLog::Note(const std::string& text) { Line(UtcNow() + " note=" + Field(text)); }

void RequestLog::Line(const std::string& text) {
  std::lock_guard<std::mutex> lk(mu_);
  std::fprintf(to_, "%s\n", text.c_str());
  std::fflush(to_);
}

void AddOperationsRoutes(
    httplib::Server& http, const config::Settings& settings, std::chrono::milliseconds health_reuse,
    std::shared_ptr<RequestLog> log,
    std::function<std::pair<std::string, std::string>(const httplib::Request&)> who) {
  auto health = std::make_shared<Health>(settings, health_reuse);
  http.Get("/health", [health, log](const httplib::Request&, httplib::Response& res) {
    std::string why;
    auto [status, body] = health->Probe(&why);
    // A cached failure reason is noted again for each reused answer, not only when the probe
    // actually ran.
    if (log && !why.empty()) log->Note("health: " + why);
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json");
  });
  if (!log) return;
  http.set_logger([log, who](const httplib::Request& req, const httplib::Response& res) {
    auto [account, name] = who(req);
    log->Write(req, res, account, name);
  });
}

std::string OperationOf(const httplib::Request& req) {
  std::string op = req.method + " " + req.path;
  if (req.path != "/api/event") return op;
  // The event's kind and the shape, control or button it names; never the
  // text typed into a control.
  auto event = nlohmann::json::parse(req.body, nullptr, false);
  if (!event.is_object()) return op;
  // Only string members are appended, in this fixed order, each cut to 40 bytes:
  // {"type":"click","name":"刷新"} gives "POST /api/event click 刷新". A number or a missing key adds
  // nothing.
  for (const char* key : {"type", "shape", "name", "button"}) {
    auto it = event.find(key);
    if (it != event.end() && it->is_string()) op += " " + it->get<std::string>().substr(0, 40);
  }
  return op;
}

}  // namespace sb::host
