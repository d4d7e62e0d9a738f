/*
 * Reads real files from a temporary folder with read_project_file and PosixFileSystem, and checks
 * the document or the exact error text. Native documents come back as text, while .xmind workbooks
 * are unpacked and also keep their raw bytes. The refusals show the order of the checks:
 * extension, then kind of file, then size, then content.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "documents/reading.h"
#include "platform/posix/posix.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace korvel {
namespace {

using testing::TempDir;

// Success becomes "ok", so a file that opens unexpectedly fails the comparison with a readable
// value.
std::string read_error(const std::string& path) {
  platform::posix::PosixFileSystem files;
  auto document = read_project_file(files, path);
  return document ? "ok" : document.error();
}

// truncate lengthens the empty file without writing data; the added part reads as zero bytes.
std::string sparse(const TempDir& dir, const std::string& name, off_t size) {
  std::string path = dir.write(name, "");
  EXPECT_EQ(truncate(path.c_str(), size), 0);
  return path;
}

TEST(ReadProjectFile, NativeDocumentsAsText) {
  TempDir dir;
  platform::posix::PosixFileSystem files;
  for (const char* name : {"Map.KMIND", "a.KvMind", "b.tqmind", "c.json"}) {
    auto document = read_project_file(files, dir.write(name, "\xEF\xBB\xBF{\"v\":\"计划\"}\r\n"));
    ASSERT_TRUE(document) << name << ": " << document.error();
    // The byte order mark and the CRLF must survive: the text is passed on exactly as stored.
    EXPECT_EQ(document->content, "\xEF\xBB\xBF{\"v\":\"计划\"}\r\n");
    EXPECT_EQ(document->format, "json");
    EXPECT_EQ(document->name, name);
    EXPECT_EQ(document->path, dir / name);
    EXPECT_FALSE(document->bytes);
  }
  auto empty = read_project_file(files, dir.write("empty.kmind", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->content, "");
  // C3 opens a two-byte sequence, and "(" cannot continue it.
  EXPECT_EQ(read_error(dir.write("bad.kmind", "{\"a\":\"\xC3(\"}")), "stream did not contain valid UTF-8");
}

TEST(ReadProjectFile, RefusalsInOrder) {
  TempDir dir;
  // The extension is tested before the file system is asked.
  for (const char* name : {".kmind", "map.", "map.kmind.bak", "notes.txt"})
    EXPECT_EQ(read_error(dir / name), "不支持的导图文件格式") << name;
  EXPECT_EQ(read_error(dir / "missing.kmind"), "No such file or directory (os error 2)");
  std::filesystem::create_directory(dir / "folder.kmind");
  EXPECT_EQ(read_error(dir / "folder.kmind"), "Is a directory (os error 21)");
  // Neither a FIFO nor a device may hang the reader.
  ASSERT_EQ(mkfifo((dir / "pipe.kmind").c_str(), 0600), 0);
  EXPECT_EQ(read_error(dir / "pipe.kmind"), "不是普通文件，无法打开");
  // The link is followed, so the kind that counts is the target's.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.xmind");
  EXPECT_EQ(read_error(dir / "zero.xmind"), "不是普通文件，无法打开");
  std::string locked = dir.write("locked.kmind", "{}");
  chmod(locked.c_str(), 0);
  // Root passes permission checks regardless of the mode, so the error can be expected only for
  // other users.
  if (geteuid() != 0) {
    EXPECT_EQ(read_error(locked), "Permission denied (os error 13)");
  }
}

TEST(ReadProjectFile, SizeLimit) {
  TempDir dir;
  // 134217728 is 128 × 1024 × 1024, and the limit itself is still allowed. The zero bytes pass as
  // valid UTF-8, and the reader does not require JSON.
  EXPECT_EQ(read_error(sparse(dir, "exact.kmind", 134217728)), "ok");
  EXPECT_EQ(read_error(sparse(dir, "over.kmind", 134217729)), "导图文件过大，无法安全打开");
  // The zero-filled file is no zip either, so this message shows that size is tested first.
  EXPECT_EQ(read_error(sparse(dir, "over.xmind", 134217729)), "导图文件过大，无法安全打开");
}

TEST(PosixFiles, ReadingStopsOneByteAfterTheLimit) {
  TempDir dir;
  platform::posix::PosixFileSystem files;
  auto text = files.read_regular_file(dir.write("big.kmind", std::string(100, 'x')), 10);
  ASSERT_TRUE(text);
  // The extra byte, 11 for a limit of 10, tells the caller that the file is too long without
  // reading all 100. The call itself succeeds, so the caller must compare the size.
  EXPECT_EQ(text->size(), 11u);
}

TEST(ReadProjectFile, Workbooks) {
  TempDir dir;
  platform::posix::PosixFileSystem files;
  auto write_zip = [&](const char* name, std::vector<testing::ZipEntrySpec> entries) {
    testing::ZipBuilder builder;
    builder.entries = std::move(entries);
    auto bytes = builder.build();
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
  };
  // content.json wins although it comes second in the archive.
  std::string both = write_zip("both.xmind", {{"content.xml", "<x/>"}, testing::deflated("content.json", "[1]")});
  auto document = read_project_file(files, both);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(document->content, "[1]");
  EXPECT_EQ(document->format, "xmind-json");
  ASSERT_TRUE(document->bytes);
  // bytes holds the whole workbook file, not the unpacked entry.
  EXPECT_EQ(std::string(document->bytes->begin(), document->bytes->end()), testing::read_file(both));

  auto xml = read_project_file(files, write_zip("Plan.XMIND", {{"content.xml", "<x/>"}}));
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->format, "xmind-xml");
  EXPECT_EQ(xml->name, "Plan.XMIND");
  EXPECT_EQ(read_error(write_zip("none.xmind", {{"a.png", "p"}})), "无法在 XMind 文件中找到导图内容");
  // A failure on content.json is final: content.xml is not tried.
  EXPECT_EQ(read_error(write_zip("enc.xmind", {{"content.json", "x", 0, 1}, {"content.xml", "<x/>"}})),
            "暂不支持加密的 XMind 文件");
  // At 33 bytes the text could hold a zip's 22-byte end record, so length alone does not rule it
  // out.
  EXPECT_EQ(read_error(dir.write("text.xmind", "not a zip at all, but long enough")), "不是有效的 XMind 文件");
}

}  // namespace
}  // namespace korvel
