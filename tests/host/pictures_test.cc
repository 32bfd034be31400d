// The host's picture service with plain HTTP requests: a session sees and
// changes only the pictures of the account it is logged in to, uploads are
// images within the limit, and a library's own upload proves its session.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "host/pictures.h"
#include "host/server.h"
#include "masterdata/pictures.h"
#include "session/library.h"
#include "tests/host/test_server.h"

namespace sb::host {
namespace {

using nlohmann::json;
using testing::Browser;

// Each picture is a few leading bytes marking its kind plus filler; the service judges by content,
// so the filler only sets the size: 64, 38, 36 and 42 bytes, far under the 1000-byte limit.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j');
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(30, 'p');
const std::string kGif = "GIF89a" + std::string(30, 'g');
const std::string kBmp = "BM" + std::string(40, 'b');

// A workbook whose shapes log in to the account they are named after, log
// out, or post a picture through the library as the product dialog does.
json Layout() {
  json shapes = json::array();
  for (const char* name : {"demo", "other", "logout", "upload"})
    shapes.push_back({{"name", name}, {"left", 10}, {"top", 10}, {"width", 60}, {"height", 20},
                      {"text", name}, {"onAction", "Sheet1.An"}});
  return {{"name", "t.xlsm"},
          {"sheets", {{{"name", "登录"}, {"codeName", "Sheet1"}, {"protect", false}, {"shapes", shapes}}}}};
}

// Shared between the fixture and each AccountMacros: the test sets file before clicking "upload",
// and the macro writes ok and why back for the test to check.
struct Uploads {
  std::string file;  // what the "upload" shape posts
  bool ok = false;
  std::string why;
};

// The account is whatever account shape was clicked last, and the "upload" shape calls the
// library's picture upload under that account, as a product dialog would.
class AccountMacros : public Macros {
 public:
  AccountMacros(MacrosEnv& env, Uploads* uploads) : env_(env), uploads_(uploads) {}
  void Open() override {}
  bool QueryClose() override { return false; }
  // Any name but "logout" and "upload" becomes the account, so clicking "demo" or "other" logs in
  // without a password.
  void Forward(const workbook::EventOutcome& e) override {
    if (e.name == "logout") {
      account_.clear();
    } else if (e.name == "upload") {
      // The library is given the host's clock, settings, own_pictures and opener, so its upload
      // goes to this server the way a real session's library would.
      session::LibraryEnv le;
      le.clock = &env_.clock;
      le.settings = env_.settings;
      le.own_pictures = env_.own_pictures;
      le.opener = env_.opener;
      session::Library lib(std::move(le));
      lib.AccountCode = account_;
      // Cleared first so a reason left by an earlier failure cannot show after a success.
      uploads_->why.clear();
      // Product 0002, so these uploads never touch the 0001 picture of the form uploads.
      uploads_->ok = masterdata::UploadPicture(lib, uploads_->file, "0002", &uploads_->why);
    } else {
      account_ = e.name;
    }
  }
  bool LoggedIn() const override { return !account_.empty(); }
  std::pair<std::string, std::string> Operator() const override { return {account_, "op"}; }

 private:
  MacrosEnv& env_;
  Uploads* uploads_;
  std::string account_;
};

class PictureServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<testing::TestServer>([this](ServeOptions& o) {
      // The oversized case in the second test is 3 + 998 = 1001 bytes, one over.
      o.settings.host.upload_limit_bytes = 1000;
      o.layout = Layout();
      o.macros = [this](MacrosEnv& env) { return std::make_unique<AccountMacros>(env, &uploads_); };
    });
  }

  Browser Open(const std::string& account = "") {
    Browser b = testing::OpenBrowser(host_->port());
    // An empty account leaves the browser anonymous.
    if (!account.empty()) Click(b, account);
    return b;
  }
  void Click(Browser& b, const std::string& shape) {
    b.Post({{"type", "click"}, {"sheet", "登录"}, {"shape", shape}});
    // A failed ASSERT here leaves only Click, not the calling test.
    ASSERT_EQ(b.status, 200) << b.body;
  }
  // Posts `bytes` as the picture of demo's product 0001 the way the show
  // page's form does; the status.
  int Upload(Browser& b, const std::string& bytes, const std::string& account = "demo",
             bool with_token = true) {
    // The file name and declared type always say JPEG, so an accepted PNG, GIF or BMP shows the
    // service going by the bytes, not these labels.
    httplib::MultipartFormDataItems items = {{"file", bytes, "a picture.jpg", "image/jpeg"}};
    if (with_token) items.push_back({"csrf", b.csrf, "", ""});
    // SQM names the account and BH the product; the session comes from the cookie, so the URL's
    // account and the logged-in one can differ.
    auto r = b.http->Post("/pictures/ShanChuan.asp?SQM=" + account + "&BH=0001&now=1",
                          httplib::Headers{{"Cookie", b.cookie}}, items);
    last_body_ = r ? r->body : "";
    return r ? r->status : 0;
  }
  httplib::Result Get(Browser& b, const std::string& path) {
    return b.http->Get(path, httplib::Headers{{"Cookie", b.cookie}});
  }
  // A stored picture is named <number>.jpg in demo's folder whatever kind was uploaded.
  std::filesystem::path Stored(const std::string& number) const {
    return host_->dir() / "data" / "pictures" / "demo" / (number + ".jpg");
  }

  // Declared before host_ so it outlives the server, whose macros keep a pointer to it.
  Uploads uploads_;
  std::unique_ptr<testing::TestServer> host_;
  std::string last_body_;
};

