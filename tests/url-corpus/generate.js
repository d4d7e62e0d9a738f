// Builds the URL corpus that the native URL parser is checked against: each input with
// what Node's own URL parser makes of it ("invalid", "refused" for a scheme other than
// http or https, or the href). Deterministic; run `node tests/url-corpus/generate.js` to
// rewrite tests/fixtures/url-corpus.json after changing the lists below.
import { writeFileSync } from "node:fs";
import { domainToUnicode, fileURLToPath } from "node:url";

export const CORPUS_PATH = fileURLToPath(new URL("../fixtures/url-corpus.json", import.meta.url));

const SCHEMES = [
  "http", "https", "HTTP", "HtTpS", "ws", "wss", "ftp", "file", "mailto", "javascript", "data",
  "foo", "h-t.t+p", "1http", "ht tp", "", "httpx", "ｈttp",
];
const SEPARATORS = ["://", ":", ":/", ":\\\\", ":///", ":/\\", "://\\\\/", ":\\/"];
const USERINFO = [
  "", "", "", "user@", "user:pass@", "u:p:q@", "@", "a@b@", "us er@", "ü@", "%zz@", ":@", "user:@",
  ":pass@", "a\\b@", "a/b@", "a;b=c@", "[u]@", "u|^`{}@", "%40@", "a%3Ab@",
];
const HOSTS = [
  "example.com", "EXAMPLE.COM", "ex ample.com", "münchen.de", "MÜNCHEN.DE", "xn--mnchen-3ya.de",
  "例子.测试", "a..b", "a.b.", ".", "..", "", "localhost", "127.0.0.1", "0x7f.1", "0177.0.0.1",
  "4294967295", "4294967296", "1.2.3.4.5", "1.2.3.256", "256.1.1.1", "0x100000000", "09.1.1.1",
  "1.2.3.09", "1.2.3.", "1.2.3.4..", "0x", "0x.0x.0", "00000000000000000000001", "1.0x", "1.2.3.0x1",
  "0xffffffff", "0x1.0x2.0x3.0x4", "1.65536", "1.16777215", "1.1.65535", "1.1.65536", "999999999999999999999",
  "[::1]", "[::]", "[1:0:0:2::3:0]", "[::ffff:1.2.3.4]", "[1:2:3:4:5:6:7:8]", "[1:2:3:4:5:6:7:8:9]",
  "[::1.2.3.256]", "[:1]", "[1::2::3]", "[0:0:0:0:0:0:0:0]", "[1:0:0:0:1:0:0:0]", "[fe80::1%25eth0]",
  "[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:7:1.2.3.4]", "[::1.2.3]", "[::01.2.3.4]", "[ABCD::EF]", "[::12345]",
  "[1:2::]", "[1:]", "[::1", "::1]", "[::1]]", "[]", "[0::0:0:1:0:0]", "[1:0:0:1:0:0:0:1]",
  "ex%41mple.com", "%65x.com", "a%2Fb", "a%00b", "a%zzb", "a%", "%C3%BC.de", "%FF.com", "a<b", "a^b",
  "a|b", "a`b", "a{b", "a%b", "a\u0000b", "a\u007fb", "a\u0001b", "exa\u00admple.com", "ｅｘａｍｐｌｅ.com",
  "example。com", "example．com", "a_b.com", "-a.com", "a-.com", "1.com", "com.1", "a.0x", "a.09",
  "foo.0x1", "foo.09", "foo.1.", "ß.de", "xn--zca.de", "faß.de", "a..com", "a:b", "a#b", "a?b", "a/b",
  "a\\b", "a@b", "user", "A.B.C", "ＥＸＡＭＰＬＥ．ＣＯＭ", "日本語.jp", "xn--wgv71a119e.jp", "a.xn--p1ai",
  "россия.рф", "%E4%BE%8B.com", "12.34.56.78", "0.0.0.0", "0", "0x0", "08", "0.1.2.3.", ". .",
];
// Hosts where libidn2 (IDNA2008 with the UTS #46 mapping) and Node (UTS #46 alone)
// legitimately disagree: emoji and other symbols, underscores or "--" in Unicode labels,
// labels over 63 bytes as punycode, joiners, right-to-left digits, characters that map to
// several labels. IDNA2008
// refuses more than UTS #46, so for these entries (marked "idna") the native parser may
// refuse what Node accepts, but must never open a different address.
const IDNA_DIFFERS = [
  "☃.com", "xn--n3h.com", "a_ü.com", "ab--ü.com", "xn--abc.com", "①.com", "⒈com", "\u200d.com",
  "a\u200db.com", "\u0130.com", "ς.gr", "١٢٣.com", "ü".repeat(70) + ".com",
];
const PORTS = ["", "", "", ":", ":80", ":443", ":21", ":0", ":65535", ":65536", ":99999999999999", ":08", ":8a", ": 80", ":-1", ":080", ":00000000000000000000443", ":8080"];
const PATHS = [
  "", "", "/", "/a/b", "/a/../b", "/./a", "/a/./b/", "/%2e%2E/x", "/a/.%2e/b", "/..", "/a b", "/ü",
  "/a\\b", "\\a\\b", "/%zz", "/%41", "/{}", "/^`", "/\"<>", "//a", "/a\tb", "/a\nb", "/.../", "/a%2fb",
  "/\u0001", "/\u007f", "/a/b/../../..", "/%2E", "/.%2E", "/a/..", "/a/.", "/;a=b", "/a|b", "/~user",
  "/\u{1F600}", "/a'b", "/[x]", "/@", "/:x", "/%", "/a%2", "/\u00a0",
];
const QUERIES = ["", "", "", "?", "?a=b", "?a b", "?'\"<>", "?ü", "?%zz", "?a=1&b=2", "?\u0001", "?{}^`|", "??", "?/\\", "?\u007f", "?%", "?\u{1F600}"];
const FRAGMENTS = ["", "", "", "#", "#a", "#a b", "#`<>\"", "#ü", "#\u0000", "#%", "##", "#?x", "#\u007f", "#{}|^", "#'"];
const WRAPS = [
  ["", ""], ["", ""], ["", ""], ["  ", "  "], ["\u0001", "\u001f"], ["\t", "\n"], ["\u00a0", ""],
  ["", "\u0000"], [" \r\n", "\t "], ["", "\u00a0"],
];
const HOSTILE = ["\t", "\n", "\r", " ", "\u0000", "\u001f", "\\", "/", "@", ":", "#", "?", "%", "%2e", "[", "]", "\u00e9", "\u4e2d", "\u{1F600}", "\u00ad", "\u3002", "\u007f", "^", "|", "'", "\""];

