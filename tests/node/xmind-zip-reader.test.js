import { test } from "node:test";
import assert from "node:assert/strict";
import { crc32 as zlibCrc32, deflateRawSync } from "node:zlib";
import { crc32 } from "../../ui/xmind/crc32.js";
import { ZIP_MESSAGES, lookUpZipNames, readZipEntryBytes, readZipTextEntry } from "../../ui/xmind/zip-reader.js";
import { buildZip, messageOf } from "./support/zip-builder.js";

const MiB = 1024 * 1024;
const text = (bytes) => new TextDecoder().decode(bytes);
const content = { name: "content.json", data: '{"ok":true}' };

test("crc32 agrees with zlib", () => {
  const random = new Uint8Array(100003);
  for (let i = 0; i < random.length; i += 1) random[i] = (i * 7919 + (i >> 3)) & 0xff;
  for (const bytes of [new Uint8Array(0), new TextEncoder().encode("123456789"), random]) {
    assert.equal(crc32(bytes), zlibCrc32(bytes));
  }
});

test("well-formed archives answer the entry, stored or deflated", async () => {
  for (const method of [0, 8]) {
    const archive = buildZip([{ name: "meta.xml", data: "<m/>", method }, { ...content, method }]);
    assert.equal(text(await readZipEntryBytes(archive, ["content.json"])), '{"ok":true}');
    assert.equal(await readZipEntryBytes(archive, ["content.xml"]), null);
  }
});

test("damaged, unsupported and hostile archives are refused with their messages", async () => {
  const deflated = deflateRawSync(new TextEncoder().encode("x".repeat(5000)));
  const cases = [
    ["21 bytes", new Uint8Array(21), ZIP_MESSAGES.notXMind],
    ["end record 65,558 bytes before the end", buildZip([content], { trailer: new Uint8Array(65536) }), ZIP_MESSAGES.notXMind],
    ["ZIP64 locator", buildZip([content], { zip64Locator: true }), ZIP_MESSAGES.zip64],
    ["0xFFFF entries", buildZip([content], { totalEntries: 0xffff }), ZIP_MESSAGES.zip64],
    ["0xFFFF entries on the disk", buildZip([content], { diskEntries: 0xffff }), ZIP_MESSAGES.zip64],
    ["0xFFFFFFFF directory offset", buildZip([content], { directoryOffset: 0xffffffff }), ZIP_MESSAGES.zip64],
    ["0xFFFFFFFF size in an entry walked", buildZip([{ name: "a.bin", size: 0xffffffff }, content]), ZIP_MESSAGES.zip64],
    ["directory offset at no directory header", buildZip([content], { directoryOffset: 0 }), ZIP_MESSAGES.badDirectory],
    ["more entries counted than written", buildZip([{ name: "a.txt" }], { totalEntries: 2 }), ZIP_MESSAGES.badDirectory],
    ["directory offset past the end", buildZip([content], { directoryOffset: 1 << 30 }), ZIP_MESSAGES.truncated],
    ["40 MiB entry listed first", buildZip([{ name: "video.mp4", size: 40 * MiB }, content]), ZIP_MESSAGES.contentTooLarge],
    ["encrypted", buildZip([{ ...content, flags: 1 }]), ZIP_MESSAGES.encrypted],
    ["local header moved", buildZip([{ ...content, localOffset: 1 }]), ZIP_MESSAGES.badLocalHeader],
    ["bzip2", buildZip([{ ...content, method: 12 }]), ZIP_MESSAGES.unsupported],
    ["stored byte altered", buildZip([{ ...content, method: 0, crc: zlibCrc32('{"ok":false}') }]), ZIP_MESSAGES.checksum],
    ["deflated size one byte off", buildZip([{ ...content, size: 12 }]), ZIP_MESSAGES.checksum],
    ["stored size field short", buildZip([{ ...content, method: 0, size: 5 }]), ZIP_MESSAGES.checksum],
    ["deflate stream cut short", buildZip([{ ...content, data: "x".repeat(5000), compressed: deflated.subarray(0, 4) }]), ZIP_MESSAGES.checksum],
    ["deflate garbage", buildZip([{ ...content, compressed: new Uint8Array([0xff, 0xff, 0xff, 0xff, 0x00]) }]), ZIP_MESSAGES.checksum],
    ["data cut by the archive's end", buildZip([{ ...content, method: 0, compressedSize: 5000 }]), ZIP_MESSAGES.checksum],
  ];
  for (const [label, archive, expected] of cases) {
    assert.equal(await messageOf(readZipEntryBytes(archive, ["content.json"])).catch((e) => `${label}: ${e.message}`), expected, label);
  }
});

test("the end record is searched exactly 65,557 bytes back", async () => {
  const archive = buildZip([content], { trailer: new Uint8Array(65535) });
  assert.equal(text(await readZipEntryBytes(archive, ["content.json"])), '{"ok":true}');
});

