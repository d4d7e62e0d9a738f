import { test } from "node:test";
import assert from "node:assert/strict";
import { inlineEditorSize } from "../../ui/editor/editor-size.js";

// Metrics stand-in: 10 px per character, a wrap every 20 characters, default font sizes.
const metrics = {
  estimatedNodeWidth: (id, text) => Math.min(360, 40 + 10 * Math.max(...text.split("\n").map((line) => line.length))),
  nodeTextLineCount: (node, width, text) => text.split("\n").reduce((sum, line) => sum + Math.max(1, Math.ceil(line.length / 20)), 0),
  nodeFontSize: (node) => node.fontSize ?? 14,
  nodeImageDisplaySize: () => ({ width: 100, height: 50 }),
  resolvedNodeTextAlign: (node, lines) => node.textAlign ?? (lines > 1 ? "left" : "center"),
};

test("the topic grows with the typed text by the depth's allowances and minimums", () => {
  const cases = [
    // depth, node, text -> width, minHeight, editorHeight, align
    [2, { id: "a" }, "ab", [60, 30, 23, "center", false]],
    [2, { id: "a" }, "ab\ncd", [60, 47, 41, "left", true]],
    [1, { id: "b", fontSize: 18 }, "x", [50, 42, 28, "center", false]],
    [0, { id: "r", fontSize: 28 }, "x", [50, 64, 41, "center", false]],
    [0, { id: "r", fontSize: 28 }, "x\ny\nz", [50, 132, 114, "left", true]],
    [2, { id: "p", image: {} }, "x", [50, 89, 23, "center", false]],
    [2, { id: "c", textAlign: "right" }, "a\nb", [50, 47, 41, "right", true]],
  ];
  for (const [depth, node, text, [width, minHeight, editorHeight, align, multiline]] of cases) {
    assert.deepEqual(inlineEditorSize(metrics, node, text, depth), { width, lines: text.split("\n").length, minHeight, multiline, align, editorHeight }, `${JSON.stringify(node)} ${JSON.stringify(text)}`);
  }
});
