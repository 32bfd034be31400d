/*
 * Stores and serves the product pictures of each account on the host's own HTTP server.
 * AddPictureRoutes builds one PictureService and registers three regex routes under the configured
 * base path: the show page, the upload and the raw file. Each handler first asks the visitor
 * callback who sent the request. It admits the request only when the session's account equals the
 * requested one, ignoring ASCII case, and maps account and number to <folder>/<encoded lower-case
 * account>/<encoded number>.jpg. Uploads are checked for proof, size and image content, then
 * written to a temporary file and renamed into place.
 */
#include "host/pictures.h"

#include <openssl/crypto.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "host/print_page.h"
#include "masterdata/pictures.h"
#include "platform/text/utf.h"

namespace sb::host {

namespace {

namespace fs = std::filesystem;

// A file or folder name for a value: PercentEncode keeps it to letters,
// digits, "-", "_", "~" and "." (a leading "." is encoded as well, so no
// name is "." or ".." or hidden).
std::string StoredName(std::string_view value) {
  // Because "/" is encoded too, a value like "../x" becomes "%2E.%2Fx" and stays one name inside
  // its folder.
  std::string name = text::PercentEncode(value);
  if (!name.empty() && name[0] == '.') name.replace(0, 1, "%2E");
  return name;
}

// Account codes compare without regard to the case of ASCII letters.
std::string AccountKey(std::string_view account) { return text::AsciiLower(account); }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses the largest unit that divides the limit evenly: 2097152 gives "2 MB", 3072 gives "3 KB",
// and 1536 stays "1536 字节".
std::string FormatLimit(int64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
    return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " 字节";
}

class PictureService {
 public:
  PictureService(std::string base, fs::path folder, int64_t limit,
                 std::function<PictureVisitor(const httplib::Request&)> visitor)
      : base_(std::move(base)), folder_(std::move(folder)), limit_(limit),
        visitor_(std::move(visitor)) {}

  void ShowPage(const httplib::Request& req, httplib::Response& res) {
    std::string account = req.get_param_value("SQM");
    std::string number = req.get_param_value("BH");
    PictureVisitor v = visitor_(req);
    // The access check comes before the deletion, so LX=1 removes nothing for a visitor of another
    // account.
    if (!Admits(v, account)) return Refuse(res, 403, "没有查看该图片的权限。");
    std::string message;
    if (req.get_param_value("LX") == "1" && !number.empty()) {
      std::error_code ec;
      // A missing file is not an error for remove, so deleting an absent picture just shows the
      // page with no message.
      fs::remove(FileOf(account, number), ec);
      if (ec) {
        message = "图片删除失败。";
        res.status = 500;
      }
    }
    Page(res, v, account, number, message);
  }

  void Upload(const httplib::Request& req, httplib::Response& res) {
    std::string account = req.get_param_value("SQM");
    std::string number = req.get_param_value("BH");
    PictureVisitor v = visitor_(req);
    // A browser's form carries the session's CSRF token; a library's post
    // carries the pass that the visitor has already checked.
    std::string token = req.has_header("X-CSRF-Token") ? req.get_header_value("X-CSRF-Token")
                                                       : req.get_file_value("csrf").content;
    // The lengths are compared first, then the bytes with CRYPTO_memcmp, whose time does not
    // depend on where the bytes differ. An empty session token proves nothing.
    bool proven = v.by_pass || (!v.csrf.empty() && token.size() == v.csrf.size() &&
                                CRYPTO_memcmp(token.data(), v.csrf.data(), token.size()) == 0);
    // Pass clients get plain text with the error marker appended on any refusal. Browsers get the
    // show page again, with the message and the same status.
    auto answer = [&](int status, const std::string& text) {
      if (v.by_pass) {
        res.status = status;
        res.set_header("Cache-Control", "no-store");
        // A refusal also carries the error text a picture client looks for.
        std::string body = status == 200 ? text
                                         : text + "\n" + std::string(masterdata::kPictureServerError);
        res.set_content(body + "\n", "text/plain; charset=utf-8");
      } else {
        res.status = status;
        Page(res, v, account, number, text);
      }
    };
    // A failed proof or a foreign account gets a plain-text 403 for both kinds of client, never
    // the page, so no form carrying a token is rendered for them.
    if (!proven || !Admits(v, account)) {
      res.status = 403;
      res.set_content("没有上传该图片的权限。\n" + std::string(masterdata::kPictureServerError),
                      "text/plain; charset=utf-8");
      return;
    }
    // The checks run in this order, so an oversized file is refused with 413 before its content is
    // examined.
    if (number.empty()) return answer(400, "商品编号不能为空！");
    if (!req.has_file("file")) return answer(400, "没有收到图片文件。");
    const std::string& bytes = req.get_file_value("file").content;
    if (static_cast<int64_t>(bytes.size()) > limit_)
      return answer(413, "图片超过上传上限（" + FormatLimit(limit_) + "）。");
    if (ImageType(bytes).empty())
      return answer(415, "不是图片文件：只能上传 JPEG、PNG、GIF 或 BMP 图片。");
    if (!Store(account, number, bytes)) return answer(500, "图片保存失败。");
    answer(200, "上传成功！");
  }

