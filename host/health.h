// The host's operational side: GET /health, which tells a monitor whether
// the configured database answers and at which schema version, and the
// request log, one line per request with its time, account, operator,
// operation and duration.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <httplib.h>

#include "platform/config/settings.h"

namespace sb::host {

// Answers GET /health: 200 {"status":"ok","database":"reachable",
// "schema_version":N} or 503 {"status":"unavailable","database":
// "unreachable"}. Each probe opens a connection of its own, so the answer
// follows the database without restarting the host; an answer is reused
// for `reuse` so that a busy monitor cannot flood the database with
// connections. The reason for a failure goes to the request log, not to
// the unauthenticated caller.
class Health {
 public:
  Health(config::Settings settings, std::chrono::milliseconds reuse);
  // Status and JSON body; `why` gets the failure, if any.
  std::pair<int, std::string> Probe(std::string* why = nullptr);

 private:
  const config::Settings settings_;
  const std::chrono::milliseconds reuse_;
  std::mutex mu_;
  std::chrono::steady_clock::time_point last_{};
  std::pair<int, std::string> answer_;
  std::string why_;
};

// One line per request:
//   2026-12-13T05:20:01Z account=ACME operator=admin op="POST /api/event click 刷新" status=200 ms=12
// Values are quoted where needed and never carry what the user typed
// (texts, passwords): the operation names the path and, for events, their
// type and the shape or control.
class RequestLog {
 public:
  // Appends to `file` (created readable by the owner alone); "" means
  // standard error. Throws std::runtime_error when the file cannot be opened.
  static std::shared_ptr<RequestLog> Open(const std::string& file);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Notes the start of the request this thread is handling.
  static void MarkStart();
  void Write(const httplib::Request& req, const httplib::Response& res, const std::string& account,
             const std::string& op_name);
  // A line about the host itself (e.g. why /health failed).
  void Note(const std::string& text);

 private:
  explicit RequestLog(std::FILE* to, bool owned) : to_(to), owned_(owned) {}
  void Line(const std::string& text);

  std::FILE* to_;
  bool owned_;
  std::mutex mu_;
};

// Adds GET /health to `http` and, with a log, writes a line for every
// request; `who` names the account and operator of a request's session.
void AddOperationsRoutes(
    httplib::Server& http, const config::Settings& settings, std::chrono::milliseconds health_reuse,
    std::shared_ptr<RequestLog> log,
    std::function<std::pair<std::string, std::string>(const httplib::Request&)> who);

// The operation of a request as the log names it.
std::string OperationOf(const httplib::Request& req);

}  // namespace sb::host
