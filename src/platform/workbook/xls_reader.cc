// Legacy .xls (BIFF) through libfreexl, which hands out texts in UTF-8 and
// dates as "YYYY-MM-DD" texts.
//
// libfreexl has been seen to overrun its own buffers on a damaged file (a
// string record with unexpected option flags), and an .xls comes from a
// user's upload. So the file is parsed in a child process of its own: the
// child only reads the file and writes what it found into a pipe, and a
// crash or hang there costs the child, never the host's memory. The cells
// reach the parent's SheetCollector, which checks them and reports progress
// as for every other format.
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/text/number.h"
#include "platform/workbook/workbook_readers.h"

namespace sb::workbook {

namespace {

// What the child writes: records of a tag byte and fixed-size fields in the
// host's byte order (both ends are this program).
enum Tag : char {
  kSheet = 'S',  // u32 length, name
  kCell = 'C',   // u32 row, u32 col, u8 has number, f64 number, u32 length, text
  kError = 'E',  // u32 length, message for the user
  kDone = 'D',
};

// Longest wait for the child's next bytes.
constexpr int kQuietLimitMs = 120000;
constexpr uint32_t kMaxRecordText = 64u << 20;

// --- the child's side -------------------------------------------------------

class Out {
 public:
  explicit Out(int fd) : f_(fdopen(fd, "wb")) {}
  bool ok() const { return f_ != nullptr; }
  void Byte(char c) { std::fputc(c, f_); }
  void U32(uint32_t v) { std::fwrite(&v, sizeof v, 1, f_); }
  void F64(double v) { std::fwrite(&v, sizeof v, 1, f_); }
  void Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    std::fwrite(s.data(), 1, s.size(), f_);
  }
  bool Flush() { return std::fflush(f_) == 0; }

 private:
  FILE* f_;
};

class Handle {
 public:
  ~Handle() {
    if (h_) freexl_close(h_);
  }
  const void* h_ = nullptr;
};

struct ChildError {
  std::string message;
};

void Check(int rc) {
  if (rc != FREEXL_OK)
    throw ChildError{"文件已损坏，无法读取（错误码 " + std::to_string(rc) + "）"};
}

void WriteCell(Out& out, unsigned int r, unsigned short c, const FreeXL_CellValue& v) {
  std::string text;
  bool number = false;
  double value = 0;
  switch (v.type) {
    case FREEXL_CELL_INT:
      number = true;
      value = static_cast<double>(v.value.int_value);
      text = text::GeneralNumber(v.value.int_value);
      break;
    case FREEXL_CELL_DOUBLE:
      number = true;
      value = v.value.double_value;
      text = text::GeneralNumber(v.value.double_value);
      break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      if (v.value.text_value) text = v.value.text_value;
      break;
    default:
      return;  // an empty cell
  }
  out.Byte(kCell);
  out.U32(r);
  out.U32(c);
  out.Byte(number ? 1 : 0);
  out.F64(value);
  out.Text(text);
}

void ReadInChild(const std::string& path, Out& out) {
  Handle file;
  int rc = freexl_open(path.c_str(), &file.h_);
  if (rc != FREEXL_OK) {
    if (rc == FREEXL_FILE_NOT_FOUND) throw ChildError{"文件无法打开"};
    throw ChildError{"文件内容不是有效的 .xls 工作簿（错误码 " + std::to_string(rc) + "）"};
  }
  unsigned int info = 0;
  if (freexl_get_info(file.h_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED)
    throw ChildError{"文件设有密码，无法读取"};
  unsigned int sheets = 0;
  Check(freexl_get_info(file.h_, FREEXL_BIFF_SHEET_COUNT, &sheets));
  for (unsigned short s = 0; s < sheets; ++s) {
    const char* name = nullptr;
    Check(freexl_get_worksheet_name(file.h_, s, &name));
    out.Byte(kSheet);
    out.Text(name ? name : "");
    Check(freexl_select_active_worksheet(file.h_, s));
    unsigned int rows = 0;
    unsigned short cols = 0;
    Check(freexl_worksheet_dimensions(file.h_, &rows, &cols));
    for (unsigned int r = 0; r < rows; ++r)
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        Check(freexl_get_cell_value(file.h_, r, c, &v));
        WriteCell(out, r, c, v);
      }
  }
}

// Runs in the forked child; never returns.
[[noreturn]] void Child(const std::string& path, int fd) {
  signal(SIGPIPE, SIG_DFL);  // the parent stopped reading: just end
  Out out(fd);
  if (!out.ok()) _exit(3);
  try {
    ReadInChild(path, out);
    out.Byte(kDone);
  } catch (const ChildError& e) {
    out.Byte(kError);
    out.Text(e.message);
  } catch (...) {
    out.Byte(kError);
    out.Text("文件已损坏，无法读取");
  }
  _exit(out.Flush() ? 0 : 3);
}

// --- the parent's side ------------------------------------------------------

// The child process and the read end of its pipe; a child still running
// when this ends (the parent gave up) is killed.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~ChildProcess() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads exactly `n` bytes; false at the end of the stream.
  bool Read(void* into, size_t n) {
    char* p = static_cast<char*>(into);
    while (n > 0) {
      if (at_ == end_) {
        if (!Fill()) return false;
        continue;
      }
      const size_t take = std::min(n, end_ - at_);
      std::memcpy(p, buf_ + at_, take);
      at_ += take;
      p += take;
      n -= take;
    }
    return true;
  }

