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
  // The start-up document was handed to the page, which has neither made it the save
  // target nor given it up yet; a page that shows itself without doing either refused it.
  std::atomic<bool> startup_lock_on_trial{false};

  ProjectState() = default;
  explicit ProjectState(std::optional<DocumentLock> startup_lock)
      : document_lock(std::move(startup_lock)) {}
};

}  // namespace korvel
