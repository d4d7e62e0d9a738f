#pragma once

// Memory for large, short-lived buffers made on other threads (the picture encoders'), and
// the allocator's free memory given back. glibc's malloc keeps what a thread frees in that
// thread's arena, resident, up to a trimming threshold that grows with the largest block
// freed, and malloc_trim() gives back the free pages inside an arena but not the top of a
// thread's arena: eight 13,000 × 13,000 px PNGs deflated in 11 MB pieces left 401 MB
// resident with nothing in use (194 MB after malloc_trim).
#include <cstddef>
#include <cstdint>

namespace korvel::platform {

// Pages of the system's own for one buffer: only the pages written become resident, and all
// of them go back to the system when the buffer goes.
class SystemPages {
 public:
  SystemPages() = default;
  // Empty (capacity 0) when the system refuses.
  explicit SystemPages(std::size_t capacity);
  SystemPages(SystemPages&& other) noexcept;
  SystemPages& operator=(SystemPages&& other) noexcept;
  SystemPages(const SystemPages&) = delete;
  SystemPages& operator=(const SystemPages&) = delete;
  ~SystemPages();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  // Keeps the bytes, possibly elsewhere; false (nothing changed) when the system refuses.
  bool grow(std::size_t capacity);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Gives the allocator's free memory back to the system (malloc_trim).
void release_free_memory();

}  // namespace korvel::platform