// A small deterministic generator, so the fixture only changes when the lists do.
function random(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 2 ** 32;
  };
}

export function corpusInputs() {
  const next = random(19);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const inputs = new Set();
  // Each host with each of a few typical surroundings, so every host form is covered.
  for (const host of HOSTS) {
    for (const scheme of ["http", "HTTPS", "ftp"]) inputs.add(`${scheme}://${host}/`);
    inputs.add(`http://${host}`);
    inputs.add(`https://user:pw@${host}:8080/p?q#f`);
  }
  for (let i = 0; i < 5600; i += 1) {
    const [lead, tail] = pick(WRAPS);
    // Mostly web links, since only those have an href to compare.
    const scheme = next() < 0.6 ? pick(["http", "https", "HTTP", "HtTpS"]) : pick(SCHEMES);
    const separator = next() < 0.6 ? "://" : pick(SEPARATORS);
    let text = `${lead}${scheme}${separator}${pick(USERINFO)}${pick(HOSTS)}${pick(PORTS)}${pick(PATHS)}${pick(QUERIES)}${pick(FRAGMENTS)}${tail}`;
    // Now and then a hostile character anywhere.
    if (next() < 0.3) {
      const chars = Array.from(text);
      chars.splice(Math.floor(next() * (chars.length + 1)), 0, pick(HOSTILE));
      text = chars.join("");
    }
    inputs.add(text);
  }
  // Long inputs: hosts, labels, paths and queries far beyond everyday sizes.
  inputs.add(`http://${"a".repeat(300)}.com/`);
  inputs.add(`http://${"abc.".repeat(2000)}com/`);
  inputs.add(`https://example.com/${"seg/".repeat(3000)}`);
  inputs.add(`https://example.com/${"../".repeat(500)}x`);
  inputs.add(`https://example.com/?${"q=ü&".repeat(2000)}`);
  inputs.add(`https://${"u".repeat(5000)}:${"p".repeat(5000)}@example.com/`);
  inputs.add(`http://1.${"0".repeat(5000)}1/`);
  inputs.add(`http://[${"0:".repeat(7)}${"0".repeat(4000)}]/`);
  inputs.add(`http://example.com:${"0".repeat(3000)}80/`);
  inputs.add(`${" ".repeat(2000)}http://example.com/${"\t".repeat(2000)}`);
  inputs.add(`http://example.com/#${"\u{1F600}".repeat(1000)}`);
  inputs.add("");
  inputs.add("   ");
  inputs.add("example.com");
  inputs.add("//example.com");
  inputs.add("http:");
  inputs.add("https:");
  inputs.add("http:example.com");
  inputs.add("http:/example.com");
  inputs.add("http:\\\\example.com\\a");
  return [...inputs];
}

// A host that Node accepts but IDNA2008 refuses: symbols and emoji after decoding, and
// right-to-left labels, whose bidi rule IDNA2008 applies to each label on its own.
const IDNA2008_REFUSES = /[\p{Extended_Pictographic}\p{S}\p{No}_\u200c\u200d\p{Script=Arabic}\p{Script=Hebrew}]/u;

function idnaMayDiffer(input) {
  let url;
  try {
    url = new URL(input);
  } catch {
    return false;
  }
  const unicode = domainToUnicode(url.hostname);
  return url.hostname.split(".").some((label) => label.startsWith("xn--")) && (IDNA2008_REFUSES.test(unicode) || unicode.split(".").some((label) => /^..--/.test(label) || label.length > 50));
}

export function outcome(input) {
  let url;
  try {
    url = new URL(input);
  } catch {
    return "invalid";
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.host === "") return "refused";
  return url.href;
}

export function buildCorpus() {
  const inputs = corpusInputs();
  for (const host of IDNA_DIFFERS) inputs.push(`http://${host}/`, `https://${host.toUpperCase()}:1/x`);
  return inputs.map((input) => (idnaMayDiffer(input) ? { input, expected: outcome(input), idna: true } : { input, expected: outcome(input) }));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const corpus = buildCorpus();
  writeFileSync(CORPUS_PATH, `${JSON.stringify(corpus, null, 0).replace(/\},\{/g, "},\n{")}\n`);
  const counts = {};
  for (const { expected, idna } of corpus) {
    const kind = idna ? "idna" : expected === "invalid" || expected === "refused" ? expected : "href";
    counts[kind] = (counts[kind] ?? 0) + 1;
  }
  console.log(`${corpus.length} inputs`, counts);
}
