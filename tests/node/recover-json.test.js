import { test } from "node:test";
import assert from "node:assert/strict";
import {
  DAMAGED_MESSAGE,
  INCOMPLETE_MESSAGE,
  parseRecoverableProjectJson,
} from "../../ui/documents/recover-json.js";

const nested = (depth, inner = "1") => "[".repeat(depth) + inner + "]".repeat(depth);
// A document cut right after a closed member, `open` containers still open.
const cutAfterClose = (open) => '{"a":'.repeat(open - 1) + '{"b":[1]';

test("whole texts parse as they are; a leading byte-order mark goes", () => {
  const cases = [
    ['{"version":2}', { version: 2 }],
    ["\uFEFF[1, 2]", [1, 2]],
    ["  null ", null],
  ];
  for (const [text, value] of cases) {
    assert.deepEqual(parseRecoverableProjectJson(text), { value, recovered: false }, JSON.stringify(text));
  }
  // Only one mark is removed.
  assert.throws(() => parseRecoverableProjectJson("\uFEFF\uFEFF{}"), { message: INCOMPLETE_MESSAGE });
});

test("a text cut after a closer is completed, with 1 to 32 containers open", () => {
  const cases = [
    ['{"a":{"b":1}', { a: { b: 1 } }],
    ['[{"a":1}', [{ a: 1 }]],
    ['{"list":[[1],[2]', { list: [[1], [2]] }],
    ['{"s":"}]\\"{[","t":[1]', { s: '}]"{[', t: [1] }],
    ['{"k": {"x": []}  \n\t', { k: { x: [] } }],
  ];
  for (const [text, value] of cases) {
    assert.deepEqual(parseRecoverableProjectJson(text), { value, recovered: true }, text);
  }
  const deep = parseRecoverableProjectJson(cutAfterClose(32));
  assert.equal(deep.recovered, true);
  let level = deep.value;
  for (let depth = 1; depth < 32; depth += 1) level = level.a;
  assert.deepEqual(level, { b: [1] });
  // Exactly the 32 closers are appended: the value is as deep as the text opened it.
  assert.deepEqual(parseRecoverableProjectJson(nested(31, "[]").slice(0, -1)).value, JSON.parse(nested(31, "[]")));
});

test("texts that cannot be completed are refused with the right message", () => {
  const cases = [
    [cutAfterClose(33), INCOMPLETE_MESSAGE, "33 containers open"],
    ['{"a":1,', INCOMPLETE_MESSAGE, "cut after a comma"],
    ['{"a":[1],', INCOMPLETE_MESSAGE, "cut after a comma following a closer"],
    ['{"a":"unterminated', INCOMPLETE_MESSAGE, "cut inside a string"],
    ['{"a":"x\\"}', INCOMPLETE_MESSAGE, "an escaped quote keeps the string open"],
    ['{"a":1', INCOMPLETE_MESSAGE, "last token not a closer"],
    ['{"a":{}', null, "a closed empty object completes"],
    ["{} x", INCOMPLETE_MESSAGE, "nothing open"],
    ['{"a":[}', DAMAGED_MESSAGE, "mismatched closer"],
    ["[1]]", DAMAGED_MESSAGE, "closer with nothing open"],
    ['{"a":[1]} }', DAMAGED_MESSAGE, "closer after the end"],
    ['{"a" [1]', INCOMPLETE_MESSAGE, "completed text still invalid"],
    ["", INCOMPLETE_MESSAGE, "empty text"],
  ];
  for (const [text, message, label] of cases) {
    if (message === null) {
      assert.equal(parseRecoverableProjectJson(text).recovered, true, label);
      continue;
    }
    assert.throws(() => parseRecoverableProjectJson(text), { message }, label);
  }
  // Missing values read as the empty text.
  assert.throws(() => parseRecoverableProjectJson(undefined), { message: INCOMPLETE_MESSAGE });
});
