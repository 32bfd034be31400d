// The HTTP server under the host, hardened against clients that would take
// it over: a client address holds at most a few connections at once (one
// more waits a moment for a turn, then is answered "503"), a request must arrive whole within a short
// time (a slow trickle of header lines cannot keep a worker), an idle
// kept-alive connection is closed soon, the listen queue is long enough for
// bursts of new connections, and a second server cannot bind the same port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include <httplib.h>

namespace sb::host {

struct ConnectionLimits {
  size_t per_address = 16;                            // open connections per client address
  std::chrono::milliseconds wait_for_turn{1000};      // a connection over that waits this long
  std::chrono::milliseconds request_time{10000};      // to receive a request's head and first 64 KiB
  size_t bytes_per_second = 65536;                    // every further 64 KiB adds a second
  std::chrono::milliseconds keep_alive_idle{3000};    // an idle kept-alive connection is closed
  std::chrono::milliseconds send_timeout{10000};      // a client that reads nothing is dropped
  int listen_backlog = 4096;                          // the kernel caps it at its own maximum
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits);

  // Binds like bind_to_port / bind_to_any_port, then lengthens the listen
  // queue. Returns the port, or -1.
  int Bind(const std::string& address, int port);

  // Closes the listening socket, so that listening ends at once or never
  // starts (the library's stop() acts only while it is listening).
  void Close();

  // Connections open now from `address` (for tests).
  size_t OpenConnections(const std::string& address) const;

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool Enter(const std::string& address);
  void Leave(const std::string& address);

  ConnectionLimits limits_;
  mutable std::mutex mu_;
  std::condition_variable slot_freed_;
  std::map<std::string, size_t> open_;
};

}  // namespace sb::host
