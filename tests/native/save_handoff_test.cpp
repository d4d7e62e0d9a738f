// The UI process's side of a document handed over in a sealed memory file: a save's from the
// page, an opened document's to it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "documents/utf8.h"
#include "host/dispatcher.h"
#include "platform/gtk/document_handoff.h"
#include "services_fixture.h"

namespace korvel {
namespace {

using platform::gtk::kHandOffSeals;
using platform::gtk::sealed_copy_of;
using platform::gtk::sealed_file_refusal;
using platform::gtk::take_sealed_document;

// A memory file holding `text`, with the given seals.
int memory_file(const std::string& text, int seals) {
  int fd = ::memfd_create("handoff-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (seals) {
    EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

TEST(SaveHandOff, TakesOnlySealedFilesOfTheAnnouncedSize) {
  const std::string text = "{\n  \"标题\": \"计划\"\n}";
  struct Case {
    const char* name;
    int seals;
    std::uint64_t announced;
    std::uint64_t limit;
    bool taken;
  };
  const Case cases[] = {
      {"sealed", kHandOffSeals, text.size(), 1024, true},
      {"sealed without F_SEAL_SEAL", kHandOffSeals & ~F_SEAL_SEAL, text.size(), 1024, true},
      {"not sealed", 0, text.size(), 1024, false},
      {"still writable", kHandOffSeals & ~F_SEAL_WRITE, text.size(), 1024, false},
      {"may still shrink", kHandOffSeals & ~F_SEAL_SHRINK, text.size(), 1024, false},
      {"may still grow", kHandOffSeals & ~F_SEAL_GROW, text.size(), 1024, false},
      {"announced shorter", kHandOffSeals, text.size() - 1, 1024, false},
      {"announced longer", kHandOffSeals, text.size() + 1, 1024, false},
      {"past the limit", kHandOffSeals, text.size(), text.size() - 1, false},
  };
  for (const auto& c : cases) {
    BlobStore store;
    int fd = memory_file(text, c.seals);
    auto id = take_sealed_document(fd, c.announced, store, c.limit);
    ::close(fd);
    EXPECT_EQ(id.ok(), c.taken) << c.name;
    if (id.ok()) EXPECT_EQ(store.take_text(*id), text) << c.name;
    else EXPECT_EQ(store.size(), 0u) << c.name;
  }
}

TEST(SaveHandOff, RefusesAPlainFileAndTakesAnEmptyOne) {
  testing::TempDir dir;
  BlobStore store;
  std::string path = dir.write("plain.kmind", "{}");
  int plain = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(take_sealed_document(plain, 2, store).ok());
  ::close(plain);
  int empty = memory_file("", kHandOffSeals);
  auto id = take_sealed_document(empty, 0, store);
  ::close(empty);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(store.take_text(*id), "");
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// Each hand-off holds a descriptor until it is taken or goes. Of hand-offs that nothing
// takes the store keeps the newest up to its entry limit, the rest close.
TEST(SaveHandOff, HandOffsNeverTakenHoldNoMoreDescriptorsThanTheEntryLimit) {
  BlobStore store;
  const std::size_t before = open_descriptors();
  std::vector<std::string> ids;
  for (int i = 0; i < 3000; ++i) {
    int fd = memory_file(std::to_string(i % 10), kHandOffSeals);
    auto id = take_sealed_document(fd, 1, store);
    ::close(fd);
    ASSERT_TRUE(id.ok()) << id.error();
    ids.push_back(*id);
  }
  EXPECT_EQ(store.size(), BlobStore::kEntryLimit);
  // The descriptors of the entries that went close on threads of their own.
  for (int i = 0; i < 500 && open_descriptors() > before + BlobStore::kEntryLimit; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(open_descriptors(), before + BlobStore::kEntryLimit);
  EXPECT_FALSE(store.take_text(ids[3000 - BlobStore::kEntryLimit - 1]));
  EXPECT_EQ(store.take_text(ids[3000 - BlobStore::kEntryLimit]), std::to_string((3000 - BlobStore::kEntryLimit) % 10));
  EXPECT_EQ(store.take_text(ids.back()), "9");
}

// The whole receiving road against the fake platform: the handed-over bytes are what
// save_project writes, and they are taken once; bytes that are not UTF-8 are refused.
TEST(SaveHandOff, SaveProjectWritesTheHandedOverBytes) {
  testing::World world;
  auto p = world.process(1);
  BlobStore store;
  std::string text = "{\n  \"version\": 2,\n  \"标题\": \"" + std::string(300000, 'x') + "\"\n}";
  int fd = memory_file(text, kHandOffSeals);
  auto id = take_sealed_document(fd, text.size(), store);
  ::close(fd);
  ASSERT_TRUE(id.ok());
  auto save = [&](const std::string& blob) {
    Json args = {{"content", {{"$text", blob}}}, {"suggestedName", "计划.kmind"}, {"saveAs", true}, {"renameCurrent", false}};
    p->dialogs.answers.push_back(world.docs / "计划.kmind");
    return dispatch_command("save_project", &args, Injected{p->state, p->window, p->services, &store});
  };
  auto answer = save(*id);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->payload : "unknown");
  EXPECT_EQ(testing::read_file(world.docs / "计划.kmind"), text);

  auto again = save(*id);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->ok);
  EXPECT_NE(again->payload.find("content"), std::string::npos) << again->payload;

  const std::string not_utf8 = "{\"a\": \"\xC3\"}";
  int broken = memory_file(not_utf8, kHandOffSeals);
  auto broken_id = take_sealed_document(broken, not_utf8.size(), store);
  ::close(broken);
  ASSERT_TRUE(broken_id.ok());
  auto refused = save(*broken_id);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(testing::read_file(world.docs / "计划.kmind"), text);
}

// A handed-over document is read in pieces of a mebibyte: characters cut by a piece's end
// are checked whole, a fault is found in any piece, and what is written or given to
// another command is every byte in order.
TEST(SaveHandOff, LargeDocumentIsCheckedAndWrittenAcrossPieces) {
  const std::size_t piece = std::size_t{1} << 20;
  auto document = [&](std::size_t at, const std::string& insert) {
    std::string text(3 * piece + 123, 'a');
    text.replace(at, insert.size(), insert);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"a character cut by the first piece's end", document(piece - 1, "\xE4\xB8\xAD"), true},
      {"a four-byte character cut after its second byte", document(2 * piece - 2, "\xF0\x9F\x99\x82"), true},
      {"a character ending right at a piece's end", document(piece - 3, "\xE4\xB8\xAD"), true},
      {"a lone lead byte at a piece's end", document(piece - 1, "\xE4"), false},
      {"a surrogate in the third piece", document(2 * piece + 7, "\xED\xA0\x80"), false},
      {"a cut character at the very end", std::string(2 * piece, 'a') + "\xE4\xB8", false},
      {"the last byte invalid", std::string(piece + 5, 'a') + "\xFF", false},
  };
  for (const auto& c : cases) {
    testing::World world;
    auto p = world.process(1);
    BlobStore store;
    int fd = memory_file(c.text, kHandOffSeals);
    auto id = take_sealed_document(fd, c.text.size(), store);
    ::close(fd);
    ASSERT_TRUE(id.ok()) << c.name;
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
    Json args = {{"content", {{"$text", *id}}}, {"suggestedName", "计划.kmind"}, {"saveAs", true}, {"renameCurrent", false}};
    p->dialogs.answers.push_back(world.docs / "计划.kmind");
    auto answer = dispatch_command("save_project", &args, Injected{p->state, p->window, p->services, &store});
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->ok, c.valid) << c.name << ": " << answer->payload;
    if (c.valid) EXPECT_EQ(testing::read_file(world.docs / "计划.kmind"), c.text) << c.name;
    else EXPECT_FALSE(std::filesystem::exists(world.docs / "计划.kmind")) << c.name;
  }
  // Any other command taking a text or bytes gets the same bytes.
  BlobStore store;
  std::string text = document(piece - 1, "\xE4\xB8\xAD");
  for (int as_bytes = 0; as_bytes < 2; ++as_bytes) {
    int fd = memory_file(text, kHandOffSeals);
    auto id = take_sealed_document(fd, text.size(), store);
    ::close(fd);
    ASSERT_TRUE(id.ok());
    if (as_bytes) {
      auto bytes = store.take(*id);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
    } else {
      EXPECT_EQ(store.take_text(*id), text);
    }
  }
}

// A held document is checked while it is written: bytes that are not UTF-8 replace
// nothing, leave no temporary, and are refused with the argument reader's own message;
// where a dialog comes first, the refusal comes before it.
TEST(SaveHandOff, ContentThatIsNotUtf8ReplacesNothingOnAnySaveRoad) {
  const std::size_t piece = std::size_t{1} << 20;
  const std::string good = "{\"version\": 2, \"标题\": \"旧\"}";
  std::string bad(4 * piece, 'a');
  bad.replace(bad.size() - 2, 1, "\xFF");  // in the last piece: found late
  struct Case {
    const char* name;
    bool save_as;
    bool first;
    bool rename;
  };
  const Case cases[] = {
      {"save over the current file", false, false, false},
      {"save as", true, false, false},
      {"first save", false, true, false},
      {"save under the new title", false, false, true},
  };
  for (const auto& c : cases) {
    testing::World world;
    auto p = world.process(1);
    BlobStore store;
    auto hand_over = [&](const std::string& text) {
      int fd = memory_file(text, kHandOffSeals);
      auto id = take_sealed_document(fd, text.size(), store);
      ::close(fd);
      EXPECT_TRUE(id.ok()) << c.name;
      return id.ok() ? *id : std::string();
    };
    auto save = [&](const std::string& id, bool save_as, const char* name, bool rename) {
      Json args = {{"content", {{"$text", id}}}, {"suggestedName", name}, {"saveAs", save_as}, {"renameCurrent", rename}};
      return dispatch_command("save_project", &args, Injected{p->state, p->window, p->services, &store});
    };
    const auto target = world.docs / "计划.kmind";
    if (!c.first) {
      p->dialogs.answers.push_back(target);
      auto saved = save(hand_over(good), true, "计划.kmind", false);
      ASSERT_TRUE(saved && saved->ok) << c.name;
    }
    const std::size_t asked = p->dialogs.asked.size();
    p->dialogs.answers.push_back(target);
    auto refused = save(hand_over(bad), c.save_as, c.rename ? "新计划" : "计划.kmind", c.rename);
    p->dialogs.answers.clear();
    ASSERT_TRUE(refused) << c.name;
    EXPECT_FALSE(refused->ok) << c.name;
    EXPECT_EQ(refused->payload, "invalid args `content` for command `save_project`: expected a string") << c.name;
    EXPECT_EQ(p->dialogs.asked.size(), asked) << c.name << ": no dialog before the refusal";
    std::set<std::string> names = world.docs.names();
    if (c.first) {
      EXPECT_EQ(names, std::set<std::string>{}) << c.name;
    } else {
      EXPECT_EQ(names, std::set<std::string>{"计划.kmind"}) << c.name;
      EXPECT_EQ(testing::read_file(target), good) << c.name;
    }
    // The same document, once valid, is written by the same road.
    std::string fixed = bad;
    fixed[fixed.size() - 2] = 'b';
    p->dialogs.answers.push_back(target);
    auto saved = save(hand_over(fixed), c.save_as, c.rename ? "新计划" : "计划.kmind", c.rename);
    ASSERT_TRUE(saved && saved->ok) << c.name << ": " << (saved ? saved->payload : "unknown");
    EXPECT_EQ(testing::read_file(c.rename ? world.docs / "新计划.kmind" : target), fixed) << c.name;
  }
}

TEST(SaveHandOff, CutTailIsLeftForTheNextPiece) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  const Case cases[] = {
      {"", 0},           {"ab", 2},          {"a\xE4", 1},        {"a\xE4\xB8", 1},         {"a\xE4\xB8\xAD", 4},
      {"a\xF0\x9F\x99", 1}, {"a\xF0\x9F\x99\x82", 5}, {"a\xC3", 1}, {"a\xC3\xA9", 3},
      // Continuation bytes without a lead are not held back: the check refuses them.
      {"a\x80\x80\x80", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_without_cut_tail(c.text), c.kept) << c.text.size();
}

// The check reads ASCII eight bytes at a time: a fault is found wherever it falls.
TEST(SaveHandOff, Utf8CheckFindsAFaultAtAnyOffset) {
  for (std::size_t at = 0; at < 20; ++at) {
    for (const char* fault : {"\xC3", "\xFF", "\xE4\xB8", "\xED\xA0\x80"}) {
      std::string text = std::string(at, 'a') + fault + std::string(19 - at, 'b');
      EXPECT_FALSE(is_valid_utf8(text)) << at;
    }
    std::string good = std::string(at, 'a') + "\xE4\xB8\xAD\xF0\x9F\x99\x82" + std::string(19 - at, 'b');
    EXPECT_TRUE(is_valid_utf8(good)) << at;
  }
}

std::string file_bytes(int fd) {
  std::string out;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// An opened document's text leaves the answer for the store, and the page takes it in a
// memory file nobody can change any more; a short one stays in the answer.
TEST(OpenHandOff, AnOpenedDocumentTravelsOutOfBandInASealedFile) {
  testing::World world;
  auto p = world.process(1);
  BlobStore store;
  const std::string large = "{\"version\":1,\"标题\":\"" + std::string(std::size_t{3} << 20, 'x') + "\"}";
  const std::string small = "{\"version\":1}";
  world.docs.write("大.kmind", large);
  world.docs.write("小.kmind", small);
  auto open = [&](const char* name) {
    p->dialogs.answers.push_back(world.docs / name);
    auto answer = dispatch_command("open_project", nullptr, Injected{p->state, p->window, p->services, &store});
    EXPECT_TRUE(answer && answer->ok);
    return answer ? Json::parse(answer->payload) : Json();
  };
  Json opened = open("大.kmind");
  ASSERT_TRUE(opened["content"].is_object()) << opened.dump().substr(0, 200);
  ASSERT_TRUE(opened["content"]["$text"].is_string());
  EXPECT_LT(opened.dump().size(), std::size_t{1024});

  auto held = store.take_held(opened["content"]["$text"].get<std::string>());
  ASSERT_TRUE(held);
  auto fd = sealed_copy_of(*held);
  ASSERT_TRUE(fd.ok()) << fd.error();
  EXPECT_EQ(sealed_file_refusal(*fd, large.size(), large.size()), nullptr);
  EXPECT_EQ(file_bytes(*fd), large);
  EXPECT_EQ(::write(*fd, "y", 1), -1) << "the file can still be written";
  EXPECT_NE(::ftruncate(*fd, 1), 0) << "the file can still shrink";
  ::close(*fd);
  EXPECT_EQ(store.size(), 0u);

  EXPECT_EQ(open("小.kmind")["content"], small);
  EXPECT_EQ(store.size(), 0u);

  // Past the limit nothing is made.
  std::string text = "abc";
  HeldText short_text{nullptr, text, nullptr};
  EXPECT_FALSE(sealed_copy_of(short_text, 2).ok());
}

// A held file (what a save handed over) is copied piece by piece, whatever its size.
TEST(OpenHandOff, AHeldFileIsCopiedWhole) {
  BlobStore store;
  std::string text;
  for (int i = 0; text.size() < (std::size_t{9} << 20); ++i) text += "主题 " + std::to_string(i) + "\n";
  int source = memory_file(text, kHandOffSeals);
  auto id = take_sealed_document(source, text.size(), store);
  ::close(source);
  ASSERT_TRUE(id.ok());
  auto held = store.take_held(*id);
  ASSERT_TRUE(held && held->file);
  auto fd = sealed_copy_of(*held);
  ASSERT_TRUE(fd.ok()) << fd.error();
  EXPECT_EQ(sealed_file_refusal(*fd, text.size(), text.size()), nullptr);
  EXPECT_EQ(file_bytes(*fd), text);
  ::close(*fd);
}

}  // namespace
}  // namespace korvel
