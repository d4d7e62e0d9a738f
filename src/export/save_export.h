#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "documents/project_state.h"
#include "documents/records.h"
#include "host/result.h"
#include "platform/services.h"
#include "platform/window.h"

namespace korvel {

inline constexpr const char* kExportTargetInUse = "该文件已在另一个窗口中打开，无法导出到这个文件";

// The chosen path, with the suggested name's extension appended when the chosen name has
// none (an extension the user typed, even an empty one after a final dot, is kept).
std::string with_suggested_extension(std::string_view chosen, std::string_view suggested_name);

// Asks where to put an export, writes the bytes there exactly as received and remembers
// the written path as the one file the page may open next. Cancel is no error.
Result<SaveResult> save_export(ProjectState& state, platform::Services& services, platform::Window& window,
                               const std::string& suggested_name, std::span<const std::uint8_t> bytes);

}  // namespace korvel
