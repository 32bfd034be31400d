/*
 * Uploads one file. ReadFileBytes loads it, BuildMultipartBody wraps it in a single form part
 * whose name UrlEncode turns into GBK percent codes, and PostFile sends the result with libcurl
 * and gathers the reply through Collect. Only PostFile touches libcurl. The reply is cut at
 * max_response_bytes, and a transport failure yields an error text with an empty response.
 */
#include "platform/http/post_file.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/text/gbk.h"

namespace sb::http {

namespace {

constexpr std::string_view kCrlf = "\r\n";

// libcurl's process-wide set-up, once, before the first handle.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* text;
  size_t limit;
};

// Returning n rather than the number of bytes kept tells libcurl the whole chunk was taken, since
// a smaller return would abort the transfer. With a limit of 10 and 4 bytes already kept, a chunk
// of 8 keeps 6 and drops 2.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  size_t room = sink->limit > sink->text->size() ? sink->limit - sink->text->size() : 0;
  sink->text->append(data, std::min(n, room));
  return n;  // the rest of a long answer is read and dropped
}

// Cuts at either separator, so "C:\pics/a.jpg" gives "a.jpg", and a path with neither separator is
// returned whole.
std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nothing, while an empty file gives an empty string.
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string PartHeader(std::string_view field, std::string_view file_name,
                       std::string_view content_type) {
  std::string h = "Content-Disposition: form-data; name=\"";
  h += field;
  h += "\"; filename=\"";
  h += file_name;
  h += "\"";
  h += kCrlf;
  h += "Content-Type: ";
  h += content_type;
  h += kCrlf;
  h += kCrlf;
  return h;
}

std::string UrlEncode(std::string_view utf8_text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The name becomes GBK first, so each byte of a Chinese character gets its own %XX pair, and
  // "-", "." and "_" are escaped as well.
  for (unsigned char c : text::Utf8ToGbk(utf8_text)) {
    if (c == ' ') {
      out += '+';
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string AsciiToBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) > 0x7f) c = '?';
  return out;
}

std::string BuildMultipartBody(std::string_view file_bytes, std::string_view file_name,
                               std::string_view boundary, std::string_view content_type) {
  // Head and tail pass through AsciiToBytes, which keeps the boundary and content type to ASCII;
  // the file bytes are appended untouched.
  std::string head = AsciiToBytes(std::string("--").append(boundary).append(kCrlf) +
                                  PartHeader(kFileField, UrlEncode(file_name), content_type));
  std::string tail =
      AsciiToBytes(std::string(kCrlf).append("--").append(boundary).append("--").append(kCrlf));
  std::string body;
  body.reserve(head.size() + file_bytes.size() + tail.size());
  body += head;
  body += file_bytes;
  body += tail;
  return body;
}

PostResult PostFile(const std::string& url, const std::string& path,
                    std::string_view content_type, const PostOptions& options) {
  PostResult result;
  auto bytes = ReadFileBytes(path);
  if (!bytes) {
    result.error = "the file cannot be read";
    return result;
  }
  std::string body = BuildMultipartBody(*bytes, FileNameOf(path), kBoundary, content_type);

  InitCurl();
  // curl_easy_cleanup frees the handle on every return path, and InitCurl has to run before
  // curl_easy_init.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.error = "no HTTP client";
    return result;
  }
  struct curl_slist* raw = nullptr;
  auto add = [&raw](const std::string& line) {
    // When curl_slist_append fails it returns null and leaves the list as it was, so raw keeps the
    // lines added so far.
    if (auto* next = curl_slist_append(raw, line.c_str())) raw = next;
  };
  add("Content-Type: multipart/form-data; boundary=" + std::string(kBoundary));
  add("Content-Length: " + std::to_string(body.size()));
  add("Expect:");  // send the body at once, without waiting for "100 Continue"
  for (const std::string& h : options.headers) add(h);
  std::unique_ptr<struct curl_slist, decltype(&curl_slist_free_all)> headers(raw,
                                                                            curl_slist_free_all);

  Sink sink{&result.response, options.max_response_bytes};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl reads the body in place, without a copy, so body (and sink below) must stay alive
  // until curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeout_seconds);
  // Keeps libcurl from using signals to enforce the timeout, which matters when several threads
  // post.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Certificates and host names are checked; a further authority may be
  // trusted beside the system's own.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.extra_ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_file.c_str());

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Any reply collected before the failure is dropped, so response is empty whenever error is
    // set.
    result.response.clear();
    result.error = curl_easy_strerror(rc);
    return result;
  }
  // Reached for any HTTP status, 404 and 500 included, so callers must check status themselves.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  result.answered = true;
  return result;
}

}  // namespace sb::http
