#include "documents/atomic_write.h"

#include <chrono>
#include <mutex>

#include "documents/paths.h"
#include "documents/utf8.h"

namespace korvel {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

__extension__ typedef __int128 Wide;

// Nanoseconds since the epoch, in 128 bits; never the same twice in one process, so two
// writes in a row cannot collide even on a coarse clock.
std::optional<std::string> next_stamp() {
  static std::mutex guard;
  static Wide last = 0;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::nullopt;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  Wide stamp = static_cast<Wide>(seconds.count()) * 1000000000 +
               std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  {
    std::lock_guard<std::mutex> hold(guard);
    if (stamp <= last) stamp = last + 1;
    last = stamp;
  }
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(stamp % 10)));
    stamp /= 10;
  } while (stamp > 0);
  return digits;
}

}  // namespace

std::string temporary_name_for(const std::string& path, const std::string& stamp) {
  auto name = path_file_name(path);
  std::string base = name && is_valid_utf8(*name) ? *name : "mind-map";
  std::string tail = "." + stamp + ".tmp";
  std::size_t room = kMaxNameBytes - 1 - tail.size();
  return "." + std::string(utf8_prefix(base, room)) + tail;
}

Status write_file_atomically(platform::FileSystem& files, const std::string& path,
                             std::span<const std::uint8_t> bytes) {
  auto stamp = next_stamp();
  if (!stamp) return Error{"second time provided was later than self"};
  std::string folder = path_folder(path);
  std::string temporary = path_join(folder, temporary_name_for(path, *stamp));
  auto existing = files.stat(path);

  auto file = files.create_new(temporary);
  if (!file) return Error{file.error()};
  auto abandon = [&](const std::string& error) -> Status {
    (void)(*file)->close();
    (void)files.remove_file(temporary);
    return Error{error};
  };
  if (existing && existing->is_regular) {
    if (Status kept = (*file)->set_permissions(existing->permissions); !kept) return abandon(kept.error());
  }
  if (Status written = (*file)->write_all(bytes); !written) return abandon(written.error());
  if (Status synced = (*file)->sync(); !synced) return abandon(synced.error());
  if (Status closed = (*file)->close(); !closed) {
    (void)files.remove_file(temporary);
    return closed;
  }
  // rename(2) replaces the target in one step, so no backup of the old file is needed.
  if (Status moved = files.rename_replacing(temporary, path); !moved) {
    (void)files.remove_file(temporary);
    return moved;
  }
  // The new content is in place; a folder that cannot be flushed does not undo that.
  (void)files.sync_folder(folder);
  return ok_status();
}

Status write_file_atomically(platform::FileSystem& files, const std::string& path, std::string_view text) {
  return write_file_atomically(files, path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace korvel
