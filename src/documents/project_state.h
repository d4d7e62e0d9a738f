#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "documents/document_lock.h"
#include "documents/records.h"
#include "host/guarded.h"

namespace korvel {

// The native half's whole memory of the run; one per process, alive until exit.
struct ProjectState {
  Guarded<std::optional<std::string>> current_path;
  Guarded<std::optional<std::string>> opened_path;
  Guarded<std::optional<DocumentLock>> document_lock;
  Guarded<std::optional<OpenedDocument>> pending_document;
  Guarded<std::optional<std::string>> exported_path;
  Guarded<bool> save_lock;  // guards no data: serialises saves
  std::atomic<bool> window_shown{false};

  ProjectState() = default;
  explicit ProjectState(std::optional<DocumentLock> startup_lock)
      : document_lock(std::move(startup_lock)) {}
};

}  // namespace korvel
