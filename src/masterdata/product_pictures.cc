/*
 * Builds the product picture addresses by appending parts to the setting pictures.base_url exactly
 * as it stands. The parts are the stored .jpg file, the page that shows it, and that page with
 * LX=1. The account code, the number and the current date-time are percent-encoded by Encode.
 */
#include "masterdata/product_pictures.h"

#include <cstdio>

#include "platform/forms/ui.h"
#include "platform/text/datetime.h"
#include "session/library.h"

namespace sb::masterdata {

namespace {

// Percent-encodes everything but unreserved characters.
std::string Encode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // Each other byte becomes "%" plus two hex digits: a space gives "%20" and each byte of a
      // UTF-8 character gives its own triplet. buf holds the three characters plus the terminator.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string Now(session::Library& lib) { return Encode(text::FormatDateTime(lib.clock().Now())); }

}  // namespace

std::string PictureAddress(session::Library& lib, const std::string& number) {
  // The base is used without adding a "/", so the setting must end in one for the parts to join.
  return lib.settings().pictures.base_url + "TP/" + Encode(lib.AccountCode) + "/" + Encode(number) +
         ".jpg?now=" + Now(lib);
}

std::string PicturePageAddress(session::Library& lib, const std::string& number) {
  return lib.settings().pictures.base_url + "TP/TP.asp?SQM=" + Encode(lib.AccountCode) +
         "&BH=" + Encode(number) + "&now=" + Now(lib);
}

std::string PictureDeleteAddress(session::Library& lib, const std::string& number) {
  return lib.settings().pictures.base_url + "TP/TP.asp?SQM=" + Encode(lib.AccountCode) +
         "&BH=" + Encode(number) + "&LX=1&now=" + Now(lib);
}

bool UploadProductPicture(session::Library& lib, const std::string&) {
  const std::string file =
      lib.ui().PickOpenFile("所有图片文件 (*.jpg;*.jpeg),*.bmp;*.jpg;*.jpeg", "请选择文件");
  if (file.empty()) {
    lib.ui().MsgBox("没有选择文件!", forms::vbOKOnly);
    return false;
  }
  lib.ui().MsgBox("上传失败!", forms::vbExclamation);
  return false;
}

}  // namespace sb::masterdata
