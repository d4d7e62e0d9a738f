#include "documents/document_lock.h"

#include <filesystem>

namespace korvel {

DocumentLock& DocumentLock::operator=(DocumentLock&& other) noexcept {
  if (this != &other) {
    release();
    document_path_ = std::move(other.document_path_);
    marker_path_ = std::move(other.marker_path_);
    handle_ = std::move(other.handle_);
  }
  return *this;
}

void DocumentLock::release() noexcept {
  if (!handle_) return;
  std::error_code ignored;
  if (!marker_path_.empty()) std::filesystem::remove(marker_path_, ignored);
  handle_.reset();
}

}  // namespace korvel
