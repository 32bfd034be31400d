// A host for plumbing tests: a one-sheet workbook whose shapes and controls
// reach a test's own macro body, run on the session thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/browser_ui.h"
#include "host/macros.h"
#include "host/session.h"

namespace sb::host::testing {

using Body = std::function<void(MacrosEnv&, const workbook::EventOutcome&)>;

// Returns one sheet with a single shape "Go" whose onAction is "Sheet1.An" and two text boxes, the
// second masked with "*"; the value in A1 carries HTML tags.
inline nlohmann::json TinyLayout() {
  return nlohmann::json::parse(R"({
    "name": "t.xlsm",
    "sheets": [{
      "name": "登录", "codeName": "Sheet1", "protect": false,
      "cells": [{"at": "A1", "value": "<b>x</b>"}],
      "shapes": [{"name": "Go", "left": 10, "top": 10, "width": 60, "height": 20,
                  "text": "Go", "onAction": "Sheet1.An"}],
      "controls": [{"name": "TextBox1", "kind": "TextBox", "left": 10, "top": 40,
                    "width": 80, "height": 20},
                   {"name": "TextBox2", "kind": "TextBox", "left": 10, "top": 70,
                    "width": 80, "height": 20, "passwordChar": "*"}]
    }]
  })");
}

// Open does nothing and QueryClose always returns false, so every event the host forwards goes to
// the test's body, and an empty Body turns Forward into a no-op.
class FakeMacros : public Macros {
 public:
  FakeMacros(MacrosEnv& env, Body body) : env_(env), body_(std::move(body)) {}
  void Open() override {}
  void Forward(const workbook::EventOutcome& e) override {
    if (body_) body_(env_, e);
  }
  bool QueryClose() override { return false; }

 private:
  // Only a reference is held, so the env passed to the factory must outlive this object.
  MacrosEnv& env_;
  Body body_;
};

// The lambda captures its own copy of the body, and each session it builds gets another copy.
inline MacrosFactory Fake(Body body) {
  return [body](MacrosEnv& env) { return std::make_unique<FakeMacros>(env, body); };
}

}  // namespace sb::host::testing
