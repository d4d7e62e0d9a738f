import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { serializeProject } from "../../ui/model/payload.js";
import {
  CONTENT_TOO_LARGE_MESSAGE,
  PICTURES_TOO_LARGE_MESSAGE,
  tooLargeToOpenMessage,
  tooLargeToSaveMessage,
  writtenSize,
} from "../../ui/model/written-size.js";
import { failureCause, withCause } from "../../ui/documents/failure-cause.js";

const bytesOf = (value) => Buffer.byteLength(serializeProject(value), "utf8");

test("the written size is the UTF-8 size of what the save writes", () => {
  const values = [
    {},
    [],
    "",
    0,
    null,
    { a: [], b: {}, c: [[], [{}]] },
    { text: 'quote " backslash \\ tab \t line \n nul \u0000 bell \u0007 del \u007f', cjk: "中文 🙂 é" },
    { lone: "\ud800 and \udfff and \ud83d\ude42", "键 \"名\"": 1 },
    { numbers: [1, -0, 1.5e-7, 1e21, 123456789.125, Infinity, NaN], omitted: Infinity, fn: undefined, keep: false },
    [undefined, () => 1, Symbol("s"), true],
    { deep: [[[[{ x: [1, { y: "z" }] }]]]] },
    JSON.parse(readFileSync(new URL("../fixtures/messy-project.kmind", import.meta.url), "utf8")),
  ];
  for (const value of values) assert.equal(writtenSize(value), bytesOf(value), JSON.stringify(value));
});

test("counting stops past the limit, and deep nesting costs no call stack", () => {
  let deep = {};
  for (let level = 0; level < 100000; level += 1) deep = { d: [deep] };
  const size = writtenSize(deep, 128 * 1024 * 1024);
  assert.ok(size > 128 * 1024 * 1024);
  let shallow = {};
  for (let level = 0; level < 300; level += 1) shallow = { d: [shallow] };
  assert.equal(writtenSize(shallow), bytesOf(shallow));
});

test("the too-large messages name pictures only when they are most of the size", () => {
  const withPicture = { canvases: [{ map: { nodes: { a: { image: { src: "x".repeat(600) } } } } }] };
  const plain = { canvases: [{ map: { nodes: { a: { label: "x" } } } }] };
  assert.equal(tooLargeToSaveMessage(withPicture, 1000), PICTURES_TOO_LARGE_MESSAGE);
  assert.equal(tooLargeToSaveMessage(plain, 1000), CONTENT_TOO_LARGE_MESSAGE);
  assert.equal(tooLargeToSaveMessage(withPicture, 2000), CONTENT_TOO_LARGE_MESSAGE);
  assert.equal(tooLargeToOpenMessage(plain, 200 * 1024 * 1024), "这个导图保存后约 200 MB，超过 128 MB，当前无法保存。请删除部分主题或画布后再保存");
  assert.equal(tooLargeToOpenMessage(withPicture, 1000), "这个导图保存后约 1 MB，超过 128 MB，当前无法保存。请删除部分大图片后再保存");
});

test("a failed save's cause in plain words", () => {
  const cases = [
    ["File name too long (os error 36)", "文件名太长"],
    ["No space left on device (os error 28)", "磁盘空间不足"],
    ["Permission denied (os error 13)", "没有写入这个位置的权限"],
    ["Stale file handle (os error 116)", "Stale file handle"],
    ["文件名已存在：a.kmind", "文件名已存在：a.kmind"],
    ["invalid args `content` for command `save_project`: expected a string", ""],
    ["", ""],
    [new Error("x"), ""],
  ];
  for (const [refusal, cause] of cases) assert.equal(failureCause(refusal), cause, String(refusal));
  assert.equal(withCause("保存失败，请重试", "disk full"), "保存失败，请重试");
});

test("long plain strings take the quick count, and long mixed ones the full one", () => {
  for (const text of ["A".repeat(1000), "A".repeat(999) + '"', "图".repeat(300), "A".repeat(500) + "\n"]) {
    assert.equal(writtenSize({ text }), bytesOf({ text }));
  }
});
