// Only the changes go over the wire: a browser that names the version of
// the state it holds gets JSON Patch operations that turn it into the state
// the server holds now, whatever the event changed (a page of a list, a
// dialog opening, a keystroke in it); a version the server no longer knows
// gets the whole state.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/session.h"
#include "tests/host/page_macros.h"

namespace sb::host {
namespace {

using nlohmann::json;
constexpr std::chrono::seconds kWait{20};

class DeltaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionOptions o;
    o.folder = std::filesystem::temp_directory_path() / ("sb_delta_" + RandomToken(4));
    folder_ = o.folder;
    o.layout = testing::PageLayout();
    o.macros = testing::Pages(600);
    session_ = std::make_unique<BrowserSession>("d1", std::move(o));
    json first = json::parse(session_->State(kWait, 0));
    version_ = first["version"];
    held_ = first["state"];
  }
  void TearDown() override {
    session_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Sends an event as the browser does and applies the answer to the
  // state it holds; returns the answer.
  json Send(const json& ev) {
    json delta = json::parse(session_->Event(ev, kWait, "", version_));
    EXPECT_TRUE(delta.contains("reply")) << delta.dump();
    if (delta.contains("patch")) {
      EXPECT_EQ(delta["base"], version_);
      held_ = held_.patch(delta["patch"]);
    } else {
      held_ = delta["state"];
    }
    version_ = delta["version"];
    return delta;
  }
  json Whole() { return json::parse(session_->State(kWait)); }

  std::filesystem::path folder_;
  std::unique_ptr<BrowserSession> session_;
  uint64_t version_ = 0;
  json held_;
};

TEST_F(DeltaTest, ChangesApplyToTheHeldStateAndGiveTheServersState) {
  auto click = [](const char* shape) { return json{{"type", "click"}, {"shape", shape}}; };
  auto typed = [](const char* box, const std::string& text) {
    return json{{"type", "form"}, {"form", "A_客户"}, {"control", box}, {"event", "Change"}, {"text", text}};
  };
  const std::vector<json> events = {
      click("Page"), click("Page"),  // a page of 600 rows, then the next one
      click("Dialog"), typed("TextBox1", "张"), typed("TextBox1", "张三"), typed("TextBox2", "x/~y"),
      {{"type", "form"}, {"form", "A_客户"}, {"control", "CommandButton1"}, {"event", "Click"}},
      click("Page"),
  };
  for (const json& ev : events) {
    json delta = Send(ev);
    EXPECT_TRUE(delta.contains("patch")) << ev.dump();
    EXPECT_EQ(held_, Whole()) << ev.dump();
  }
}

TEST_F(DeltaTest, AnUnknownVersionGetsTheWholeState) {
  json a = json::parse(session_->Event({{"type", "click"}, {"shape", "Page"}}, kWait, "", version_ + 12345));
  ASSERT_TRUE(a.contains("state"));
  EXPECT_FALSE(a.contains("patch"));
  json whole = a["state"];
  EXPECT_EQ(whole, Whole());
  // And the version it names is good for the next changes.
  version_ = a["version"];
  held_ = whole;
  EXPECT_TRUE(Send({{"type", "click"}, {"shape", "Page"}}).contains("patch"));
  EXPECT_EQ(held_, Whole());
}

}  // namespace
}  // namespace sb::host
