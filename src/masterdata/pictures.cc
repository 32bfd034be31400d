/*
 * Builds the addresses of the product picture service and posts picture files to it. Every address
 * starts with PictureBaseUrl, which guarantees a trailing "/", and carries the percent-encoded
 * account code, the product number and the current date-time. UploadPicture posts to the upload
 * address; when that address is a host-relative path it goes to the host's own service with the
 * session's pass header. It turns every failure into a sentence for the user.
 */
#include "masterdata/pictures.h"

#include "platform/http/post_file.h"
#include "platform/text/datetime.h"
#include "platform/text/utf.h"
#include "session/library.h"

namespace sb::masterdata {

namespace {

// The date-time is percent-encoded because its separators, such as spaces and colons, would
// otherwise break the query.
std::string Now(session::Library& lib) { return text::PercentEncode(text::FormatDateTime(lib.clock().Now())); }

std::string PageQuery(session::Library& lib, std::string_view number) {
  return "TP/TP.asp?SQM=" + text::PercentEncode(lib.AccountCode) + "&BH=" + text::PercentEncode(number);
}

}  // namespace

std::string PictureBaseUrl(const session::Library& lib) {
  std::string base = lib.settings().pictures.base_url;
  // For example, "/pictures" becomes "/pictures/" and an empty setting becomes "/", so the
  // relative parts appended by the callers never lose their separator.
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

std::string PicturePageUrl(session::Library& lib, std::string_view number) {
  return PictureBaseUrl(lib) + PageQuery(lib, number) + "&now=" + Now(lib);
}

std::string PictureDeleteUrl(session::Library& lib, std::string_view number) {
  return PictureBaseUrl(lib) + PageQuery(lib, number) + "&LX=1&now=" + Now(lib);
}

std::string PictureUploadUrl(session::Library& lib, std::string_view number) {
  return PictureBaseUrl(lib) + "ShanChuan.asp?SQM=" + text::PercentEncode(lib.AccountCode) +
         "&BH=" + text::PercentEncode(number) + "&now=" + Now(lib);
}

std::string PictureFileUrl(session::Library& lib, std::string_view number) {
  return PictureBaseUrl(lib) + "TP/" + text::PercentEncode(lib.AccountCode) + "/" + text::PercentEncode(number) +
         ".jpg?now=" + Now(lib);
}

bool UploadFailed(std::string_view response) {
  return response.find(kPictureServerError) != std::string_view::npos;
}

bool UploadPicture(session::Library& lib, const std::string& path, std::string_view number,
                   std::string* reason) {
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  std::string url = PictureUploadUrl(lib, number);
  const auto& settings = lib.settings().pictures;
  http::PostOptions options;
  options.extra_ca_file = settings.ca_file;
  options.timeout_seconds = settings.timeout_seconds;
  // A leading "/" means a path on the host itself, so the own service's origin is prefixed and its
  // pass header added; an absolute "http(s)://" address is posted as it stands.
  if (url.rfind('/', 0) == 0) {  // the host's own service
    const session::OwnPictureService& own = lib.own_pictures();
    if (own.origin.empty()) return fail("本机图片服务不可用。");
    url = own.origin + url;
    options.headers.push_back(own.pass_header);
  }
  http::PostResult r = http::PostFile(url, path, "image/jpeg", options);
  // With no answer, the file is read once more to tell an unreadable file apart from a service
  // that did not respond.
  if (!r.answered) {
    if (!http::ReadFileBytes(path)) return fail("图片文件无法读取。");
    return fail("图片服务没有应答。");
  }
  // The service's error page, or a refusal by status (which the service
  // explains in the first line of its answer).
  if (UploadFailed(r.response) || r.status < 200 || r.status >= 300) {
    // When the answer has no newline, find returns npos and substr keeps the whole answer as the
    // first line.
    std::string first = r.response.substr(0, r.response.find('\n'));
    // A 413 refusal with an empty body still gets a reason for the user.
    if (r.status == 413 && first.empty()) first = "图片超过上传上限。";
    // A first line over 200 characters, or one that is the error page text itself, is replaced by
    // a generic sentence rather than shown to the user.
    return fail(first.size() > 200 || first.find(kPictureServerError) != std::string::npos
                    ? std::string("图片服务报告错误。")
                    : first);
  }
  return true;
}

}  // namespace sb::masterdata
