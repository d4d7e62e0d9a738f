#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "documents/records.h"
#include "host/result.h"
#include "platform/files.h"

namespace korvel {

inline constexpr std::uint64_t kMaxDocumentBytes = 134217728;  // 128 MiB
inline constexpr const char* kDefaultFileName = "mind-map.kmind";

// kmind, kvmind, tqmind or xmind in any ASCII letter case; json is not offered.
bool is_openable_project_extension(std::string_view path);
// The final name as text, or "mind-map.kmind" when there is none or it is not UTF-8.
std::string project_file_name(std::string_view path);
// The path as given when it is UTF-8; otherwise a stand-in that means it (shown_paths.h).
std::string display_path(platform::FileSystem& files, std::string_view path);

// Reads a native document as text, or an XMind workbook's content entry together with
// the whole archive. Only regular files are read, and never more than the limit allows.
Result<OpenedDocument> read_project_file(platform::FileSystem& files, const std::string& path);

}  // namespace korvel
