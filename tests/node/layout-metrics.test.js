import { test } from "node:test";
import assert from "node:assert/strict";
import { tree, laidOut } from "./support/maps.js";
import { nodeFont } from "../../ui/layout/metrics.js";

const metricsOf = (map, heights) => laidOut(map, heights).metrics;

test("widths: minimums, manual widths, long labels, markers and badges", () => {
  const map = tree(`root
  b {"label": ""}
  m10 {"width": 10}
  m1000 {"width": 1000}
  m150 {"width": 150.6}
    deep {"width": 150.6}
    long {"label": "${"x".repeat(100)}"}
    marked {"label": "", "markers": [{"symbol": "1"}]}
    noted {"label": "ab", "note": "n", "link": "https://a", "markers": [{"symbol": "1"}, {"symbol": "2"}]}
  pill {"label": "", "shape": "pill"}`);
  map.nodes.root.width = 100;
  const m = metricsOf(map);
  const cases = [
    ["root", 150], // manual width below the central minimum
    ["b", 44], // one space (9) + padding 20 + 3 = 32, raised to the branch minimum
    ["m10", 44],
    ["m1000", 720],
    ["m150", 151],
    ["deep", 151],
    ["long", 360],
    // With markers the topic is drawn at least 78 wide, and the metric agrees.
    ["marked", 78],
    // 14 + 2 markers 42 + note and link 36 + padding 12 + two gaps 10 + 3
    ["noted", 117],
    ["missing", 30],
  ];
  for (const [id, width] of cases) assert.equal(m.estimatedNodeWidth(id), width, id);
  assert.equal(m.nodeHorizontalPadding(map.nodes.pill), 38);
  assert.equal(m.nodeHorizontalPadding(map.nodes.root), 40);
  assert.equal(m.nodeContentHorizontalInset(map.nodes.noted), 22);
  assert.equal(m.estimatedNodeWidth("b", "新的文字"), Math.ceil(4 * 18 + 20 + 3));
});

test("line counts, estimated heights and alignment", () => {
  const map = tree(`root
  b {"label": ""}
    blank {"label": "\\n\\n"}
    long {"label": "${"x".repeat(100)}"}
    wide {"label": "WWW", "fontSize": 72, "width": 30}
    right {"label": "${"x".repeat(100)}", "textAlign": "right"}
  free {"free": true, "freePosition": {"x": 0, "y": 0}, "label": ""}`);
  const m = metricsOf(map);
  const n = map.nodes;
  // 348 px of room at 7 px a character: 49 + 49 + 2.
  assert.equal(m.nodeTextLineCount(n.long), 3);
  assert.equal(m.resolvedNodeTextAlign(n.long), "left");
  assert.equal(m.resolvedNodeTextAlign(n.right), "right");
  assert.equal(m.resolvedNodeTextAlign(n.b), "center");
  assert.equal(m.defaultNodeHeight("long"), Math.ceil(3 * 14 * 1.3 + 10));
  // Three empty paragraphs count three lines but no text height.
  assert.equal(m.nodeTextLineCount(n.blank), 3);
  assert.equal(m.defaultNodeHeight("blank"), 30);
  // Every character is wider than the room and stands on a line of its own.
  assert.equal(m.nodeTextLineCount(n.wide), 3);
  assert.equal(m.nodeTextLineCount(n.b), 1);
  assert.equal(m.defaultNodeHeight("b"), 42);
  assert.equal(m.defaultNodeHeight("root"), 64); // 59 estimated, raised to the minimum
  assert.equal(m.defaultNodeHeight("nobody"), 64);
  // A free topic is measured as a main branch.
  assert.equal(m.nodeFont(n.free), '600 18px Inter, "PingFang SC", "Microsoft YaHei", system-ui, sans-serif');
  assert.equal(m.estimatedNodeWidth("free"), 44);
  assert.equal(m.defaultNodeHeight("free"), 42);
  assert.equal(m.nodeFont({ ...n.long, italic: true, bold: true }), 'italic 700 14px Inter, "PingFang SC", "Microsoft YaHei", system-ui, sans-serif');
});

test("font strings follow italic, weight and size, whatever was asked before", () => {
  const map = { rootId: "r", nodes: {} };
  const family = 'Inter, "PingFang SC", "Microsoft YaHei", system-ui, sans-serif';
  // Sizes that a key made of weight and size alone would confuse, and fractional ones.
  const cases = [
    [{ id: "a", parentId: "p", bold: true, fontSize: 10 }, "700 10px"],
    [{ id: "b", parentId: "r", fontSize: 409610 }, "600 409610px"],
    [{ id: "c", parentId: "r", fontSize: 4106 }, "600 4106px"],
    [{ id: "d", parentId: "p", fontSize: 13.5, italic: true }, "italic 400 13.5px"],
    [{ id: "e", parentId: "p", fontSize: 13.5 }, "400 13.5px"],
    [{ id: "f", parentId: "p", fontSize: 13 }, "400 13px"],
    [{ id: "r", parentId: null, italic: true }, "italic 700 28px"],
  ];
  for (const order of [cases, [...cases].reverse(), cases]) {
    for (const [node, expected] of order) assert.equal(nodeFont(map, node), `${expected} ${family}`, node.id);
  }
});

test("measured heights replace estimates, never below the level minimum; zero is ignored", () => {
  const map = tree(`root
  a
    b
    c`);
  const m = metricsOf(map, { a: 80, b: 12, c: 0 });
  assert.equal(m.defaultNodeHeight("a"), 80);
  assert.equal(m.defaultNodeHeight("b"), 30);
  assert.equal(m.defaultNodeHeight("c"), 30); // 29 estimated
});

test("pictures: topic width and display size", () => {
  const image = (w, h) => JSON.stringify({ label: "a", image: { src: "data:image/png;base64,AA==", width: w, height: h } });
  const map = tree(`root
  b
    big ${image(1000, 500)}
    tall ${image(100, 700)}
    small ${image(30, 30)}
    bare {"label": "", "image": {"src": "data:image/png;base64,AA==", "width": 30, "height": 30}}`);
  const m = metricsOf(map);
  const cases = [
    ["big", 232, { width: 220, height: 110 }, Math.ceil(14 * 1.3 + 10) + 110 + 10],
    ["tall", 112, { width: 20, height: 140 }, Math.ceil(14 * 1.3 + 10) + 140 + 10],
    ["small", 60, { width: 30, height: 30 }, Math.ceil(14 * 1.3 + 10) + 30 + 10],
    ["bare", 60, { width: 30, height: 30 }, 30 + 8],
  ];
  for (const [id, width, shown, height] of cases) {
    assert.equal(m.estimatedNodeWidth(id), width, id);
    assert.deepEqual(m.nodeImageDisplaySize(map.nodes[id], width), shown, id);
    assert.equal(m.defaultNodeHeight(id), height, id);
  }
  assert.deepEqual(m.nodeImageDisplaySize(map.nodes.b, 100), { width: 0, height: 0 });
  assert.deepEqual(m.nodeImageDisplaySize(map.nodes.big, 0), { width: 208, height: 104 });
});
