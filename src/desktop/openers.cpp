#include "desktop/openers.h"

#include <cstdio>
#include <optional>
#include <variant>

#include "desktop/url.h"
#include "documents/paths.h"
#include "documents/shown_paths.h"

namespace korvel {
namespace {

// The system's own reason goes to the log; the user gets the one message.
Status hand_over(Status opened, const std::string& target) {
  if (opened) return opened;
  std::fprintf(stderr, "kmind: opening %s failed: %s\n", target.c_str(), opened.error().c_str());
  return Error{std::string(kNoAssociatedProgram) + target};
}

}  // namespace

Status open_path(ProjectState& state, platform::Services& services, const std::string& shown) {
  std::optional<std::string> exported;
  {
    auto access = state.exported_path.lock();
    if (!access) return Error{kPoisonedLock};
    exported = **access;
  }
  // Slash-separated components compared exactly: a backslash is part of a name here, so
  // it never stands in for a separator (that would let another existing file through).
  const std::string path = real_path(services.files, shown);
  if (!exported || !same_path_components(path, *exported)) return Error{kOnlyLastExport};
  auto info = services.files.stat(path);
  if (!info || !info->is_regular) return Error{kOnlyLastExport};
  if (!services.opener) return Error{std::string(kNoAssociatedProgram) + shown};
  return hand_over(services.opener->open_file(path), shown);
}

Status open_external_url(platform::Services& services, const std::string& text) {
  url::Parsed parsed = url::parse(text);
  if (std::holds_alternative<url::Invalid>(parsed)) return Error{kInvalidUrl};
  const auto* web = std::get_if<url::Url>(&parsed);
  if (!web || (web->scheme != "http" && web->scheme != "https") || web->host.empty()) return Error{kOnlyWebLinks};
  std::string href = web->href();
  if (!services.opener) return Error{std::string(kNoAssociatedProgram) + href};
  return hand_over(services.opener->open_uri(href), href);
}

}  // namespace korvel