  // Waits for the child to end; true when it ended normally with status 0.
  bool EndedWell() {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, kQuietLimitMs)) < 0 && errno == EINTR) {
    }
    if (ready == 0) throw WorkbookFileError("读取 .xls 文件超时，文件可能已损坏");
    ssize_t got;
    while ((got = read(fd_, buf_, sizeof buf_)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return false;
    at_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  pid_t pid_;
  int fd_;
  char buf_[1 << 16];
  size_t at_ = 0, end_ = 0;
};

const char* const kBroken = "文件已损坏，无法读取（读取 .xls 时出错）";

class XlsReader : public WorkbookFileReader {
 public:
  WorkbookValues Read(const std::string& path, const ReadOptions& options) override {
    int fds[2];
    if (pipe(fds) != 0) throw WorkbookFileError(std::string("无法读取文件：") + std::strerror(errno));
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid < 0) {
      const int e = errno;
      close(fds[0]);
      close(fds[1]);
      throw WorkbookFileError(std::string("无法读取文件：") + std::strerror(e));
    }
    if (pid == 0) {
      close(fds[0]);
      Child(path, fds[1]);
    }
    close(fds[1]);
    auto child = std::make_unique<ChildProcess>(pid, fds[0]);
    SheetCollector out(options);
    size_t sheet = 0;
    bool have_sheet = false;
    for (;;) {
      char tag;
      if (!child->Read(&tag, 1)) throw WorkbookFileError(kBroken);  // the child died
      if (tag == kDone) break;
      if (tag == kSheet) {
        sheet = out.AddSheet(Text(*child));
        have_sheet = true;
      } else if (tag == kCell && have_sheet) {
        uint32_t row, col;
        char has_number;
        double number;
        if (!child->Read(&row, sizeof row) || !child->Read(&col, sizeof col) ||
            !child->Read(&has_number, 1) || !child->Read(&number, sizeof number))
          throw WorkbookFileError(kBroken);
        CellValue value{Text(*child), std::nullopt};
        if (has_number) value.number = number;
        out.Set(sheet, static_cast<long>(row), static_cast<long>(col), std::move(value));
      } else if (tag == kError) {
        throw WorkbookFileError(Text(*child));
      } else {
        throw WorkbookFileError(kBroken);
      }
    }
    if (!child->EndedWell()) throw WorkbookFileError(kBroken);
    return out.Take();
  }

 private:
  static std::string Text(ChildProcess& child) {
    uint32_t n;
    if (!child.Read(&n, sizeof n) || n > kMaxRecordText) throw WorkbookFileError(kBroken);
    std::string s(n, '\0');
    if (n > 0 && !child.Read(s.data(), n)) throw WorkbookFileError(kBroken);
    return s;
  }
};

}  // namespace

std::unique_ptr<WorkbookFileReader> MakeXlsReader() { return std::make_unique<XlsReader>(); }

}  // namespace sb::workbook
