/*
 * Checks what find_zip_entry returns for built archives, for archives with single fields
 * overwritten, and for workbook fixtures on disk. zip() makes a builder from entry specs, build()
 * turns it into bytes, and answer() reduces the result to one string, so a test can compare found
 * text, a missing entry and a failure message in the same way. The exact messages are part of what
 * is tested.
 */
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "xmind/zip_entry.h"
#include "zip_builder.h"

namespace korvel {
namespace {

using testing::ZipBuilder;
using testing::ZipEntrySpec;

// "text:..." for found text, "missing", or the message.
std::string answer(const std::vector<std::uint8_t>& archive, const char* wanted = "content.json") {
  // The prefix keeps found text apart from the other outcomes: an entry holding the word missing
  // gives "text:missing".
  ZipEntryAnswer a = find_zip_entry(archive, wanted);
  if (auto* text = std::get_if<ZipEntryText>(&a)) return "text:" + text->text;
  if (std::holds_alternative<ZipEntryMissing>(a)) return "missing";
  return std::get<ZipEntryFailure>(a).message;
}

// Returns the builder rather than the bytes, so a test can still set the count or comment before
// build().
ZipBuilder zip(std::vector<ZipEntrySpec> entries) {
  ZipBuilder b;
  b.entries = std::move(entries);
  return b;
}

// A name matches when its last part, after a slash or backslash, equals the wanted name with the
// same case; a mere ending such as mycontent.json does not count. In a spec the third value is the
// method and the fourth the flags, where 1 marks encryption.
TEST(ZipEntry, FindsEntriesByNameAndOrder) {
  EXPECT_EQ(answer(zip({{"content.json", "{}"}}).build()), "text:{}");
  EXPECT_EQ(answer(zip({{"Data\\content.json", "a"}}).build()), "text:a");
  EXPECT_EQ(answer(zip({{"a/b/content.json", "b"}}).build()), "text:b");
  EXPECT_EQ(answer(zip({{"Content.json", "x"}, {"mycontent.json", "y"}}).build()), "missing");
  EXPECT_EQ(answer(zip({testing::deflated("content.json", "{\"k\":1}")}).build()), "text:{\"k\":1}");
  // The first match decides, even when it fails.
  EXPECT_EQ(answer(zip({{"content.json", "x", 0, 1}, {"b/content.json", "ok"}}).build()), "暂不支持加密的 XMind 文件");
  EXPECT_EQ(answer(zip({{"content.xml", "<x/>"}}).build(), "content.xml"), "text:<x/>");
  // The size fields do not decide what a stored entry holds; a byte-order mark stays.
  EXPECT_EQ(answer(zip({{"content.json", "\xEF\xBB\xBF" "0123456789abcdefghi", 0, 0, 10}}).build()),
            "text:\xEF\xBB\xBF" "0123456789abcdefghi");
}

TEST(ZipEntry, RefusesDamagedOrUnsupportedArchives) {
  std::string big_size = "XMind 导图内容过大，无法安全打开";
  // Declares 40 MiB while holding one byte. Placed before the wanted entry it fails the search,
  // although nobody asked for it; placed after, it is never reached.
  auto video = ZipEntrySpec{"video.mp4", "v", 0, 0, 40u << 20};
  EXPECT_EQ(answer(zip({video, {"content.json", "{}"}}).build()), big_size);
  EXPECT_EQ(answer(zip({{"content.json", "{}"}, video}).build()), "text:{}");
  EXPECT_EQ(answer(zip({{"content.json", "x", 12}}).build()), "XMind 文件使用了暂不支持的压缩方式");
  // E9 opens a three-byte UTF-8 sequence, but the letter t cannot continue one.
  EXPECT_EQ(answer(zip({{"content.json", "\xE9t\xE9"}}).build()), "XMind 内容不是有效的 UTF-8 文本");
  EXPECT_EQ(answer(zip({{"content.json", "garbage!", 8}}).build()), "corrupt deflate stream");
  std::string cut = testing::raw_deflate(std::string(5000, 'a') + "tail");
  // Half of a valid stream decodes without error as far as it goes but never reaches its final
  // block's end, so the message differs from the one for garbage.
  cut.resize(cut.size() / 2);
  EXPECT_EQ(answer(zip({{"content.json", cut, 8}}).build()), "incomplete deflate stream");

  // An end record takes 22 bytes, so 21 cannot hold one; the 100 zeros have the room but no
  // signature.
  EXPECT_EQ(answer(std::vector<std::uint8_t>(21, 0)), "不是有效的 XMind 文件");
  EXPECT_EQ(answer(std::vector<std::uint8_t>(100, 0)), "不是有效的 XMind 文件");

  auto extra = zip({{"content.json", "{}"}});
  extra.count = 2;  // more entries than the directory holds: the end record follows
  // Asking for content.xml makes the search pass the first entry and go on to the second one
  // promised by the count; content.json would be found before that.
  EXPECT_EQ(answer(extra.build(), "content.xml"), "XMind 压缩目录损坏");

  auto bytes = zip({{"content.json", "{}"}}).build();
  bytes[0] = 'X';  // local header signature
  EXPECT_EQ(answer(bytes), "XMind 内容索引损坏");
}

TEST(ZipEntry, EndRecordSearchSpan) {
  // 65,535 is the longest comment its 16-bit length field can state; with the 22 bytes of the
  // record it gives the furthest start that must still be found.
  for (std::size_t comment : {65535u}) {
    ZipBuilder b = zip({{"content.json", "{}"}});
    b.comment = std::string(comment, 'c');
    // The record then starts exactly 65,557 bytes before the end.
    EXPECT_EQ(answer(b.build()), "text:{}");
    auto longer = b.build();
    longer.push_back(0);  // now 65,558 bytes before the end
    EXPECT_EQ(answer(longer), "不是有效的 XMind 文件");
  }
}

TEST(ZipEntry, OffsetsPointingOutsideAreRefused) {
  auto base = zip({{"content.json", "{\"a\":1}"}}).build();
  // With no comment the end record is exactly the last 22 bytes. Here the directory starts at 30 +
  // 12 + 7 = 49, the end record at 107, and the archive has 129 bytes.
  std::size_t end = base.size() - 22;
  // Reads the low two bytes of the four-byte directory offset, enough for an archive this small.
  std::size_t directory = base[end + 16] | (base[end + 17] << 8);
  // Takes the archive by value, so each check below damages a fresh copy of base in one place.
  auto patch32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  auto patch16 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
  };
  EXPECT_EQ(answer(patch32(base, end + 16, 0xFFFFFFF0u)), "XMind 文件结构不完整");
  // Offset 99 lies inside the archive, unlike the one before, but only 30 bytes follow it, too few
  // for a 46-byte directory record.
  EXPECT_EQ(answer(patch32(base, end + 16, static_cast<std::uint32_t>(base.size() - 30))), "XMind 压缩目录损坏");
  EXPECT_EQ(answer(patch16(base, directory + 28, 0xFFFF)), "XMind 文件名索引损坏");
  EXPECT_EQ(answer(patch32(base, directory + 42, 0xFFFFFFFFu)), "XMind 文件结构不完整");
  EXPECT_EQ(answer(patch32(base, directory + 20, 0xFFFFFFFFu)), "XMind 内容数据损坏");
  EXPECT_EQ(answer(patch32(base, directory + 24, 0xFFFFFFFFu)), "XMind 导图内容过大，无法安全打开");
  // The local header's own name and extra lengths move the data beyond the end.
  EXPECT_EQ(answer(patch16(base, 28, 0xFFFF)), "XMind 内容数据损坏");
  // A ZIP64 marker is just a large value.
  EXPECT_EQ(answer(patch32(base, end + 16, 0xFFFFFFFFu)), "XMind 文件结构不完整");
}

TEST(ZipEntry, InflatedSizeIsBoundedAtThirtyTwoMebibytes) {
  std::string exact(kMaxXMindEntryBytes, 'a');
  auto ok = answer(zip({testing::deflated("content.json", exact)}).build());
  // The 5 is the length of the "text:" prefix; exactly 32 MiB is still accepted.
  EXPECT_EQ(ok.size(), 5 + exact.size());
  // The size field says little; the output decides.
  auto over = testing::deflated("content.json", exact + "a");
  over.uncompressed = 10;
  EXPECT_EQ(answer(zip({over}).build()), "XMind 导图内容过大，无法安全打开");
  // The bound holds for stored entries as well: one byte too many is refused although the size
  // field says 1.
  EXPECT_EQ(answer(zip({{"content.json", exact + "a", 0, 0, 1}}).build()), "XMind 导图内容过大，无法安全打开");
}

TEST(ZipEntry, RealWorkbooks) {
  const std::string fixtures = std::string(KMIND_SOURCE_DIR) + "/tests/fixtures/xmind/";
  auto load = [&](const char* name) {
    std::string data = testing::read_file(fixtures + name);
    return std::vector<std::uint8_t>(data.begin(), data.end());
  };
  EXPECT_TRUE(answer(load("json-2026.xmind")).starts_with("text:["));
  EXPECT_TRUE(answer(load("json-zen.xmind")).starts_with("text:["));
  EXPECT_TRUE(answer(load("json-zen.xmind"), "content.xml").starts_with("text:<?xml"));
  // A workbook with XML alone reports its JSON entry as missing, not as a failure; json-zen.xmind
  // above answers for both names.
  EXPECT_EQ(answer(load("xml-legacy.xmind")), "missing");
  EXPECT_TRUE(answer(load("xml-legacy.xmind"), "content.xml").starts_with("text:<?xml"));
}

}  // namespace
}  // namespace korvel
