#include "masterdata/pictures.h"

#include "platform/text/datetime.h"
#include "session/library.h"

namespace sb::masterdata {

namespace {

// A value inside an address: every byte but letters, digits and "-._~" as
// %XX, so a blank in the time or an "&" or "/" in a product number stays
// part of its value.
std::string Escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Now(session::Library& lib) { return Escaped(text::FormatDateTime(lib.clock().Now())); }

std::string PageQuery(session::Library& lib, std::string_view number) {
  return "TP/TP.asp?SQM=" + Escaped(lib.AccountCode) + "&BH=" + Escaped(number);
}

}  // namespace

std::string PictureBaseUrl(const session::Library& lib) {
  std::string base = lib.settings().pictures.base_url;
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
  return PictureBaseUrl(lib) + "ShanChuan.asp?SQM=" + Escaped(lib.AccountCode) +
         "&BH=" + Escaped(number) + "&now=" + Now(lib);
}

std::string PictureFileUrl(session::Library& lib, std::string_view number) {
  return PictureBaseUrl(lib) + "TP/" + Escaped(lib.AccountCode) + "/" + Escaped(number) +
         ".jpg?now=" + Now(lib);
}

bool UploadFailed(std::string_view response) {
  return response.find(kPictureServerError) != std::string_view::npos;
}

bool UploadPicture(session::Library& lib, const std::string& path, std::string_view number) {
  // First version: the client on libcurl follows.
  (void)lib;
  (void)path;
  (void)number;
  return false;
}

}  // namespace sb::masterdata
