#include "documents/shown_paths.h"

#include <deque>
#include <mutex>
#include <utility>

#include "documents/utf8.h"

namespace korvel {
namespace {

constexpr std::size_t kRemembered = 256;

struct Table {
  std::mutex guard;
  std::deque<std::pair<std::string, std::string>> entries;  // shown, real; newest last
};

Table& table() {
  static Table instance;
  return instance;
}

}  // namespace

std::string shown_path(std::string_view real) {
  std::string shown = utf8_lossy(real);
  if (shown == real) return shown;
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.guard);
  std::erase_if(t.entries, [&](const auto& entry) { return entry.first == shown; });
  t.entries.emplace_back(shown, std::string(real));
  if (t.entries.size() > kRemembered) t.entries.pop_front();
  return shown;
}

std::string real_path(const std::string& shown) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.guard);
  for (auto it = t.entries.rbegin(); it != t.entries.rend(); ++it)
    if (it->first == shown) return it->second;
  return shown;
}

}  // namespace korvel
