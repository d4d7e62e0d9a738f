/*
 * Owns one private anonymous mapping as a growable byte buffer. The data_ pointer and capacity_
 * change together, and a null pointer with zero capacity means no mapping is held. A failed mmap
 * in the constructor leaves that empty state instead of throwing, and a failed grow keeps the old
 * mapping and its bytes. A move empties its source, so each mapping is unmapped once.
 */
#include <malloc.h>
#include <sys/mman.h>

#include <utility>

#include "platform/memory.h"

namespace korvel::platform {

SystemPages::SystemPages(std::size_t capacity) {
  if (capacity == 0) return;
  // Not counted against the commit limit until written: a buffer is sized for the worst case.
  void* pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) return;
  data_ = static_cast<std::uint8_t*>(pages);
  capacity_ = capacity;
}

SystemPages::SystemPages(SystemPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

SystemPages& SystemPages::operator=(SystemPages&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SystemPages::~SystemPages() {
  if (data_) ::munmap(data_, capacity_);
}

bool SystemPages::grow(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  if (!data_) {
    SystemPages fresh(capacity);
    if (!fresh.data_) return false;
    *this = std::move(fresh);
    return true;
  }
  // Moves the page tables, not the bytes.
  void* pages = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (pages == MAP_FAILED) return false;
  // The mapping may have moved, so pointers into the old range are invalid after this.
  data_ = static_cast<std::uint8_t*>(pages);
  capacity_ = capacity;
  return true;
}

void release_free_memory() { ::malloc_trim(0); }

}  // namespace korvel::platform
