/*
 * Exercises the store that carries bytes and texts beside the JSON of a call: an entry is put
 * under an id, the JSON names that id, and taking it removes it. The tests follow this in both
 * directions, through ArgReader for arguments and to_json for answers. They also cover the size
 * limit and the clearing of entries that a refused call left behind.
 */
#include <gtest/gtest.h>

#include "host/blob_store.h"
#include "host/dispatcher.h"
#include "memory_held_file.h"

namespace korvel {
namespace {

TEST(BlobStore, EachEntryIsTakenOnceAndOldOnesGoBeyondTheLimit) {
  BlobStore store(10);
  std::string a = store.put(Bytes{1, 2, 3, 4});
  std::string b = store.put(Bytes{5, 6, 7, 8});
  EXPECT_NE(a, b);
  EXPECT_EQ(*store.take(a), (Bytes{1, 2, 3, 4}));
  EXPECT_FALSE(store.take(a));
  // Round brackets make this eight bytes of value 9, not the two bytes 8 and 9.
  std::string c = store.put(Bytes(8, 9));  // 4 + 8 > 10: b goes
  EXPECT_FALSE(store.take(b));
  EXPECT_EQ(store.take(c)->size(), 8u);
  EXPECT_FALSE(store.take("guess-1"));
}

TEST(BlobStore, ArgReaderTakesBytesByIdOnlyFromItsStore) {
  BlobStore store;
  std::string id = store.put(Bytes{0, 255});
  Json args = {{"bytes", {{"$blob", id}}}};
  // Without a store the id cannot be resolved, and the attempt must not use the entry up: the next
  // reader still gets it.
  ArgReader without("save_export", &args);
  EXPECT_FALSE(without.bytes("bytes"));
  ArgReader reader("save_export", &args, &store);
  EXPECT_EQ(*reader.bytes("bytes"), (Bytes{0, 255}));
  ArgReader again("save_export", &args, &store);
  EXPECT_FALSE(again.bytes("bytes"));
  EXPECT_NE(again.error()->find("bytes"), std::string::npos);
  // An export's file handed over in a sealed memory file arrives as a held entry.
  Json held = {{"bytes", {{"$text", store.put_held(HeldText{nullptr, {}, std::make_shared<testing::MemoryHeldFile>("\x01\xfe")})}}}};
  ArgReader from_file("save_export", &held, &store);
  EXPECT_EQ(*from_file.bytes("bytes"), (Bytes{1, 254}));
}

// A call refused at one key never comes to the entries that its later keys name: they go
// once the call has answered, and nothing else does.
TEST(BlobStore, WhatACallNamedAndLeftGoesWithTheCall) {
  BlobStore store;
  std::string other = store.put_text("another call's");
  Json args = {{"suggestedName", 7},
               {"bytes", {{"$text", store.put_held(HeldText{nullptr, {}, std::make_shared<testing::MemoryHeldFile>("x")})}}},
               {"extra", {{"$blob", store.put(Bytes{1})}}},
               {"plain", {{"$text", other}, {"note", 1}}},
               {"list", Json::array({other})}};
  // The number 7 fails as a string, and after that error even the valid "bytes" key is not read,
  // so all three entries are still there.
  ArgReader reader("save_export", &args, &store);
  EXPECT_FALSE(reader.string("suggestedName"));
  EXPECT_FALSE(reader.bytes("bytes"));
  EXPECT_EQ(store.size(), 3u);
  // Only objects that consist of the reference alone count: "plain" has a second key and "list"
  // holds a bare id, so the other call's text stays.
  store.drop_named(args);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.take_text(other), "another call's");
}

TEST(BlobStore, RecordsHandBytesOverThroughTheStore) {
  BlobStore store;
  OpenedDocument archive{"{}", "xmind-json", "a.xmind", "/a.xmind", Bytes{1, 2}};
  std::string json = to_json(archive, &store);
  auto parsed = Json::parse(json);
  auto id = parsed["bytes"]["$blob"].get<std::string>();
  EXPECT_EQ(*store.take(id), (Bytes{1, 2}));
  OpenedDocument native{"{}", "json", "a.kmind", "/a.kmind", std::nullopt};
  // A document without archive bytes gives a JSON null, not an empty reference.
  EXPECT_EQ(Json::parse(to_json(native, &store))["bytes"], nullptr);
}

}  // namespace
}  // namespace korvel