TEST_F(PictureServiceTest, OnlyASessionOfTheAccountSeesOrChangesItsPictures) {
  Browser demo = Open("demo");
  ASSERT_EQ(Upload(demo, kJpeg), 200) << last_body_;
  EXPECT_NE(last_body_.find("上传成功"), std::string::npos);
  EXPECT_NE(last_body_.find("<img"), std::string::npos);
  ASSERT_TRUE(std::filesystem::is_regular_file(Stored("0001")));  // in the data folder

  const std::string file = "/pictures/TP/demo/0001.jpg?now=2024-01-15%2009%3A30%3A00";
  auto mine = Get(demo, file);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 200);
  EXPECT_EQ(mine->body, kJpeg);
  EXPECT_EQ(mine->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(Get(demo, "/pictures/TP/DEMO/0001.jpg")->status, 200);  // codes ignore letter case

  Browser other = Open("other");
  Browser anonymous = Open();
  for (Browser* b : {&other, &anonymous}) {
    auto r = Get(*b, file);
    // 404 with an empty body does not reveal that the picture exists, while the page, upload and
    // LX=1 requests get 403.
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(r->body.empty());
    auto page = Get(*b, "/pictures/TP/TP.asp?SQM=demo&BH=0001&now=1");
    EXPECT_EQ(page->status, 403);
    EXPECT_EQ(page->body.find("<img"), std::string::npos);
    EXPECT_EQ(Upload(*b, kPng), 403);
    EXPECT_EQ(Get(*b, "/pictures/TP/TP.asp?SQM=demo&BH=0001&LX=1&now=1")->status, 403);
  }
  EXPECT_EQ(Upload(demo, kPng, "demo", /*with_token=*/false), 403);  // no CSRF token
  EXPECT_EQ(Get(demo, file)->body, kJpeg);  // nothing above changed it

  // Logged out, the same browser gets nothing either.
  Click(demo, "logout");
  EXPECT_EQ(Get(demo, file)->status, 404);
  // Logged back in, the owner's LX=1 request deletes the picture: the page then says there is
  // none, and the file is gone from disk.
  Click(demo, "demo");
  auto gone = Get(demo, "/pictures/TP/TP.asp?SQM=demo&BH=0001&LX=1&now=2");
  EXPECT_EQ(gone->status, 200);
  EXPECT_NE(gone->body.find("暂无图片"), std::string::npos);
  EXPECT_EQ(Get(demo, file)->status, 404);
  EXPECT_FALSE(std::filesystem::exists(Stored("0001")));
}

TEST_F(PictureServiceTest, UploadsAreImagesByContentWithinTheLimit) {
  Browser demo = Open("demo");
  struct Case {
    std::string bytes;
    int status;
    const char* says;
  } cases[] = {
      {kJpeg, 200, "上传成功"},
      {kPng, 200, "上传成功"},
      {kGif, 200, "上传成功"},
      {kBmp, 200, "上传成功"},
      {"<html>not a picture</html>", 415, "不是图片文件"},
      {"", 415, "不是图片文件"},
      {std::string("\xFF\xD8\xFF", 3) + std::string(998, 'x'), 413, "图片超过上传上限"},
  };
  // Every case targets product 0001, so each accepted upload replaces the previous one.
  for (const Case& c : cases) {
    EXPECT_EQ(Upload(demo, c.bytes), c.status) << c.says;
    EXPECT_NE(last_body_.find(c.says), std::string::npos) << last_body_;
    if (c.status == 200) {
      // Served back unchanged, with the type ImageType derives from the same bytes.
      EXPECT_EQ(Get(demo, "/pictures/TP/demo/0001.jpg")->body, c.bytes);
      EXPECT_EQ(Get(demo, "/pictures/TP/demo/0001.jpg")->get_header_value("Content-Type"),
                ImageType(c.bytes));
    }
  }
  EXPECT_EQ(Get(demo, "/pictures/TP/demo/0001.jpg")->body, kBmp);  // the refusals kept the last
}

TEST_F(PictureServiceTest, TheLibrarysUploadProvesItsSession) {
  Browser demo = Open("demo");
  uploads_.file = (host_->dir() / "my photo.jpg").string();
  std::ofstream(uploads_.file, std::ios::binary) << kJpeg;
  Click(demo, "upload");
  EXPECT_TRUE(uploads_.ok) << uploads_.why;
  EXPECT_EQ(Get(demo, "/pictures/TP/demo/0002.jpg")->body, kJpeg);

  // A refusal is a failed upload, with the service's reason.
  std::ofstream(uploads_.file, std::ios::binary | std::ios::trunc) << "text";
  Click(demo, "upload");
  EXPECT_FALSE(uploads_.ok);
  EXPECT_NE(uploads_.why.find("不是图片文件"), std::string::npos) << uploads_.why;

  // Without the pass, or with a wrong one, nothing is stored.
  httplib::Client raw("127.0.0.1", host_->port());
  httplib::MultipartFormDataItems items = {{"file", kPng, "x.png", "image/png"}};
  // The empty string sends no header; the other is well-formed but wrong.
  for (const char* pass : {"", "0123456789abcdef"}) {
    httplib::Headers h;
    if (*pass) h.emplace(kPicturePassHeader, pass);
    auto r = raw.Post("/pictures/ShanChuan.asp?SQM=demo&BH=0002", h, items);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(masterdata::UploadFailed(r->body));
  }
  // Neither refused post replaced the library's picture.
  EXPECT_EQ(Get(demo, "/pictures/TP/demo/0002.jpg")->body, kJpeg);
}

}  // namespace
}  // namespace sb::host
