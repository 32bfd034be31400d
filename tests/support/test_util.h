// Small helpers for any test: a guard that undoes a process-wide change
// (a registry entry, an environment variable) however the test ends, a
// fresh temporary folder, a wait for a condition with a deadline
// generous enough for a loaded machine or a sanitizer build, and a part of
// an .xlsx file.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace sb::testing {

// Runs `undo` when the scope ends, also when an assertion or an exception
// leaves it early.
class AtScopeEnd {
 public:
  explicit AtScopeEnd(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~AtScopeEnd() {
    if (undo_) undo_();
  }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  std::function<void()> undo_;
};

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sb_test_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create " + tmpl);
    path_ = tmpl;
  }
  // The folder `name` of the temporary folder, emptied first: for a
  // process that may end without unwinding (a fuzzer stopped on a fault)
  // and names it after its pid, so that a later process of that pid
  // takes over what was left.
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// How long a test waits for something that normally takes milliseconds.
inline constexpr std::chrono::milliseconds kGenerousWait{30000};

// Polls `done` every few milliseconds until it holds or `limit` passes;
// returns whether it held.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kGenerousWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Text of a part ("xl/worksheets/sheet1.xml") of an .xlsx file (a zip
// archive), read with unzip; "" when there is no such part.
inline std::string ZipPart(const std::string& file, const std::string& part) {
  std::string cmd = "unzip -p '" + file + "' " + part + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace sb::testing
