#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

namespace korvel::platform {

// A window that records what the logic asked of it; any step can be made to fail.
class FakeWindow final : public Window {
 public:
  std::vector<std::string> calls;
  bool handle_available = true;
  std::string fail_step;  // "maximize", "show" or "focus"
  std::int64_t handle = 0x2a00007;

  std::string label() const override { return "main"; }
  Result<std::int64_t> native_handle() override {
    calls.push_back("handle");
    if (!handle_available) return Error{"the window handle is not available"};
    return handle;
  }
  Status maximize() override { return step("maximize"); }
  Status show() override { return step("show"); }
  Status focus() override { return step("focus"); }
  void uncloak() override { calls.push_back("uncloak"); }

 private:
  Status step(const std::string& name) {
    calls.push_back(name);
    if (fail_step == name) return Error{name + " failed"};
    return ok_status();
  }
};

}  // namespace korvel::platform
