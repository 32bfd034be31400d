/*
 * Replaces the HTTP server's per-connection handling with limits. Each accepted socket is wrapped
 * in a DeadlineStream, counted against its peer address by Enter and Leave, and then serves
 * requests in a keep-alive loop. The loop ends when the request count runs out, the client stays
 * idle, a request fails, or the listening socket is closed. Enter and Leave share the open_ map
 * under mu_, and slot_freed_ wakes connections waiting for a turn. A peer still over its share
 * after wait_for_turn gets a plain 503 and is closed.
 */
#include "host/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sb::host {

namespace {

using Clock = std::chrono::steady_clock;

// Gives the numeric text of an IPv4 or IPv6 address; other families give "" from the zeroed
// buffer, so all such peers share one count in open_.
std::string AddressOf(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (a.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof(text));
  } else if (a.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof(text));
  }
  return text;
}

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// Waits for `events` on the socket for at most `ms`; true when ready.
bool Ready(socket_t sock, short events, int ms) {
  // Retries on EINTR; a negative ms is raised to 0, which polls without waiting. A timeout or an
  // error gives false.
  pollfd p{sock, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, std::max(ms, 0));
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

int MillisUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  // Clamps the wait to between 0 and 2^30 ms, so an overdue deadline polls without blocking and a
  // far one still fits poll's int.
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
}

// The connection as the request parser sees it: reads are buffered, and a
// request has to arrive before its deadline.
class DeadlineStream : public httplib::Stream {
 public:
  // Holds the limits by reference; the stream lives only inside process_and_close_socket, while
  // the server's limits_ lasts longer.
  DeadlineStream(socket_t sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

  // A new request starts: its deadline is set from now.
  void StartRequest() {
    // Bytes already buffered from a pipelined request are not counted toward the new request's
    // allowance.
    start_ = Clock::now();
    received_ = 0;
  }
  bool HasBuffered() const { return pos_ < buf_.size(); }

  bool is_readable() const override {
    // Buffered bytes count as readable without touching the socket.
    return HasBuffered() || Ready(sock_, POLLIN, MillisUntil(Deadline()));
  }
  bool is_writable() const override {
    // Sending uses its own fixed timeout rather than the request deadline.
    return Ready(sock_, POLLOUT, static_cast<int>(limits_.send_timeout.count()));
  }
  ssize_t read(char* ptr, size_t size) override {
    if (!HasBuffered()) {
      // Past the deadline the read fails with -1, which ends the request and cuts off a client
      // that sends too slowly.
      if (!Ready(sock_, POLLIN, MillisUntil(Deadline()))) return -1;
      buf_.resize(16384);
      ssize_t n;
      do {
        n = ::recv(sock_, buf_.data(), buf_.size(), 0);
      } while (n < 0 && errno == EINTR);
      // 0 means the peer closed and a negative value means an error; both are passed on with the
      // buffer emptied.
      if (n <= 0) {
        buf_.clear();
        pos_ = 0;
        return n;
      }
      buf_.resize(static_cast<size_t>(n));
      pos_ = 0;
      received_ += static_cast<size_t>(n);
    }
    // Copies from the buffer, so a call may return fewer bytes than were asked for.
    size_t n = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      // With MSG_NOSIGNAL, a closed peer yields an error here instead of a SIGPIPE signal.
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof(a);
    // On failure, ip and port keep the caller's values; process_and_close_socket's address then
    // stays "".
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      ip = AddressOf(a);
      port = PortOf(a);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof(a);
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      ip = AddressOf(a);
      port = PortOf(a);
    }
  }
  socket_t socket() const override { return sock_; }

 private:
  Clock::time_point Deadline() const {
    // Each full bytes_per_second received adds one second, and a limit of 0 counts as 1. For
    // example, request_time 10 s, 1000 bytes per second and 2500 bytes received give 2 extra
    // seconds, so the deadline is start plus 12 s.
    auto extra = std::chrono::seconds(received_ / std::max<size_t>(limits_.bytes_per_second, 1));
    return start_ + limits_.request_time + extra;
  }

  socket_t sock_;
  const ConnectionLimits& limits_;
  Clock::time_point start_ = Clock::now();
  size_t received_ = 0;
  std::string buf_;
  size_t pos_ = 0;
};

