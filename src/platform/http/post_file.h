// The picture upload client: one file sent as an HTTP POST with a
// multipart/form-data body whose layout a picture server expects byte for
// byte, and the server's response text.
//
// Body (CRLF = the bytes 13 10):
//   "--" boundary CRLF
//   Content-Disposition: form-data; name="file"; filename="<encoded name>" CRLF
//   Content-Type: <content type> CRLF CRLF
//   <the file's bytes> CRLF
//   "--" boundary "--" CRLF
// The file name is encoded by UrlEncode. Texts here are byte strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sb::http {

// The fixed boundary: 29 hyphens and "7dc18645076a".
inline constexpr std::string_view kBoundary = "-----------------------------7dc18645076a";
// The form field that carries the file.
inline constexpr std::string_view kFileField = "file";

// All bytes of the file at `path`, unchanged; nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

// The part header: Content-Disposition with `field` and the already encoded
// `file_name`, then Content-Type; it ends with CRLF CRLF.
std::string PartHeader(std::string_view field, std::string_view file_name,
                       std::string_view content_type);

// A file name for the form: the UTF-8 text in GBK, each byte then a blank as
// "+", an ASCII letter or digit as itself, anything else as "%" and two
// upper-case hexadecimal digits ("my photo.jpg" gives "my+photo%2Ejpg").
std::string UrlEncode(std::string_view utf8_text);

// One byte per character of an ASCII text; a byte outside ASCII becomes "?".
std::string AsciiToBytes(std::string_view text);

// The whole body for one file (layout above). `file_name` is the plain name;
// it is encoded here.
std::string BuildMultipartBody(std::string_view file_bytes, std::string_view file_name,
                               std::string_view boundary, std::string_view content_type);

struct PostOptions {
  // A further certificate authority file (PEM) trusted beside the system's;
  // "" none. Certificates are always verified.
  std::string extra_ca_file;
  // The whole exchange, connecting included, ends after this many seconds.
  long timeout_seconds = 30;
  // More request headers, "Name: value" each (never logged).
  std::vector<std::string> headers;
  // The longest response text kept; a longer answer is cut there.
  size_t max_response_bytes = 1 << 20;
};

struct PostResult {
  bool answered = false;  // a response arrived (whatever its status)
  long status = 0;        // its HTTP status
  std::string response;   // its text
  std::string error;      // why nothing arrived: the file, the connection, the time
};

// Reads the file at `path` and posts it to `url` as the field "file" under
// its own name (the part of the path after the last "/" or "\"), with
// Content-Type "multipart/form-data; boundary=" + kBoundary and the body's
// Content-Length.
PostResult PostFile(const std::string& url, const std::string& path,
                    std::string_view content_type, const PostOptions& options = {});

}  // namespace sb::http
