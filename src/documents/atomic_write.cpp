#include "documents/atomic_write.h"

#include <chrono>
#include <mutex>

#include "documents/paths.h"
#include "documents/utf8.h"

namespace korvel {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::uint64_t kMaxRestoreBytes = std::uint64_t{1} << 32;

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

std::string side_file_name(const std::string& path, const std::string& stamp, std::string_view suffix) {
  auto name = path_file_name(path);
  std::string base = name && is_valid_utf8(*name) ? *name : "mind-map";
  std::string tail = "." + stamp + std::string(suffix);
  std::size_t room = kMaxNameBytes - 1 - tail.size();
  return "." + std::string(utf8_prefix(base, room)) + tail;
}

// The stamp of a name this code gives the target's side files with that suffix, if it is one.
std::optional<std::string> side_file_stamp(const std::string& target, const std::string& name,
                                           std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  std::string_view rest(name);
  rest.remove_suffix(suffix.size());
  std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string stamp(rest.substr(dot + 1));
  if (stamp.empty() || stamp.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  if (side_file_name(target, stamp, suffix) != name) return std::nullopt;
  return stamp;
}

// Temporaries (and, once a save has succeeded, backups) of this target left by a write that
// was killed. Two processes never write one target (its document lock sees to that), so a
// side file of this target's naming is never one that is being written now.
void remove_left_over(platform::FileSystem& files, const std::string& folder, const std::string& target,
                      std::string_view suffix) {
  for (const std::string& name : files.list_names(folder)) {
    if (!side_file_stamp(target, name, suffix)) continue;
    std::string path = path_join(folder, name);
    if (files.is_plain_file(path)) (void)files.remove_file(path);
  }
}

// The bytes to write: in memory, or read from a held file in pieces.
struct Source {
  std::span<const std::uint8_t> bytes;
  const platform::HeldFile* file = nullptr;
  const std::function<Status()>* may_replace = nullptr;

  Status allowed() const { return may_replace && *may_replace ? (*may_replace)() : ok_status(); }

  Status write_to(platform::WritableFile& out) const {
    if (!file) return out.write_all(bytes);
    return platform::read_in_pieces(*file, std::size_t{1} << 20,
                                    [&](std::span<const std::uint8_t> piece) { return out.write_all(piece); });
  }
};

Status write_and_flush(platform::WritableFile& file, const Source& bytes) {
  if (Status written = bytes.write_to(file); !written) return written;
  if (Status synced = file.sync(); !synced) return synced;
  return file.close();
}

Status overwrite(platform::FileSystem& files, const std::string& target, const Source& bytes) {
  auto file = files.open_truncating(target);
  if (!file) return Error{file.error()};
  Status done = write_and_flush(**file, bytes);
  if (!done) (void)(*file)->close();
  return done;
}

// Where the new file cannot take the old one's place (it could not be given the old file's
// owner, or the file has other names that a rename would leave behind), the old content is
// copied beside it first and the file is written over in place. The copy goes once the new
// content is in; if writing fails, the old content is written back, and the copy stays only
// when even that fails.
Status write_in_place(platform::FileSystem& files, const std::string& target, const std::string& folder,
                      const std::string& stamp, const Source& bytes) {
  if (Status allowed = bytes.allowed(); !allowed) return allowed;
  std::string backup = path_join(folder, side_file_name(target, stamp, ".bak"));
  if (Status copied = files.copy_to_new(target, backup); !copied) {
    (void)files.remove_file(backup);
    return copied;
  }
  Status written = overwrite(files, target, bytes);
  if (written) {
    (void)files.remove_file(backup);
    return ok_status();
  }
  auto old = files.read_regular_file(backup, kMaxRestoreBytes);
  if (old && overwrite(files, target, Source{{reinterpret_cast<const std::uint8_t*>(old->data()), old->size()}}))
    (void)files.remove_file(backup);
  return written;
}

Status write_atomically(platform::FileSystem& files, const std::string& path, const Source& bytes);

}  // namespace

std::string temporary_name_for(const std::string& path, const std::string& stamp) {
  return side_file_name(path, stamp, ".tmp");
}

Status write_file_atomically(platform::FileSystem& files, const std::string& path,
                             std::span<const std::uint8_t> bytes) {
  return write_atomically(files, path, Source{bytes});
}

Status write_file_atomically(platform::FileSystem& files, const std::string& path, const platform::HeldFile& file,
                             const std::function<Status()>& may_replace) {
  return write_atomically(files, path, Source{{}, &file, &may_replace});
}

namespace {

Status write_atomically(platform::FileSystem& files, const std::string& path, const Source& bytes) {
  auto stamp = next_stamp();
  if (!stamp) return Error{"second time provided was later than self"};
  // A link stays a link: what is replaced is the file it leads to.
  auto resolved = files.final_target(path);
  if (!resolved) return Error{resolved.error()};
  const std::string& target = *resolved;
  std::string folder = path_folder(target);
  remove_left_over(files, folder, target, ".tmp");
  auto existing = files.stat(target);
  bool replaces_file = existing && existing->is_regular;
  if (replaces_file && existing->links > 1) {
    Status written = write_in_place(files, target, folder, *stamp, bytes);
    if (written) remove_left_over(files, folder, target, ".bak");
    return written;
  }

  // The old content stays on the device until the rename; only its cached copy goes.
  std::shared_ptr<void> replaced = replaces_file ? files.set_aside(target) : nullptr;
  std::string temporary = path_join(folder, temporary_name_for(target, *stamp));
  auto file = files.create_new(temporary);
  if (!file) return Error{file.error()};
  auto abandon = [&](const std::string& error) -> Status {
    (void)(*file)->close();
    (void)files.remove_file(temporary);
    return Error{error};
  };
  if (replaces_file) {
    if (Status owned = (*file)->set_owner(existing->owner, existing->group); !owned) {
      (void)(*file)->close();
      (void)files.remove_file(temporary);
      Status written = write_in_place(files, target, folder, *stamp, bytes);
      if (written) remove_left_over(files, folder, target, ".bak");
      return written;
    }
    // After the owner: a change of owner clears the set-id bits.
    if (Status kept = (*file)->set_permissions(existing->permissions); !kept) return abandon(kept.error());
  }
  if (Status written = bytes.write_to(**file); !written) return abandon(written.error());
  if (Status synced = (*file)->sync(); !synced) return abandon(synced.error());
  if (Status closed = (*file)->close(); !closed) {
    (void)files.remove_file(temporary);
    return closed;
  }
  if (Status allowed = bytes.allowed(); !allowed) {
    (void)files.remove_file(temporary);
    return allowed;
  }
  // rename(2) replaces the target in one step, so no backup of the old file is needed.
  if (Status moved = files.rename_replacing(temporary, target); !moved) {
    (void)files.remove_file(temporary);
    return moved;
  }
  // The new content is in place; a folder that cannot be flushed does not undo that.
  (void)files.sync_folder(folder);
  remove_left_over(files, folder, target, ".bak");
  return ok_status();
}

}  // namespace

Status write_file_atomically(platform::FileSystem& files, const std::string& path, std::string_view text) {
  return write_file_atomically(files, path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace korvel
