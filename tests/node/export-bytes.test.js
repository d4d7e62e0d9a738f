// The byte and text services of the writers, and the export's topic rows.
import test from "node:test";
import assert from "node:assert/strict";
import { ascii, concatBytes, crc32, escapeXml, littleEndian, xmlSafeText } from "../../ui/export/bytes.js";
import { outlineRows } from "../../ui/export/outline-rows.js";
import { chainMap, mapFromOutline } from "./model-helpers.js";

const bytesOf = (text) => new TextEncoder().encode(text);

test("crc32: check value, empty input and agreement with the bitwise form", () => {
  assert.equal(crc32(bytesOf("123456789")), 0xcbf43926);
  assert.equal(crc32(new Uint8Array(0)), 0);
  const bitwise = (bytes) => {
    let crc = 0xffffffff;
    for (const byte of bytes) {
      crc ^= byte;
      for (let k = 0; k < 8; k += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
    }
    return (crc ^ 0xffffffff) >>> 0;
  };
  const sample = Uint8Array.from({ length: 4096 }, (_, i) => (i * 7919 + 13) & 0xff);
  assert.equal(crc32(sample), bitwise(sample));
});

test("littleEndian, concatBytes and ascii", () => {
  assert.deepEqual([...littleEndian(0x0800, 2)], [0x00, 0x08]);
  assert.deepEqual([...littleEndian(0xcbf43926, 4)], [0x26, 0x39, 0xf4, 0xcb]);
  assert.deepEqual([...littleEndian(-1, 4)], [255, 255, 255, 255]);
  assert.deepEqual([...concatBytes(Uint8Array.of(1), new Uint8Array(0), Uint8Array.of(2, 3))], [1, 2, 3]);
  assert.deepEqual([...ascii("%\u00e2\u00e3")], [0x25, 0xe2, 0xe3]);
});

test("escapeXml: entities, null, and the characters XML 1.0 forbids are dropped", () => {
  const cases = [
    ["a<b & c>d", "a&lt;b &amp; c&gt;d"],
    [`"'`, "&quot;&apos;"],
    [null, ""],
    [undefined, ""],
    ["a\u000Bb\u0000c\u001F", "abc"],
    ["tab\tlf\ncr\r", "tab\tlf\ncr\r"],
    ["\uFFFE\uFFFF中", "中"],
    ["lone\uD800 high, lone \uDC00low, pair \uD83D\uDE00", "lone high, lone low, pair \uD83D\uDE00"],
  ];
  for (const [input, expected] of cases) assert.equal(escapeXml(input), expected, JSON.stringify(input));
  assert.equal(xmlSafeText("<\u0008>"), "<>");
});

test("outlineRows: every topic pre-order with depth, markers and notes; collapsed and free included", () => {
  const map = mapFromOutline("r\n  a collapsed=true\n    a1\n  f free=true\n  b");
  map.nodes.a.markers = [{ id: "x", label: "重要" }, { id: "y", label: "完成" }];
  map.nodes.b.note = "备注";
  map.nodes.r.children.push("missing");
  assert.deepEqual(outlineRows(map), [
    { order: 1, label: "r", depth: 0, markers: "", note: "" },
    { order: 2, label: "a", depth: 1, markers: "重要、完成", note: "" },
    { order: 3, label: "a1", depth: 2, markers: "", note: "" },
    { order: 4, label: "f", depth: 1, markers: "", note: "" },
    { order: 5, label: "b", depth: 1, markers: "", note: "备注" },
  ]);
  assert.equal(outlineRows(chainMap(300)).at(-1).depth, 300);
});
