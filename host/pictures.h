// The host's own picture service: the product pictures of each account,
// kept under <data folder>/pictures/ and served under the path of the
// setting pictures.base_url ("/pictures/" unless it names an outside
// server) at the addresses the product dialog and the product list use:
//
//   GET  <base>TP/TP.asp?SQM=<account>&BH=<number>[&LX=1]  the show page
//        (LX=1 deletes the picture first), with an upload form
//   POST <base>ShanChuan.asp?SQM=<account>&BH=<number>     an upload: the
//        multipart field "file"
//   GET  <base>TP/<account>/<number>.jpg                    the picture
//
// Each request is answered only for the account its session is logged in
// to; for anyone else there is nothing at these addresses. A browser proves
// its session by its cookie (an upload also by the session's CSRF token, as
// the header or the form field "csrf"); a library instance of the host
// posting a picture by the header kPicturePassHeader with its session's
// pass. An upload must be a JPEG, PNG, GIF or BMP image by its content and
// no larger than host.upload_limit_bytes.
#pragma once

#include <functional>
#include <string>

#include <httplib.h>

#include "platform/config/settings.h"

namespace sb::host {

inline constexpr const char* kPicturePassHeader = "X-Picture-Pass";

// Who sent a request, as the server's sessions know it.
struct PictureVisitor {
  std::string account;  // logged in on the session; "" when none is
  std::string csrf;     // the session's CSRF token
  bool by_pass = false;  // proven by the pass header (a library's upload)
};

// The base path the service is served under; "" when pictures.base_url
// names an outside server.
std::string PictureServicePath(const config::Settings& settings);

// Adds the service's routes when PictureServicePath is not "".
void AddPictureRoutes(httplib::Server& http, const config::Settings& settings,
                      std::function<PictureVisitor(const httplib::Request&)> visitor);

// What kind of image `bytes` holds by their first bytes: "image/jpeg",
// "image/png", "image/gif", "image/bmp"; "" when none of these.
std::string ImageType(std::string_view bytes);

}  // namespace sb::host
