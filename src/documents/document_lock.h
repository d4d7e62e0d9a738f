#pragma once

#include <memory>
#include <string>

#include "platform/lock_handle.h"

namespace korvel {

// The held lock of one document. Moved, never copied; destroying it deletes the marker
// file and closes the lock handle, which frees the document for the next process.
class DocumentLock {
 public:
  DocumentLock(std::string document_path, std::string marker_path,
               std::unique_ptr<platform::LockHandle> handle)
      : document_path_(std::move(document_path)),
        marker_path_(std::move(marker_path)),
        handle_(std::move(handle)) {}
  DocumentLock(DocumentLock&& other) noexcept = default;
  DocumentLock& operator=(DocumentLock&& other) noexcept;
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;
  ~DocumentLock() { release(); }

  const std::string& document_path() const { return document_path_; }
  const std::string& marker_path() const { return marker_path_; }

 private:
  void release() noexcept;

  std::string document_path_;
  std::string marker_path_;
  std::unique_ptr<platform::LockHandle> handle_;
};

}  // namespace korvel
