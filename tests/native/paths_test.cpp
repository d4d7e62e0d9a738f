/*
 * Checks the path helpers with tables of inputs and expected results, without creating any file.
 * The helpers work on the text of a path, component by component, so a name need not exist. Rows
 * use EXPECT and carry their input in the message, so one failing row does not hide the others.
 */
#include <gtest/gtest.h>

#include "documents/paths.h"
#include "documents/reading.h"
#include "platform/posix/posix.h"

namespace korvel {
namespace {

TEST(Paths, FileNameAndParent) {
  struct Case {
    const char* path;
    const char* name;    // nullptr: none
    const char* parent;  // nullptr: none
  };
  // Trailing slashes and a final "." are skipped, so /a//b// yields b in /a. A root, or a path
  // ending in "..", has neither name nor parent, while a bare name has an empty parent, which is
  // different from none.
  const Case cases[] = {
      {"Plan.kmind", "Plan.kmind", ""},       {"/a/b/Plan.kmind", "Plan.kmind", "/a/b"},
      {"/a//b//", "b", "/a"},                 {"a/b/.", "b", "a"},
      {"/Plan.kmind", "Plan.kmind", "/"},     {"/", nullptr, nullptr},
      {"", nullptr, nullptr},                 {"a/..", nullptr, nullptr},
      {".", nullptr, nullptr},                {"./x.kmind", "x.kmind", "."},
  };
  for (const auto& c : cases) {
    auto name = path_file_name(c.path);
    auto parent = path_parent(c.path);
    EXPECT_EQ(name.has_value(), c.name != nullptr) << c.path;
    // Guards both sides: a missing result must not be dereferenced, nor a null expectation
    // compared as a string.
    if (name && c.name) {
      EXPECT_EQ(*name, c.name) << c.path;
    }
    EXPECT_EQ(parent.has_value(), c.parent != nullptr) << c.path;
    if (parent && c.parent) {
      EXPECT_EQ(*parent, c.parent) << c.path;
    }
  }
  // path_parent gives "" for the same input; path_folder turns that into a folder that can be
  // used.
  EXPECT_EQ(path_folder("Plan.kmind"), ".");
  EXPECT_EQ(path_join("", "x"), "x");
  EXPECT_EQ(path_join("/", "x"), "/x");
}

TEST(Paths, EnsureProjectExtension) {
  // Only the last extension of the file name is replaced: a.b.c becomes a.b.kmind, and the dot in
  // the folder v1.2 does not count. A leading dot starts a name, not an extension, so .plan gains
  // one.
  const std::pair<const char*, const char*> cases[] = {
      {"Plan", "Plan.kmind"},          {"Plan.txt", "Plan.kmind"},   {"Plan.KMIND", "Plan.kmind"},
      {"Plan.", "Plan.kmind"},         {".plan", ".plan.kmind"},     {"Plan.kmind", "Plan.kmind"},
      {"/d/v1.2/Plan", "/d/v1.2/Plan.kmind"}, {"/d/a.b.c", "/d/a.b.kmind"}, {"计划", "计划.kmind"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ensure_project_extension(in), out) << in;
}

TEST(Paths, ComponentEquality) {
  // Doubled slashes, an inner "." and a trailing slash are ignored, but a leading "." and ".."
  // count as components.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/a/b/c.kmind", "/a//b/./c.kmind", true},
      {"/a/b/c.kmind", "/a/b/c.kmind/", true},
      {"/a/b/c.kmind", "/a/B/c.kmind", false},
      {"/a/b/../c.kmind", "/a/c.kmind", false},
      {"./c.kmind", "c.kmind", false},
      {"a\\b", "a/b", false},  // a backslash is part of a Linux name
  };
  for (const auto& [a, b, same] : cases) EXPECT_EQ(same_path_components(a, b), same) << a << " vs " << b;
}

TEST(Paths, OpenableExtensionsAndNames) {
  const std::pair<const char*, bool> cases[] = {
      {"PLAN.KMIND", true}, {"Plan.XMind", true}, {"a.KvMind", true}, {"a.tqmind", true},
      {"plan.json", false}, {"plan.kmind.bak", false}, {"plan", false}, {".kmind", false},
      {"map.", false}, {"dir.kmind/", true}, {"a.kmınd", false},  // dotless i is not folded
  };
  for (const auto& [path, openable] : cases) EXPECT_EQ(is_openable_project_extension(path), openable) << path;
  EXPECT_EQ(project_file_name("/x/计划.kmind"), "计划.kmind");
  // The fallback name serves both a path without a name and a name that is not valid UTF-8.
  EXPECT_EQ(project_file_name("/"), "mind-map.kmind");
  EXPECT_EQ(project_file_name("/x/bad\xff.kmind"), "mind-map.kmind");
  platform::posix::PosixFileSystem files;
  // For display the path is kept and only the invalid byte is replaced, by U+FFFD (EF BF BD).
  EXPECT_EQ(display_path(files, "/x/bad\xff.kmind"), "/x/bad\xEF\xBF\xBD.kmind");
}

}  // namespace
}  // namespace korvel
