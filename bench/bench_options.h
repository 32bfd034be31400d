// The options of a benchmark program: each given by name ("--rows 1000"),
// "--help" / "-h" for the usage, and a bad name or value refused with a
// message and exit status 2.
//
//   long rows = 1000;
//   BenchOptions o("xyz_bench", "What it measures.");
//   o.Number("rows", &rows, 1, 10000000, "rows to fill");
//   if (int status = o.Parse(argc, argv); status >= 0) return status;
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

class BenchOptions {
 public:
  BenchOptions(std::string program, std::string summary)
      : program_(std::move(program)), summary_(std::move(summary)) {}

  // A whole number from `min` to `max`; `*value` holds the default.
  void Number(const char* name, long* value, long min, long max, const char* help) {
    options_.push_back({name, help, value, min, max, nullptr, {}, nullptr});
  }
  // A text; when `choices` is not empty, one of them. `*value` holds the default.
  void Text(const char* name, std::string* value, std::vector<std::string> choices,
            const char* help) {
    options_.push_back({name, help, nullptr, 0, 0, value, std::move(choices), nullptr});
  }
  // An option without a value, setting `*value`.
  void Flag(const char* name, bool* value, const char* help) {
    options_.push_back({name, help, nullptr, 0, 0, nullptr, {}, value});
  }

  // Reads argv. Returns -1 when the program is to run, else its exit status:
  // 0 after printing the usage for --help, 2 after a refused option.
  int Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--help" || a == "-h") {
        Usage(stdout);
        return 0;
      }
      const Option* o = Find(a);
      if (!o) return Refuse("unknown option " + a);
      if (o->flag) {
        *o->flag = true;
        continue;
      }
      if (i + 1 >= argc) return Refuse("option " + a + " needs a value");
      const std::string v = argv[++i];
      if (o->number) {
        long n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end != v.data() + v.size() || n < o->min || n > o->max)
          return Refuse("--" + o->name + " takes a whole number from " + std::to_string(o->min) +
                        " to " + std::to_string(o->max) + ", not \"" + v + "\"");
        *o->number = n;
      } else {
        bool ok = o->choices.empty();
        for (const std::string& c : o->choices) ok = ok || c == v;
        if (!ok) return Refuse("--" + o->name + " takes " + Choices(*o) + ", not \"" + v + "\"");
        *o->text = v;
      }
    }
    return -1;
  }

 private:
  struct Option {
    std::string name;
    std::string help;
    long* number;
    long min, max;
    std::string* text;
    std::vector<std::string> choices;
    bool* flag;
  };

  const Option* Find(const std::string& arg) const {
    for (const Option& o : options_)
      if (arg == "--" + o.name) return &o;
    return nullptr;
  }
  static std::string Choices(const Option& o) {
    std::string out;
    for (const std::string& c : o.choices) out += (out.empty() ? "" : "|") + c;
    return out;
  }
  int Refuse(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), message.c_str());
    Usage(stderr);
    return 2;
  }
  void Usage(std::FILE* to) const {
    std::string line = "usage: " + program_;
    for (const Option& o : options_) {
      line += " [--" + o.name;
      if (o.number) line += " N";
      if (o.text) line += " " + (o.choices.empty() ? std::string("TEXT") : Choices(o));
      line += "]";
    }
    std::fprintf(to, "%s\n%s\n", line.c_str(), summary_.c_str());
    for (const Option& o : options_) {
      std::string d = o.help;
      if (o.number) d += " (" + std::to_string(*o.number) + ")";
      if (o.text && !o.text->empty()) d += " (" + *o.text + ")";
      std::fprintf(to, "  --%-12s %s\n", o.name.c_str(), d.c_str());
    }
  }

  std::string program_, summary_;
  std::vector<Option> options_;
};
