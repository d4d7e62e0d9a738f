#pragma once

#include <memory>

#include "documents/project_state.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_window.h"
#include "temp_dir.h"

namespace korvel::testing {

// One pretend process: its state, window and services over real files in a temporary
// folder; processes made from one table share their locks.
struct Process {
  Process(std::shared_ptr<platform::FakeLockTable> table, const std::string& lock_folder, std::uint32_t pid)
      : locks(std::move(table), lock_folder, pid) {
    window.handle = 0x400000 + pid;
  }
  ProjectState state;
  platform::FakeWindow window;
  platform::FakeFileSystem files;
  platform::FakeLockSystem locks;
  platform::FakeWindowRaiser windows;
  platform::FakeFileDialogs dialogs;
  platform::FakeOpener opener;
  platform::Services services{files, locks, windows, dialogs, &opener};
};

struct World {
  TempDir docs;
  TempDir lock_folder;
  std::shared_ptr<platform::FakeLockTable> table = std::make_shared<platform::FakeLockTable>();
  std::unique_ptr<Process> process(std::uint32_t pid) {
    return std::make_unique<Process>(table, lock_folder.path(), pid);
  }
};

}  // namespace korvel::testing
