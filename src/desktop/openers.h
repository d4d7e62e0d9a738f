#pragma once

#include <string>

#include "documents/project_state.h"
#include "host/result.h"
#include "platform/services.h"

namespace korvel {

inline constexpr const char* kOnlyLastExport = "只能打开刚刚由本应用导出的文件";
inline constexpr const char* kInvalidUrl = "网址格式无效";
inline constexpr const char* kOnlyWebLinks = "只允许打开 HTTP 或 HTTPS 链接";
inline constexpr const char* kNoAssociatedProgram = "系统没有可打开此文件的关联程序: ";

// Opens the file that the last export wrote in its system program; any other path, or
// that file gone or no longer a regular file, is refused.
Status open_path(ProjectState& state, platform::Services& services, const std::string& path);

// Opens an http or https address in the default browser, in the form the URL parser
// serialises it (never the text as sent).
Status open_external_url(platform::Services& services, const std::string& url);

}  // namespace korvel