void CloseSocket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
  // SO_REUSEADDR only: a restarted server binds at once, but a second one
  // does not share the port (SO_REUSEPORT would split the requests).
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
}

int GuardedServer::Bind(const std::string& address, int port) {
  // Port 0 takes any free port and returns the one chosen; otherwise it returns the given port on
  // success and -1 on failure.
  int bound = port == 0 ? bind_to_any_port(address) : (bind_to_port(address, port) ? port : -1);
  if (bound < 0) return -1;
  ::listen(svr_sock_, limits_.listen_backlog);
  return bound;
}

void GuardedServer::Close() {
  // The exchange closes the socket once, even if Close is called twice; the INVALID_SOCKET it
  // leaves is what the serving loops watch to stop.
  socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
}

size_t GuardedServer::OpenConnections(const std::string& address) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = open_.find(address);
  // Entries are erased when they reach zero, so a missing address means no open connections.
  return it == open_.end() ? 0 : it->second;
}

bool GuardedServer::Enter(const std::string& address) {
  std::unique_lock<std::mutex> lk(mu_);
  // A burst of quick requests waits a moment for a turn; a client holding
  // its share with slow or idle connections gets no more.
  bool turn = slot_freed_.wait_for(lk, limits_.wait_for_turn, [&] {
    auto it = open_.find(address);
    return it == open_.end() || it->second < limits_.per_address;
  });
  if (!turn) return false;
  // operator[] inserts a new address at 0 before the increment.
  ++open_[address];
  return true;
}

void GuardedServer::Leave(const std::string& address) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = open_.find(address);
    if (it != open_.end() && --it->second == 0) open_.erase(it);
  }
  // Notifies all waiters after unlocking, since waiters for every address share this one condition
  // variable.
  slot_freed_.notify_all();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  DeadlineStream strm(sock, limits_);
  std::string address;
  int port = 0;
  strm.get_remote_ip_and_port(address, port);
  if (!Enter(address)) {
    const std::string body = "该地址的连接过多，请稍后再试。\n";
    const std::string busy = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Content-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\nRetry-After: 5\r\n\r\n" + body;
    strm.write(busy.data(), busy.size());
    // Read what the client sent before closing, so that it gets the answer
    // rather than a reset.
    ::shutdown(sock, SHUT_WR);
    char sink[4096];
    // Drains input for at most 200 ms, stopping early when the client closes or goes quiet.
    for (auto until = Clock::now() + std::chrono::milliseconds(200);
         Ready(sock, POLLIN, MillisUntil(until)) && ::recv(sock, sink, sizeof(sink), 0) > 0;) {
    }
    ::close(sock);
    // Returns without calling Leave, because Enter did not count this connection.
    return false;
  }
  bool ret = false;
  // keep_alive_max_count_ caps the number of requests served on one connection.
  size_t count = keep_alive_max_count_;
  const int idle_ms = static_cast<int>(limits_.keep_alive_idle.count());
  while (count > 0 && svr_sock_ != INVALID_SOCKET) {
    // Wait for the next request in short steps, so that stopping the server
    // is not held up by an idle connection.
    if (!strm.HasBuffered()) {
      bool ready = false;
      // Waits in steps of at most 100 ms up to keep_alive_idle; an idle limit of 250 ms waits 100,
      // then 100, then 50.
      for (int waited = 0; waited < idle_ms && svr_sock_ != INVALID_SOCKET; waited += 100) {
        if (Ready(sock, POLLIN, std::min(100, idle_ms - waited))) {
          ready = true;
          break;
        }
      }
      // If the client stays idle too long or the server is closing, the connection ends and ret
      // keeps the previous request's result.
      if (!ready) break;
    }
    // Each request gets a fresh deadline before it is parsed.
    strm.StartRequest();
    bool closed = false;
    // count == 1 marks the last request allowed, so its response closes the connection.
    ret = process_request(strm, count == 1, closed, nullptr);
    if (!ret || closed) break;
    --count;
  }
  // Each exit from the loop reaches this point, so the count taken by Enter is given back once.
  Leave(address);
  CloseSocket(sock);
  return ret;
}

}  // namespace sb::host