test("a failing entry refuses only lookups that walk past it", async () => {
  const archive = buildZip([content, { name: "video.mp4", size: 40 * MiB }, { name: "a.png", flags: 1 }]);
  assert.equal(text(await readZipEntryBytes(archive, ["content.json"])), '{"ok":true}');
  assert.equal(await messageOf(readZipEntryBytes(archive, ["a.png"])), ZIP_MESSAGES.contentTooLarge);
  assert.equal(await messageOf(readZipEntryBytes(archive, ["missing.png"])), ZIP_MESSAGES.contentTooLarge);
  // The first match decides even when it fails and a later one would not.
  const twice = buildZip([{ ...content, flags: 1 }, { name: "x/content.json", data: "{}" }]);
  assert.equal(await messageOf(readZipEntryBytes(twice, ["content.json"])), ZIP_MESSAGES.encrypted);
});

test("names match whole, after a slash, case-sensitively; the first entry in the directory wins", async () => {
  const archive = buildZip([
    { name: "mycontent.json", data: "no" },
    { name: "Content.json", data: "no" },
    { name: "x\\resources\\a.png", data: "first" },
    { name: "other/a.png", data: "second" },
    { name: "Data\\content.json", data: "data" },
  ]);
  const cases = [
    [["content.json"], "data"],
    [["resources/a.png", "a.png"], "first"],
    [["a.png", "resources/a.png"], "first"],
    [["other/a.png"], "second"],
    [["ontent.json"], null],
    [["CONTENT.JSON"], null],
  ];
  for (const [names, expected] of cases) {
    const bytes = await readZipEntryBytes(archive, names);
    assert.equal(bytes === null ? null : text(bytes), expected, names.join(","));
  }
});

test("text entries lose a byte-order mark and replace invalid UTF-8", async () => {
  const archive = buildZip([
    { name: "bom.json", data: new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0x7d]) },
    { name: "latin1.json", data: new Uint8Array([0x22, 0xe9, 0x22]) },
  ]);
  assert.equal(await readZipTextEntry(archive, ["bom.json"]), "{}");
  assert.equal(await readZipTextEntry(archive, ["latin1.json"]), '"\ufffd"');
  assert.equal(await readZipTextEntry(archive, ["none.json"]), null);
});

test("inflated output is bounded while the stream runs", async () => {
  const exact = new Uint8Array(32 * MiB);
  const atLimit = buildZip([{ name: "content.json", data: exact }]);
  assert.equal((await readZipEntryBytes(atLimit, ["content.json"])).length, 32 * MiB);
  const bomb = buildZip([{ name: "content.json", size: 1024, compressed: deflateRawSync(new Uint8Array(40 * MiB)) }]);
  assert.equal(await messageOf(readZipEntryBytes(bomb, ["content.json"])), ZIP_MESSAGES.contentTooLarge);
  const oneOver = buildZip([{ name: "content.json", size: 10, compressed: deflateRawSync(new Uint8Array(32 * MiB + 1)) }]);
  assert.equal(await messageOf(readZipEntryBytes(oneOver, ["content.json"])), ZIP_MESSAGES.contentTooLarge);
});

test("archives above 128 MiB are refused before their structure is read", async () => {
  const limit = 134217728;
  assert.equal(await messageOf(readZipEntryBytes(new Uint8Array(limit + 1), ["content.json"])), ZIP_MESSAGES.archiveTooLarge);
  const small = buildZip([content]);
  const exact = buildZip([content], { prefix: new Uint8Array(limit - small.length) });
  assert.equal(exact.length, limit);
  assert.equal(text(await readZipEntryBytes(exact, ["content.json"])), '{"ok":true}');
});

test("a page without the raw-deflate stream cannot inflate", async () => {
  const saved = globalThis.DecompressionStream;
  globalThis.DecompressionStream = undefined;
  try {
    const archive = buildZip([content]);
    assert.equal(await messageOf(readZipEntryBytes(archive, ["content.json"])), ZIP_MESSAGES.unsupported);
    const stored = buildZip([{ ...content, method: 0 }]);
    assert.equal(text(await readZipEntryBytes(stored, ["content.json"])), '{"ok":true}');
  } finally {
    globalThis.DecompressionStream = saved;
  }
});

test("names looked up together cost one pass over the directory", async () => {
  const count = 30000;
  const entries = [];
  for (let i = 0; i < count; i += 1) entries.push({ name: `resources/deep/folder/p${i}.png`, data: `${i}`, method: 0 });
  const archive = buildZip(entries);
  const names = [];
  for (let i = 0; i < count; i += 1) names.push(`folder/p${i}.png`, `missing/p${i}.png`);
  const started = performance.now();
  lookUpZipNames(archive, names);
  for (let i = 0; i < count; i += 1) {
    assert.equal(text(await readZipEntryBytes(archive, [`missing/p${i}.png`, `folder/p${i}.png`])), `${i}`);
  }
  // One walk per name would pass about 10^9 headers here.
  assert.ok(performance.now() - started < 5000, `took ${performance.now() - started} ms`);
});
