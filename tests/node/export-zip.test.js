// The stored ZIP writer: byte layout of headers and directory, and the refusal of archives
// that the plain (non-ZIP64) form cannot describe.
import test from "node:test";
import assert from "node:assert/strict";
import { crc32 } from "../../ui/export/bytes.js";
import { ZIP_TOO_LARGE_MESSAGE, zipFiles, zipLength } from "../../ui/export/zip.js";

const utf8 = (text) => new TextEncoder().encode(text);

test("zipFiles: local headers, central directory and end record field by field", () => {
  const files = [
    { name: "目录/说明.xml", content: "<a>中</a>" },
    { name: "empty", content: "" },
    { name: "b.bin", content: Uint8Array.of(0, 255, 7) },
  ];
  const archive = zipFiles(files);
  const view = new DataView(archive.buffer);
  const u16 = (at) => view.getUint16(at, true);
  const u32 = (at) => view.getUint32(at, true);

  let at = 0;
  const offsets = [];
  for (const { name, content } of files) {
    const nameBytes = utf8(name);
    const data = typeof content === "string" ? utf8(content) : content;
    offsets.push(at);
    assert.equal(u32(at), 0x04034b50);
    assert.deepEqual([u16(at + 4), u16(at + 6), u16(at + 8), u16(at + 10), u16(at + 12)], [20, 0x0800, 0, 0, 0]);
    assert.deepEqual([u32(at + 14), u32(at + 18), u32(at + 22)], [crc32(data), data.length, data.length]);
    assert.deepEqual([u16(at + 26), u16(at + 28)], [nameBytes.length, 0], `${name}: name length in bytes`);
    assert.deepEqual(archive.subarray(at + 30, at + 30 + nameBytes.length), nameBytes);
    assert.deepEqual(archive.subarray(at + 30 + nameBytes.length, at + 30 + nameBytes.length + data.length), data);
    at += 30 + nameBytes.length + data.length;
  }
  assert.equal(offsets[1], 30 + utf8(files[0].name).length + utf8(files[0].content).length);
  assert.equal(u32(offsets[1] + 14), 0, "empty content has CRC 0");

  const directory = at;
  files.forEach(({ name }, i) => {
    const nameBytes = utf8(name);
    assert.equal(u32(at), 0x02014b50);
    assert.deepEqual([u16(at + 4), u16(at + 6), u16(at + 8), u16(at + 10)], [20, 20, 0x0800, 0]);
    assert.equal(u32(at + 16), u32(offsets[i] + 14));
    assert.deepEqual([u16(at + 28), u16(at + 30), u16(at + 32), u16(at + 34), u16(at + 36), u32(at + 38)], [nameBytes.length, 0, 0, 0, 0, 0]);
    assert.equal(u32(at + 42), offsets[i]);
    at += 46 + nameBytes.length;
  });
  assert.equal(u32(at), 0x06054b50);
  assert.deepEqual([u16(at + 4), u16(at + 6), u16(at + 8), u16(at + 10)], [0, 0, 3, 3]);
  assert.deepEqual([u32(at + 12), u32(at + 16), u16(at + 20)], [at - directory, directory, 0]);
  assert.equal(archive.length, at + 22);
});

test("zipFiles: an empty list is the end record alone", () => {
  assert.deepEqual([...zipFiles([])], [0x50, 0x4b, 5, 6, ...new Array(18).fill(0)]);
});

test("zipLength: sizes, offsets and counts that reach the ZIP64 markers are refused", () => {
  const entry = (contentLength, nameLength = 1) => ({ nameLength, contentLength });
  const many = (count) => Array.from({ length: count }, () => entry(0));
  const refused = [
    ["65,535 entries", many(0xffff)],
    ["one entry of 4 GiB − 1", [entry(0xffffffff)]],
    ["a name of 65,535 bytes", [entry(0, 0xffff)]],
    ["a local header starting at 4 GiB − 1", [entry(0xffffffff - 31), entry(0)]],
    ["a central directory starting beyond 4 GiB", [entry(0x80000000), entry(0x80000000)]],
  ];
  for (const [label, entries] of refused) assert.throws(() => zipLength(entries), { message: ZIP_TOO_LARGE_MESSAGE }, label);

  const accepted = [
    ["65,534 entries", many(0xfffe), 0xfffe * (30 + 1 + 46 + 1) + 22],
    ["one entry of 4 GiB − 2 bytes minus its headers", [entry(0xffffffff - 31 - 1)], 0xffffffff - 1 + 47 + 22],
  ];
  for (const [label, entries, length] of accepted) assert.equal(zipLength(entries), length, label);
});

test("zipFiles: the refusal comes before anything is built, and the count field never wraps", () => {
  const files = Array.from({ length: 0xffff }, (_, i) => ({ name: `${i}`, content: "" }));
  assert.throws(() => zipFiles(files), { message: ZIP_TOO_LARGE_MESSAGE });
  const archive = zipFiles(files.slice(1));
  const view = new DataView(archive.buffer);
  assert.equal(view.getUint16(archive.length - 12, true), 0xfffe);
});
