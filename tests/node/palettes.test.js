import { test } from "node:test";
import assert from "node:assert/strict";
import {
  colorValue,
  connectionColor,
  connectionStrokeWidth,
  normalizeHexColor,
  nodeFillColor,
  nodeUsesFill,
  readableTextColor,
  textColor,
} from "../../ui/model/model.js";
import { mapFromOutline } from "./model-helpers.js";

test("normalizeHexColor accepts three or six digits, any case, one optional number sign", () => {
  const cases = [
    ["#ABC", "#aabbcc"],
    ["abc", "#aabbcc"],
    ["  #A0B1C2 ", "#a0b1c2"],
    ["a0b1c2", "#a0b1c2"],
    [123, "#112233"],
    [123456, "#123456"],
    ["##abc", null],
    ["#abcd", null],
    ["red", null],
    ["#ggg", null],
    ["", null],
    [null, null],
    [undefined, null],
    [0, null],
    [false, null],
    [["#abc"], null],
    [{}, null],
  ];
  for (const [input, expected] of cases) assert.equal(normalizeHexColor(input), expected, JSON.stringify(input));
});

test("readableTextColor switches to dark text at brightness 150", () => {
  const cases = [
    ["#969696", "#111820"], // brightness exactly 150
    ["#959595", "#ffffff"], // 149
    ["#ff4d4f", "#ffffff"], // 130.45
    ["#e97870", "#111820"], // 152.875
    ["#3f51b5", "#ffffff"],
    ["#FFF", "#111820"],
    ["", "#111820"],
    ["red", "#111820"],
    ["#12", "#111820"],
    [undefined, "#111820"],
  ];
  for (const [input, expected] of cases) assert.equal(readableTextColor(input), expected, String(input));
});

test("connector stroke widths by layout, line width, level and highlight", () => {
  // Rows: layout, lineWidth, main-branch, other, highlighted main-branch, highlighted other.
  const rows = [
    ["balanced", 1.2, 1.55, 1.2, 1.8, 1.45],
    ["right", 1.5, 1.85, 1.5, 2.1, 1.75],
    ["left", 2.2, 2.55, 2.2, 2.8, 2.45],
    ["org", 2.2, 2.55, 2.2, 2.8, 2.45],
    ["org", 1.2, 1.55, 1.2, 1.8, 1.45],
    ["org", 1.5, 1.2, 1.2, 1.35, 1.35],
    ["balanced", "", 1.85, 1.5, 2.1, 1.75],
    ["balanced", "2.2", 2.55, 2.2, 2.8, 2.45],
  ];
  for (const [layout, lineWidth, main, other, mainLit, otherLit] of rows) {
    const map = mapFromOutline("r\n  a\n    b", { layout, lineWidth });
    const label = `${layout} ${lineWidth}`;
    const close = (actual, expected, what) =>
      assert.ok(Math.abs(actual - expected) < 1e-9, `${label} ${what}: ${actual} != ${expected}`);
    close(connectionStrokeWidth(map, map.nodes.a), main, "main");
    close(connectionStrokeWidth(map, map.nodes.b), other, "other");
    close(connectionStrokeWidth(map, map.nodes.a, true), mainLit, "main lit");
    close(connectionStrokeWidth(map, map.nodes.b, true), otherLit, "other lit");
  }
});

test("fills, text and connector colours resolve against the map", () => {
  const map = mapFromOutline('r\n  a color="custom"\n    g fillColor="#123456" textColor="#abcdef"\n  v color="violet"', {
    palette: "vivid",
    lineColor: "#5f6670",
  });
  assert.equal(nodeFillColor(map, map.nodes.a), "#eceeef");
  assert.equal(nodeFillColor(map, map.nodes.v), "#b18de2");
  assert.equal(nodeFillColor(map, map.nodes.g), "#123456");
  assert.deepEqual(["r", "a", "g", "v"].map((id) => nodeUsesFill(map, map.nodes[id])), [true, true, false, true]);
  assert.equal(textColor(map.nodes.g), "#abcdef");
  assert.equal(textColor(map.nodes.a), "#111820");
  assert.equal(colorValue({ palette: "nope" }, "teal"), "#b9ddd3");
  assert.equal(colorValue(map, "custom"), "#eceeef");
  assert.equal(connectionColor(map), "#5f6670");
  assert.equal(connectionColor({ ...map, layout: "org" }), "#c7ccd2");
  assert.equal(connectionColor({ ...map, layout: "org", lineColor: "#000000" }), "#000000");
  assert.equal(connectionColor({ ...map, lineColor: "" }), "#5f6670");
});
