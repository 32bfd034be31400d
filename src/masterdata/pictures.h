// Product pictures: the addresses of the picture service as the product
// dialog and the product list use them, and the upload of a picture file.
//
// The service's base address is the setting pictures.base_url. Its default,
// "/pictures/", is the host's own picture service (host/pictures.h), which a
// browser reaches on the page's own origin; an absolute "http(s)://..."
// address names an outside picture server. Every address ends with the
// current date and time ("&now=" / "?now="), so no cached copy is shown.
#pragma once

#include <string>
#include <string_view>

namespace sb::session { class Library; }

namespace sb::masterdata {

// The text by which the picture server's error page is recognised: an
// upload whose answer contains it failed.
inline constexpr std::string_view kPictureServerError =
    "An error occurred on the server when processing the URL. Please contact the system "
    "administrator.";

// The configured base address, ending in "/".
std::string PictureBaseUrl(const session::Library& lib);

// base + "TP/TP.asp?SQM=" + account + "&BH=" + number + "&now=" + now:
// the page that shows product `number`'s picture.
std::string PicturePageUrl(session::Library& lib, std::string_view number);
// The same page with "&LX=1" before "&now=": deletes the picture, then shows
// the page.
std::string PictureDeleteUrl(session::Library& lib, std::string_view number);
// base + "ShanChuan.asp?SQM=" + account + "&BH=" + number + "&now=" + now:
// where a picture file is posted.
std::string PictureUploadUrl(session::Library& lib, std::string_view number);
// base + "TP/" + account + "/" + number + ".jpg?now=" + now: the stored
// picture itself, as the product list shows it.
std::string PictureFileUrl(session::Library& lib, std::string_view number);

// Whether the picture server's answer to an upload reports a failure.
bool UploadFailed(std::string_view response);

// Posts the file at `path` (content type image/jpeg) as the picture of
// product `number` of the session's account. False when the upload failed:
// the file could not be read, the server could not be reached or did not
// answer in time, it answered with its error page or refused the file (a
// status other than 2xx); `reason`, when given, then says why in words for
// the user. An upload to the host's own service carries the session's pass
// (never logged).
bool UploadPicture(session::Library& lib, const std::string& path, std::string_view number,
                   std::string* reason = nullptr);

}  // namespace sb::masterdata