  void File(const httplib::Request& req, httplib::Response& res) {
    std::string account = req.matches[1];
    std::string number = req.matches[2];
    PictureVisitor v = visitor_(req);
    fs::path path = FileOf(account, number);
    std::error_code ec;
    // A visitor of another account and a missing file both get a bare 404, so the answer does not
    // show whether a picture exists.
    if (!Admits(v, account) || !fs::is_regular_file(path, ec)) {
      res.status = 404;
      return;
    }
    std::string bytes = ReadAll(path);
    res.set_header("Cache-Control", "no-store");
    // The type is sniffed from the stored bytes, so a PNG saved under its .jpg name is still
    // served as image/png.
    res.set_content(bytes, ImageType(bytes).c_str());
  }

 private:
  static bool Admits(const PictureVisitor& v, const std::string& account) {
    return !v.account.empty() && AccountKey(v.account) == AccountKey(account);
  }

  fs::path FileOf(const std::string& account, const std::string& number) const {
    // Every picture is named .jpg whatever its format. The account is lower-cased first, so ACME
    // and acme share one folder.
    return folder_ / StoredName(AccountKey(account)) / (StoredName(number) + ".jpg");
  }

  // Written beside its place and renamed into it, so a reader sees the old
  // picture or the new one, never a part.
  bool Store(const std::string& account, const std::string& number, const std::string& bytes) {
    fs::path path = FileOf(account, number);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
    fs::path temp = path;
    // A counter in the name keeps two concurrent uploads of the same picture in this process from
    // writing the same temporary file.
    temp += ".part" + RandomSuffix();
    {
      std::ofstream out(temp, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) {
        fs::remove(temp, ec);
        return false;
      }
    }
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
  }

  std::string RandomSuffix() {
    std::lock_guard<std::mutex> lk(mu_);
    // Each call returns the next count. The mutex keeps concurrent uploads from receiving the same
    // one.
    return std::to_string(++writes_);
  }

  void Refuse(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/plain; charset=utf-8");
  }

  void Page(httplib::Response& res, const PictureVisitor& v, const std::string& account,
            const std::string& number, const std::string& message) {
    // Account and number go back into the form's action percent-encoded, so the posted query names
    // the same picture as the page.
    std::string query = "SQM=" + text::PercentEncode(account) + "&BH=" + text::PercentEncode(number);
    std::string html =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>商品图片</title>"
        "<style>body{margin:0;font:12px sans-serif;text-align:center}"
        "img{max-width:100%;max-height:80vh}p{margin:4px}form{margin:4px}</style></head><body>";
    if (!message.empty()) html += "<p class=\"message\">" + EscapeHtml(message) + "</p>";
    std::error_code ec;
    if (!number.empty() && fs::is_regular_file(FileOf(account, number), ec)) {
      std::string src = base_ + "TP/" + text::PercentEncode(account) + "/" +
                        text::PercentEncode(number) + ".jpg?now=" + std::to_string(++shown_);
      html += "<img id=\"picture\" alt=\"商品图片\" src=\"" + EscapeHtml(src) + "\">";
    } else {
      html += "<p class=\"empty\">暂无图片</p>";
    }
    if (!number.empty()) {
      html += "<form method=\"post\" enctype=\"multipart/form-data\" action=\"" +
              EscapeHtml(base_ + "ShanChuan.asp?" + query) + "\">"
              "<input type=\"hidden\" name=\"csrf\" value=\"" + EscapeHtml(v.csrf) + "\">"
              "<input type=\"file\" name=\"file\" accept=\".jpg,.jpeg,.png,.gif,.bmp\">"
              "<button type=\"submit\">上传</button></form>";
    }
    html += "</body></html>";
    res.set_header("Cache-Control", "no-store");
    res.set_content(html, "text/html; charset=utf-8");
  }

  const std::string base_;
  const fs::path folder_;
  const int64_t limit_;
  const std::function<PictureVisitor(const httplib::Request&)> visitor_;
  std::mutex mu_;
  uint64_t writes_ = 0;
  std::atomic<uint64_t> shown_{0};
};

std::string RegexEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    // httplib matches routes as regular expressions, so metacharacters of the base path, such as a
    // dot, are escaped to match literally.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string ImageType(std::string_view b) {
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // A BMP needs at least 26 bytes besides its two-letter signature; shorter data starting with
  // "BM" is not taken as an image.
  if (starts("BM") && b.size() >= 26) return "image/bmp";
  return "";
}

std::string PictureServicePath(const config::Settings& settings) {
  std::string base = settings.pictures.base_url;
  if (base.empty() || base[0] != '/' || (base.size() > 1 && base[1] == '/')) return "";
  if (base.back() != '/') base += '/';
  return base;
}

void AddPictureRoutes(httplib::Server& http, const config::Settings& settings,
                      std::function<PictureVisitor(const httplib::Request&)> visitor) {
  std::string base = PictureServicePath(settings);
  if (base.empty()) return;
  // One service instance is shared by all three handlers, so its counters and its write lock cover
  // every request.
  auto service = std::make_shared<PictureService>(
      base, fs::path(settings.host.data_folder) / "pictures", settings.host.upload_limit_bytes,
      std::move(visitor));
  std::string at = RegexEscaped(base);
  http.Get(at + R"(TP/TP\.asp)", [service](const httplib::Request& req, httplib::Response& res) {
    service->ShowPage(req, res);
  });
  http.Post(at + R"(ShanChuan\.asp)", [service](const httplib::Request& req, httplib::Response& res) {
    service->Upload(req, res);
  });
  // The account capture cannot contain "/", while the number takes everything up to the final
  // ".jpg", slashes included.
  http.Get(at + R"(TP/([^/]+)/(.+)\.jpg)", [service](const httplib::Request& req, httplib::Response& res) {
    service->File(req, res);
  });
}

}  // namespace sb::host
