// The picture upload client against a loopback server that records the
// request it receives byte for byte.
#include "platform/http/post_file.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace sb::http {
namespace {

// Accepts one connection, reads one request (headers, then Content-Length
// bytes of body) and answers `reply` with status 200.
class RecordingServer {
 public:
  // Binds to the loopback address with port 0 so the system picks a free port, reads that port
  // back with getsockname, and only then starts the serving thread. A client that connects as soon
  // as the constructor returns is queued by listen rather than refused.
  explicit RecordingServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Joins before closing the listening socket. Every server must therefore receive its one
  // connection before it is destroyed, or the join waits in accept for ever.
  ~RecordingServer() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  // The path carries a query string so the tests can check that the request line keeps it.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/up?x=1"; }
  // The request as received, once the client is done.
  const std::string& Request() {
    // Joining first means request_ is read only after the serving thread has stopped appending to
    // it.
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  // The head keeps the blank line that ends the headers, and the body is everything after it: for
  // "H\r\n\r\nB" the head is "H\r\n\r\n" and the body is "B".
  std::string Head() { return Request().substr(0, Request().find("\r\n\r\n") + 4); }
  std::string Body() { return Request().substr(Request().find("\r\n\r\n") + 4); }

 private:
  // want stays npos until the blank line arrives, then becomes the total size to read. For headers
  // whose blank line starts at offset 100 and a Content-Length of 11, want is 100 + 4 + 11 = 115.
  // A read of zero or an error ends the loop early.
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    size_t want = std::string::npos;
    while (want == std::string::npos || request_.size() < want) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
      size_t end = request_.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        size_t at = request_.find("Content-Length: ");
        // A "Content-Length: " that appears only in the body does not count, and a request without
        // one gets a zero-length body. The 16 skips the header name, its colon and its space.
        size_t length = at < end ? std::stoul(request_.substr(at + 16)) : 0;
        want = end + 4 + length;
      }
    }
    // The exact length and "Connection: close" tell the client where the reply ends.
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply_.size()) +
                         "\r\nConnection: close\r\n\r\n" + reply_;
    (void)!write(c, answer.data(), answer.size());
    close(c);
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Written only by the serving thread; read through Request, which joins first.
  std::string request_;
};

// Each test gets its own directory, named by process id and test name, so parallel runs and
// separate tests never share files. TearDown removes the directory.
class PostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("sb_post_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The file keeps the given name because PostFile sends that name, encoded, in the part header.
  std::string Write(const std::string& name, const std::string& bytes) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::filesystem::path dir_;
};

// Each delimiter line in the body is two hyphens plus the boundary declared in the Content-Type
// header.
const std::string kHeadOf = "-------------------------------7dc18645076a\r\n"
                            "Content-Disposition: form-data; name=\"file\"; filename=\"";
// Starts with the CRLF that ends the file data, then gives the closing delimiter, which adds two
// hyphens after the boundary.
const std::string kTrailer = "\r\n-------------------------------7dc18645076a--\r\n";

// Spaces become '+', and every other byte that is not a letter or digit, including '.', '-', '_'
// and '~', becomes an uppercase %XX. As the test name says, non-ASCII names are encoded from their
// GBK bytes. AsciiToBytes turns a byte above 0x7F into '?'.
TEST(UrlEncodeTest, BytesOfTheGbkName) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"my photo.jpg", "my+photo%2Ejpg"},
      {"a-b_c~1.JPEG", "a%2Db%5Fc%7E1%2EJPEG"},
      {"商品.jpg", "%C9%CC%C6%B7%2Ejpg"},
      {"\t", "%09"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
  EXPECT_EQ(AsciiToBytes("ok\xE5"), "ok?");
}

TEST_F(PostFileTest, EmptyFileSendsHeaderAndTrailerOnly) {
  RecordingServer server("ok");
  PostResult r = PostFile(server.Url(), Write("empty.jpg", ""), "image/jpeg");
  ASSERT_TRUE(r.answered) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.response, "ok");
  std::string expected = kHeadOf + "empty%2Ejpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + kTrailer;
  EXPECT_EQ(server.Body(), expected);
  std::string head = server.Head();
  // rfind with a start position of 0 can only match at the beginning, so this is a starts-with
  // test.
  EXPECT_EQ(head.rfind("POST /up?x=1 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nContent-Type: multipart/form-data; boundary="
                      "-----------------------------7dc18645076a\r\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(expected.size()) + "\r\n"),
            std::string::npos)
      << head;
  // Searches again from just past the first match; finding nothing proves the header appears once.
  EXPECT_EQ(head.find("Content-Length", head.find("Content-Length") + 1), std::string::npos)
      << "one Content-Length only";
}

TEST_F(PostFileTest, FileBytesTravelUnchangedUnderTheEncodedName) {
  // The explicit length of 11 keeps the embedded NUL and the bytes after it. The CR LF and the
  // "--" show the file data is sent raw even when it looks like a delimiter.
  std::string bytes("\xFF\xD8\xFF\xE0\0\r\n--x\x01", 11);
  RecordingServer server("stored");
  PostOptions options;
  options.headers = {"X-Extra: 1"};
  PostResult r = PostFile(server.Url(), Write("my photo.jpg", bytes), "image/jpeg", options);
  ASSERT_TRUE(r.answered) << r.error;
  EXPECT_EQ(r.response, "stored");
  std::string expected =
      kHeadOf + "my+photo%2Ejpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + bytes + kTrailer;
  EXPECT_EQ(server.Body(), expected);
  // The offline builder must produce the same bytes that went over the wire.
  EXPECT_EQ(BuildMultipartBody(bytes, "my photo.jpg", kBoundary, "image/jpeg"), expected);
  EXPECT_NE(server.Head().find("\r\nContent-Length: " + std::to_string(expected.size()) + "\r\n"),
            std::string::npos);
  // Extra headers from the options are sent verbatim.
  EXPECT_NE(server.Head().find("\r\nX-Extra: 1\r\n"), std::string::npos);
}

TEST_F(PostFileTest, NoFileOrNoServerGivesNoAnswer) {
  PostResult missing = PostFile("http://127.0.0.1:9/", (dir_ / "none.jpg").string(), "image/jpeg");
  EXPECT_FALSE(missing.answered);
  EXPECT_FALSE(missing.error.empty());

  // A port nobody listens on: the one a just-closed listener had.
  int port;
  {
    RecordingServer gone("x");
    port = std::stoi(gone.Url().substr(17));
    PostFile(gone.Url(), Write("a.jpg", "a"), "image/jpeg");
  }
  PostOptions options;
  // Bounds the wait in case the closed port does not refuse promptly.
  options.timeout_seconds = 5;
  PostResult refused = PostFile("http://127.0.0.1:" + std::to_string(port) + "/", Write("b.jpg", "b"),
                                "image/jpeg", options);
  EXPECT_FALSE(refused.answered);
  EXPECT_TRUE(refused.response.empty());
}

}  // namespace
}  // namespace sb::http
