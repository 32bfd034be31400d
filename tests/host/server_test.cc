// The HTTP side of the host on a loopback port: session cookies, CSRF
// tokens, separate sessions, idle expiry, upload limits and downloads.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host/server.h"
#include "tests/host/fake_macros.h"
#include "tests/host/test_server.h"
#include "tests/support/test_util.h"

namespace sb::host {
namespace {

using nlohmann::json;

class ServerTest : public ::testing::Test {
 protected:
  // Long enough that no session ends while a slow test still uses it.
  void SetUp() override { StartServer(std::chrono::minutes(10)); }
  // Starts a server whose sessions end after `idle`; stops a running one
  // first.
  void StartServer(std::chrono::milliseconds idle) {
    host_.reset();
    host_ = std::make_unique<testing::TestServer>([idle](ServeOptions& o) {
      o.settings.host.upload_limit_bytes = 64;
      o.layout = testing::TinyLayout();
      o.idle = idle;
      o.macros = testing::Fake([](MacrosEnv& env, const workbook::EventOutcome& e) {
        if (e.name == "Go") {
          std::ofstream(std::filesystem::path(env.ui.PickFolder("")) / "列表.xlsx") << "xlsx-bytes";
          env.ui.PickOpenFile("", "导入");
        }
      });
    });
    port_ = host_->port();
    server_ = &host_->server();
    dir_ = host_->dir();
  }

  using Browser = testing::Browser;
  Browser Open() { return testing::OpenBrowser(port_); }

  std::unique_ptr<testing::TestServer> host_;
  Server* server_ = nullptr;
  std::filesystem::path dir_;
  int port_ = 0;
};

TEST_F(ServerTest, CookieIsHttpOnlyStrictAndEventsNeedTheToken) {
  httplib::Client c("127.0.0.1", port_);
  auto r = c.Get("/api/state");
  ASSERT_TRUE(r);
  std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(json::parse(r->body)["state"]["sheet"]["name"], "登录");
  EXPECT_EQ(c.Get("/")->status, 200);

  Browser b = Open();
  json ev = {{"type", "control"}, {"name", "TextBox1"}, {"text", "x"}};
  for (const char* token : {"", "0000", "wrong-token-of-the-right-length-wrong-token-of-the-right-leng"}) {
    httplib::Headers h{{"Cookie", b.cookie}, {"X-CSRF-Token", token}};
    EXPECT_EQ(b.http->Post("/api/event", h, ev.dump(), "application/json")->status, 403) << token;
  }
  b.Post(ev);
  EXPECT_TRUE(b.state["reply"]["ok"]);
  // Session folders show in export messages: none is named after a cookie.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "data" / "sessions"))
    EXPECT_EQ(b.cookie.find(e.path().filename().string()), std::string::npos);
}

TEST_F(ServerTest, TwoBrowsersNeverSeeEachOthersInput) {
  Browser a = Open(), b = Open();
  ASSERT_NE(a.cookie, b.cookie);
  a.Post({{"type", "control"}, {"name", "TextBox1"}, {"text", "alpha"}});
  b.Post({{"type", "control"}, {"name", "TextBox1"}, {"text", "beta"}});
  a.Get();
  b.Get();
  EXPECT_NE(a.state.dump().find("alpha"), std::string::npos);
  EXPECT_EQ(a.state.dump().find("beta"), std::string::npos);
  EXPECT_EQ(b.state.dump().find("alpha"), std::string::npos);
  // One browser's token does not work with the other's cookie.
  httplib::Headers mixed{{"Cookie", a.cookie}, {"X-CSRF-Token", b.csrf}};
  EXPECT_EQ(a.http->Post("/api/event", mixed, "{}", "application/json")->status, 403);
  EXPECT_EQ(server_->SessionCount(), 2u);
}

TEST_F(ServerTest, IdleSessionEndsAndTheNextRequestMeetsANewOne) {
  // Sessions end after three quiet seconds here: ample for two requests on a
  // slow machine, short enough to wait for.
  StartServer(std::chrono::seconds(3));
  Browser a = Open();
  std::string old = a.cookie;
  a.Post({{"type", "control"}, {"name", "TextBox1"}, {"text", "alpha"}});
  ASSERT_FALSE(a.expired);
  // The server's own reaper ends the quiet session.
  EXPECT_TRUE(sb::testing::WaitUntil([&] { return server_->SessionCount() == 0; }));
  a.Post({{"type", "control"}, {"name", "TextBox1"}, {"text", "late"}});
  EXPECT_TRUE(a.expired);
  EXPECT_NE(a.cookie, old);
  EXPECT_EQ(a.state["sheet"]["name"], "登录");
  EXPECT_EQ(a.state.dump().find("late"), std::string::npos);  // not applied to the new session
}

TEST_F(ServerTest, ExportDownloadsAndUploadsStayWithinTheSession) {
  Browser a = Open(), b = Open();
  a.Post({{"type", "click"}, {"shape", "Go"}});
  ASSERT_EQ(a.state["downloads"].size(), 1u);
  std::string url = "/api/download?name=" + std::string("%E5%88%97%E8%A1%A8.xlsx");
  auto got = a.http->Get(url, a.Headers(false));
  ASSERT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "xlsx-bytes");
  EXPECT_NE(got->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
  EXPECT_EQ(b.http->Get(url, b.Headers(false))->status, 404);

  auto upload = [&](Browser& br, const std::string& body) {
    auto h = br.Headers();
    h.emplace("X-File-Name", "a.xlsx");
    return br.http->Post("/api/upload", h, body, "application/octet-stream")->status;
  };
  EXPECT_EQ(upload(a, std::string(65, 'x')), 413);  // over the limit
  EXPECT_EQ(upload(b, "small"), 409);                // b asked for no file
  EXPECT_EQ(upload(a, "small"), 200);
}

}  // namespace
}  // namespace sb::host
