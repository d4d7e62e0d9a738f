#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <variant>

#include "desktop/url.h"
#include "documents/records.h"
#include "host/json.h"

namespace korvel {
namespace {

// What the opener makes of a text: "invalid", "refused" (parsed, but no web link) or the
// href it would hand to the system.
std::string outcome(const std::string& input) {
  url::Parsed parsed = url::parse(input);
  if (std::holds_alternative<url::Invalid>(parsed)) return "invalid";
  const auto* web = std::get_if<url::Url>(&parsed);
  if (!web || (web->scheme != "http" && web->scheme != "https")) return "refused";
  return web->href();
}

// The corpus holds what Node's URL makes of thousands of generated inputs (see
// tests/url-corpus/generate.js); the native parser must agree on each.
TEST(Url, AgreesWithTheBrowserParserOnTheCorpus) {
  std::ifstream in(KMIND_SOURCE_DIR "/tests/fixtures/url-corpus.json", std::ios::binary);
  ASSERT_TRUE(in) << "corpus missing";
  std::stringstream text;
  text << in.rdbuf();
  Json corpus = Json::parse(text.str());
  ASSERT_GT(corpus.size(), 3000u);
  int disagreements = 0;
  for (const auto& entry : corpus) {
    const std::string input = entry["input"].get<std::string>();
    const std::string expected = entry["expected"].get<std::string>();
    std::string actual = outcome(input);
    // Hosts that IDNA2008 refuses and UTS #46 alone accepts (symbols, emoji, long
    // labels): refusing them is sound, opening anything else would not be.
    if (entry.contains("idna") && actual == "invalid") continue;
    if (actual != expected && ++disagreements <= 40)
      ADD_FAILURE() << "input " << json_string(input) << "\n  expected " << expected << "\n  actual   " << actual;
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(Url, Ipv6SerialisationCompressesTheFirstLongestZeroRun) {
  const std::pair<const char*, const char*> cases[] = {
      {"0:0:1:0:0:0:1:0", "0:0:1::1:0"},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
      {"1:0:2:0:3:0:4:0", "1:0:2:0:3:0:4:0"},
      {"::", "::"},
      {"::ffff:192.168.0.1", "::ffff:c0a8:1"},
      {"ABCD:EF01::", "abcd:ef01::"},
  };
  for (const auto& [text, serialised] : cases) {
    auto address = url::parse_ipv6(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(url::serialize_ipv6(*address), serialised) << text;
  }
  for (const char* bad : {"1:2:3:4:5:6:7", "1::2::3", ":1::", "1:2:3:4:5:6:7:8:9", "::1.2.3.4.5", "::1.02.3.4", "12345::"})
    EXPECT_FALSE(url::parse_ipv6(bad)) << bad;
}

TEST(Url, Ipv4NumberForms) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"127.0.0.1", 0x7f000001},    {"0x7f.1", 0x7f000001},   {"0177.0.0.01", 0x7f000001},
      {"2130706433", 0x7f000001},   {"1.2.65535", 0x0102ffff}, {"0x.0.0.0", 0},
      {"4294967295", 0xffffffff},   {"1.2.3.4.", 0x01020304},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(url::parse_ipv4(text), std::optional<std::uint32_t>(address)) << text;
  for (const char* bad : {"4294967296", "1.2.3.256", "256.0.0.1", "1.2.65536", "08.1.1.1", "1.2.3.4.5", "0x1g", "1..2"})
    EXPECT_FALSE(url::parse_ipv4(bad)) << bad;
}

}  // namespace
}  // namespace korvel
