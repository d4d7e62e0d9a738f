#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "host/result.h"
#include "platform/files.h"

namespace korvel {

// The name of the temporary beside `path` for a write stamped `stamp`: a dot, the file
// name (or "mind-map"), a dot, the stamp and ".tmp"; the file name is shortened so that
// the whole name stays within the file system's 255 bytes.
std::string temporary_name_for(const std::string& path, const std::string& stamp);

// The one way files are written: a new temporary in the target's folder is written and
// flushed, then renamed over the target in one step (the target always holds either its
// old or its new content), then the folder is flushed. The target's permission bits are
// kept, and no temporary remains.
Status write_file_atomically(platform::FileSystem& files, const std::string& path,
                             std::span<const std::uint8_t> bytes);
Status write_file_atomically(platform::FileSystem& files, const std::string& path, std::string_view text);
// The same with the bytes of a held file, read in pieces (it must not change meanwhile).
// When `may_replace` is given, the target is replaced (or written over) only once it
// answers ok; else its error is the answer and no temporary remains.
Status write_file_atomically(platform::FileSystem& files, const std::string& path, const platform::HeldFile& file,
                             const std::function<Status()>& may_replace = {});

}  // namespace korvel
