// Names that are shown alike: a name holding the byte 0xFF is shown with U+FFFD in its
// place, and a valid name may hold a real U+FFFD there. Each must stay its own file.
#include <gtest/gtest.h>

#include <fstream>

#include "documents/shown_paths.h"
#include "host/dispatcher.h"
#include "services_fixture.h"

namespace korvel {
namespace {

using testing::Process;
using testing::World;

const std::string kFFFD = "\xEF\xBF\xBD";

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string call(Process& p, std::string_view name, const Json& args) {
  auto answer = dispatch_command(name, &args, Injected{p.state, p.window, p.services});
  if (!answer) return "unknown";
  return (answer->ok ? "ok:" : "error:") + answer->payload;
}

Json save_args(const std::string& content) {
  return {{"content", content}, {"suggestedName", "mind-map.kmind"}, {"saveAs", false}, {"renameCurrent", false}};
}

TEST(ShownPaths, AStandInNeverTakesTheTextOfANameThatExistsOrOfAnotherStandIn) {
  World world;
  platform::posix::PosixFileSystem files;
  const std::string ff = world.docs / "bad\xFF.kmind";
  const std::string fe = world.docs / "bad\xFE.kmind";
  const std::string real_fffd = world.docs / ("bad" + kFFFD + ".kmind");

  // Alone, the 0xFF name is shown in its lossy form and comes back as itself.
  write(ff, "ff");
  EXPECT_EQ(shown_path(files, ff), real_fffd);
  EXPECT_EQ(real_path(files, real_fffd), ff);
  // A second name shown alike gets a text of its own; the first keeps its.
  write(fe, "fe");
  const std::string fe_shown = shown_path(files, fe);
  EXPECT_EQ(fe_shown, world.docs / ("bad" + kFFFD + "~2.kmind"));
  EXPECT_EQ(real_path(files, fe_shown), fe);
  EXPECT_EQ(shown_path(files, ff), real_fffd);
  EXPECT_EQ(real_path(files, real_fffd), ff);

  // Now a valid file takes the lossy text: the text means that file, also before it is
  // shown, and the 0xFF name is shown otherwise from then on.
  write(real_fffd, "fffd");
  EXPECT_EQ(real_path(files, real_fffd), real_fffd);
  EXPECT_EQ(shown_path(files, real_fffd), real_fffd);
  const std::string ff_shown = shown_path(files, ff);
  EXPECT_NE(ff_shown, real_fffd);
  EXPECT_NE(ff_shown, fe_shown);
  EXPECT_TRUE(ff_shown.ends_with(".kmind")) << ff_shown;  // the page tells kinds by it
  EXPECT_EQ(real_path(files, ff_shown), ff);
  EXPECT_EQ(real_path(files, fe_shown), fe);

  // A valid name that does not exist, shown as itself, stands for nothing else.
  const std::string gone = world.docs / ("gone" + kFFFD + ".kmind");
  write(world.docs / "gone\xFF.kmind", "");
  ASSERT_EQ(shown_path(files, world.docs / "gone\xFF.kmind"), gone);
  EXPECT_EQ(shown_path(files, gone), gone);
  EXPECT_EQ(real_path(files, gone), gone);
}

// Opens a file the way the page does, by the dialog or by a drop, checks that its own
// content came, makes it the save target and saves; answers the save's path text.
std::string open_activate_save(Process& p, const std::string& real, bool by_drop, const std::string& expected,
                               const std::string& saved) {
  std::string opened;
  if (by_drop) {
    // The drop event carries the shown form, as the window hands it to the page.
    opened = call(p, "open_dropped_project", {{"paths", {shown_path(p.files, real)}}});
  } else {
    p.dialogs.answers.push_back(real);
    opened = call(p, "open_project", Json::object());
  }
  EXPECT_TRUE(opened.starts_with("ok:")) << opened;
  if (!opened.starts_with("ok:")) return {};
  Json document = Json::parse(opened.substr(3));
  EXPECT_EQ(document["content"], expected);
  EXPECT_EQ(call(p, "activate_project_path", {{"path", document["path"]}}), "ok:null");
  std::string answer = call(p, "save_project", save_args(saved));
  EXPECT_TRUE(answer.starts_with("ok:")) << answer;
  return answer.starts_with("ok:") ? Json::parse(answer.substr(3))["path"].get<std::string>() : std::string();
}

TEST(ShownPaths, EachOfTwoNamesShownAlikeOpensActivatesAndSavesItself) {
  struct Case {
    const char* what;
    bool ff_first;
    bool ff_by_drop;
    bool fffd_by_drop;
    bool fffd_made_later;  // the valid file appears after the 0xFF one was shown
  };
  const Case cases[] = {
      {"0xFF opened, then U+FFFD opened", true, false, false, false},
      {"0xFF opened, then U+FFFD dropped", true, false, true, false},
      {"0xFF dropped, then U+FFFD opened", true, true, false, false},
      {"0xFF dropped, then U+FFFD dropped", true, true, true, false},
      {"U+FFFD opened, then 0xFF opened", false, false, false, false},
      {"U+FFFD dropped, then 0xFF dropped", false, true, true, false},
      {"U+FFFD opened, then 0xFF dropped", false, true, false, false},
      {"0xFF opened, U+FFFD made and dropped", true, false, true, true},
      {"0xFF dropped, U+FFFD made and opened", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    auto p = world.process(1);
    const std::string ff = world.docs / "Plan\xFF.kmind";
    const std::string fffd = world.docs / ("Plan" + kFFFD + ".kmind");
    write(ff, "\"ff\"");
    if (!c.fffd_made_later) write(fffd, "\"fffd\"");

    auto do_ff = [&](const std::string& saved) { open_activate_save(*p, ff, c.ff_by_drop, "\"ff\"", saved); };
    auto do_fffd = [&](const std::string& saved) {
      std::string path = open_activate_save(*p, fffd, c.fffd_by_drop, "\"fffd\"", saved);
      EXPECT_EQ(path, fffd);  // a valid name is shown as itself
    };
    if (c.ff_first) {
      do_ff("\"ff 1\"");
      if (c.fffd_made_later) write(fffd, "\"fffd\"");
      do_fffd("\"fffd 1\"");
      // And back: the first name is still itself, whichever text it is shown by now.
      open_activate_save(*p, ff, c.ff_by_drop, "\"ff 1\"", "\"ff 2\"");
    } else {
      do_fffd("\"fffd 1\"");
      do_ff("\"ff 1\"");
      open_activate_save(*p, fffd, c.fffd_by_drop, "\"fffd 1\"", "\"fffd 2\"");
    }
    EXPECT_EQ(testing::read_file(ff), c.ff_first ? "\"ff 2\"" : "\"ff 1\"");
    EXPECT_EQ(testing::read_file(fffd), c.ff_first ? "\"fffd 1\"" : "\"fffd 2\"");
    EXPECT_EQ(world.docs.names().size(), 2u);
  }
}

}  // namespace
}  // namespace korvel
