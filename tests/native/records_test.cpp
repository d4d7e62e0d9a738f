/*
 * Pins the exact JSON text of save and open results, the string escaping and Base64 coding beneath
 * it, and how Guarded becomes unusable after an exception. Expected strings are compared byte for
 * byte, so key order and the lack of spaces belong to the format. The Guarded test shares nothing
 * with the others.
 */
#include <gtest/gtest.h>

#include "documents/records.h"
#include "host/guarded.h"

namespace korvel {
namespace {

TEST(Records, CanceledAndSuccessfulForms) {
  // Cancellation wins over the other fields: x, y and the warning w are set here but must not
  // reach the output.
  EXPECT_EQ(to_json(SaveResult{true, false, "x", "y", std::string("w")}),
            R"({"canceled":true,"skipped":false,"name":"","path":""})");
  EXPECT_EQ(to_json(SaveResult{false, false, "a.kmind", "/t/a.kmind", std::nullopt}),
            R"({"canceled":false,"skipped":false,"name":"a.kmind","path":"/t/a.kmind"})");
  EXPECT_EQ(to_json(SaveResult{false, false, "a.kmind", "/t/a.kmind", std::string("旧文件未删除")}),
            R"({"canceled":false,"skipped":false,"name":"a.kmind","path":"/t/a.kmind","warning":"旧文件未删除"})");
  OpenResult canceled;
  canceled.canceled = true;
  EXPECT_EQ(to_json(canceled), R"({"canceled":true,"content":"","format":"","name":"","path":"","bytes":null})");
  OpenedDocument native{"{}", "json", "a.kmind", "/a.kmind", std::nullopt};
  EXPECT_EQ(to_json(native), R"({"content":"{}","format":"json","name":"a.kmind","path":"/a.kmind","bytes":null})");
  OpenedDocument archive{"{}", "xmind-json", "a.xmind", "/a.xmind", Bytes{0x50, 0x4b, 0xff}};
  EXPECT_EQ(to_json(archive),
            R"({"content":"{}","format":"xmind-json","name":"a.xmind","path":"/a.xmind","bytes":{"$bytes":"UEv/"}})");
}

TEST(Records, StringEscapes) {
  EXPECT_EQ(json_string("a\"b\\c\b\t\n\f\r\x01\x1f中文"), "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f中文\"");
  // Neither FF nor FE can begin a UTF-8 sequence, so each becomes a U+FFFD of its own (EF BF BD).
  EXPECT_EQ(json_string("bad\xff\xfe"), "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(json_string("\xed\xa0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // no surrogates in UTF-8
}

TEST(Records, Base64RoundTrip) {
  for (std::size_t n = 0; n < 70; ++n) {
    Bytes data(n);
    // The cast wraps at 256, for example i = 7 gives 270, stored as 14.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    auto text = base64_encode(data.data(), data.size());
    auto back = base64_decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
  }
  for (const char* bad : {"A", "AB=C", "A===", "@@@@", "AB C"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Guarded, PoisonedByExceptionInsideAndRefusedAfter) {
  Guarded<int> value(1);
  try {
    // The access must live inside the try block: it is destroyed while the exception unwinds, and
    // that is what poisons the value.
    auto access = value.lock();
    **access = 2;
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.lock());
  Guarded<int> other(3);
  { auto access = other.lock(); }
  EXPECT_FALSE(other.poisoned());
  EXPECT_TRUE(other.lock());
}

}  // namespace
}  // namespace korvel
