#include "documents/shown_paths.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "documents/utf8.h"

namespace korvel {
namespace {

constexpr std::size_t kRemembered = 256;
// More stand-ins than this for one lossy form would take more names than any folder has
// under it; past that the lossy form is shown and, standing for nothing, means only itself.
constexpr int kStandIns = 1000;

struct Entry {
  std::string shown;
  std::string real;
};

struct Table {
  std::mutex guard;
  std::deque<Entry> entries;  // newest last; each text and each real path at most once
};

Table& table() {
  static Table instance;
  return instance;
}

// The lossy form, or for n > 1 the same with "~n" before the extension of the final name.
std::string stand_in(const std::string& lossy, int n) {
  if (n == 1) return lossy;
  std::size_t slash = lossy.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = lossy.rfind('.');
  std::size_t at = dot != std::string::npos && dot > start ? dot : lossy.size();
  return lossy.substr(0, at) + "~" + std::to_string(n) + lossy.substr(at);
}

}  // namespace

std::string shown_path(platform::FileSystem& files, std::string_view real) {
  std::string lossy = utf8_lossy(real);
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.guard);
  auto& entries = t.entries;
  if (lossy == real) {
    // Shown as itself, the text means this path from now on, whatever it stood for before.
    std::erase_if(entries, [&](const Entry& entry) { return entry.shown == lossy; });
    return lossy;
  }
  auto own = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.real == real; });
  if (own != entries.end()) {
    Entry kept = std::move(*own);
    entries.erase(own);
    // Kept while no file has come to bear that very name.
    if (!files.entry_exists(kept.shown)) {
      entries.push_back(std::move(kept));
      return entries.back().shown;
    }
  }
  for (int n = 1; n <= kStandIns; ++n) {
    std::string shown = stand_in(lossy, n);
    bool taken = std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.shown == shown; });
    if (taken || files.entry_exists(shown)) continue;
    entries.push_back(Entry{std::move(shown), std::string(real)});
    if (entries.size() > kRemembered) entries.pop_front();
    return entries.back().shown;
  }
  return lossy;
}

std::string real_path(platform::FileSystem& files, const std::string& shown) {
  if (files.entry_exists(shown)) return shown;
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.guard);
  for (const Entry& entry : t.entries)
    if (entry.shown == shown) return entry.real;
  return shown;
}

}  // namespace korvel
