// The export SVG built from a laid-out map with the test measurer: wrapping, bounds, shapes,
// markers and symbols, connectors, escaping, and the stacked document of several canvases.
import { test } from "node:test";
import assert from "node:assert/strict";
import { tree, laidOut, fakeMeasure } from "./support/maps.js";
import { buildSvgDocument, combinedSvgText, svgBody, wrapLines } from "../../ui/export/svg.js";

// Every character is half the font size wide (CJK: the whole size), as in the layout tests.
const measureAt = (size) => (text) => fakeMeasure(`${size}px`, text);
const wrap = (text, width, size) => wrapLines(text, width, measureAt(size));
// A font with ascent 0.9 and descent 0.25 of its size, in whole pixels as line boxes take them.
const fontBox = (font) => {
  const size = Number(/(\d+)px/.exec(font)[1]);
  return { ascent: Math.round(0.9 * size), descent: Math.round(0.25 * size) };
};

function exported(outline, members = {}, { sizes = {}, summaries = [] } = {}) {
  const map = tree(outline, members);
  const { index, metrics, positions } = laidOut(map);
  const sizeOf = (id) => sizes[id] || { width: metrics.estimatedNodeWidth(id), height: metrics.defaultNodeHeight(id) };
  const out = buildSvgDocument({ map, index, positions, sizeOf, metrics, summaries, wrap: (t, w, s) => wrap(t, w, s), fontBox });
  return { ...out, map, metrics, positions, sizeOf };
}

// Attributes of every element of a kind, in document order.
function elements(svg, name) {
  const found = [];
  for (const match of svg.matchAll(new RegExp(`<${name}((?:\\s[\\w:-]+="[^"]*")*)\\s*/?>`, "g"))) {
    const attrs = {};
    for (const [, key, value] of match[1].matchAll(/([\w:-]+)="([^"]*)"/g)) attrs[key] = value;
    found.push(attrs);
  }
  return found;
}
const texts = (svg) => [...svg.matchAll(/<tspan[^>]*>([^<]*)<\/tspan>/g)].map((m) => m[1]);

test("wrapping: between characters, a blank on the break dropped, line feeds always break", () => {
  const table = [
    // text, width, size 10 (5 px a Latin letter), lines
    ["abcdef", 20, ["abcd", "ef"]],
    ["abcd efgh", 20, ["abcd", "efgh"]],
    ["ab\n\ncd", 100, ["ab", "", "cd"]],
    ["", 100, [""]],
    ["中文字", 15, ["中", "文", "字"]],
    ["x", 0, ["x"]],
  ];
  for (const [text, width, lines] of table) assert.deepEqual(wrap(text, width, 10), lines, JSON.stringify(text));
});

test("only the central topic: one rectangle of radius 6, no connector, its box plus 32 px, rounded up", () => {
  const { svg, width, height } = exported("root", {}, { sizes: { root: { width: 150.4, height: 64 } } });
  assert.deepEqual([width, height], [Math.ceil(150.4 + 64), 128]);
  assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="215" height="128" viewBox="0 0 215 128" xml:lang="zh-CN"><rect width="100%" height="100%" fill="#ffffff"\/>/);
  const rects = elements(svg, "rect").slice(1);
  assert.deepEqual(rects.map((r) => [r.x, r.y, r.rx]), [["32", "32", "6"]]);
  assert.equal(elements(svg, "path").length, 0);
  assert.ok(!svg.includes("foreignObject") && !svg.startsWith("<?xml"));
});

test("shapes by level; markers, note and link narrow the label and sit where they should", () => {
  const marker = (symbol) => ({ group: symbol, id: symbol, symbol, color: "#e85d4f", label: symbol });
  const { svg } = exported(
    `root
  a {"side": "right", "width": 300, "markers": [${JSON.stringify(marker("1"))}, ${JSON.stringify(marker("2"))}], "note": "n", "label": "${"m".repeat(40)}"}
    plainChild
    lined {"shape": "underline"}`,
    {},
    { sizes: { a: { width: 300, height: 42 } } },
  );
  // Filled: the central topic and the main branch. The deeper default topic has no shape,
  // the underlined one a 3 px line.
  assert.equal(elements(svg, "rect").length, 3);
  assert.equal(elements(svg, "line").filter((l) => l["stroke-width"] === "3").length, 1);
  const circles = elements(svg, "circle");
  const branchRect = elements(svg, "rect")[2];
  const left = Number(branchRect.x);
  // Main-branch padding 20: side padding 10; first marker 9 px further, the next 21 on.
  assert.deepEqual(circles.map((c) => Number(c.cx) - left), [19, 40]);
  const note = elements(svg, "text").find((t) => t.fill === "#68717c");
  assert.equal(Number(note.x) - left, 300 - 10 - 18 + 9);
  // Width 300 − padding 20 − markers 47 − symbols 23 = 210 px: 23 letters of 9 px (size 18).
  const label = texts(svg).filter((line) => line.startsWith("m"));
  assert.deepEqual(label.map((line) => line.length), [23, 17]);
  const labelText = elements(svg, "text").find((t) => t["font-size"] === "18");
  assert.equal(labelText["text-anchor"], "start", "two lines align left");
  assert.equal(Number(labelText.x) - left, 10 + 47);
});

test("every line sits at its own baseline, where a CSS line box of height 1.3 puts it", () => {
  // outline, topic, font size, box height, lines
  const table = [
    ["root", "root", 28, 64, ["root"]],
    [`root\n  a {"side": "right", "label": "一行"}`, "a", 18, 42, ["一行"]],
    [`root\n  a {"side": "right"}\n    b {"label": "one\\ntwo\\nthree"}`, "b", 14, 65, ["one", "two", "three"]],
    [`root\n  a {"side": "right"}\n    b {"label": "中文\\n标签 😀"}`, "b", 14, 47, ["中文", "标签 😀"]],
  ];
  for (const [outline, id, size, height, lines] of table) {
    const { svg, positions, sizeOf } = exported(outline, {}, { sizes: { [id]: { width: 120, height } } });
    assert.ok(!svg.includes("dominant-baseline"), "no engine is left to place a baseline");
    const text = elements(svg, "text").find((t) => t["font-size"] === String(size));
    const spans = [...svg.matchAll(/<text[^>]*font-size="(\d+)"[^>]*>(.*?)<\/text>/g)].find((m) => m[1] === String(size))[2];
    const ys = [...spans.matchAll(/<tspan x="[^"]*" y="([^"]*)">([^<]*)<\/tspan>/g)];
    assert.deepEqual(ys.map((m) => m[2]), lines, outline);
    // The box's centre in the document: the topic's anchor y is its centre.
    const top = Number(elements(svg, "rect")[1].y) - (positions.get("root").y - sizeOf("root").height / 2);
    const centre = positions.get(id).y + top;
    const { ascent, descent } = fontBox(`${size}px`);
    // The leading above the content area, cut to whole pixels as the engines cut it.
    const lineHeight = 1.3 * size;
    const first = centre - (lines.length * lineHeight) / 2 + Math.floor((lineHeight - ascent - descent) / 2) + ascent;
    const expected = lines.map((_, i) => first + i * lineHeight);
    ys.forEach((m, i) => assert.ok(Math.abs(Number(m[1]) - expected[i]) < 0.01, `${outline}: line ${i} at ${m[1]}, not ${expected[i]}`));
    assert.equal(text.y, ys[0][1]);
  }
});

test("text is escaped and characters XML cannot carry are dropped", () => {
  const { svg } = exported(`root {"label": "A & <b> \\"q\\" 'x'\\u000b\\u0000z"}`);
  assert.deepEqual(texts(svg), ["A &amp; &lt;b&gt; &quot;q&quot; &apos;x&apos;z"]);
  assert.ok(!/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/.test(svg));
});

test("collapsed branches are absent and leave the bounds; org free trees get single connectors", () => {
  const open = exported(`root\n  a {"side": "right"}\n    a1\n    a2`);
  const closed = exported(`root\n  a {"side": "right", "collapsed": true}\n    a1\n    a2`);
  assert.ok(closed.width < open.width);
  assert.deepEqual(texts(closed.svg), ["root", "a"]);

  const org = exported(`root\n  a\n    a1\n    a2\n  f {"free": true, "freePosition": {"x": 400, "y": 300}}\n    f1\n    f2`, { layout: "org", lineStyle: "elbow" });
  const paths = elements(org.svg, "path").map((p) => p.d);
  // One bus under the central topic, one under a; the free topic's children one each.
  assert.equal(paths.length, 4);
  // The free topic's children: horizontal elbows from one point on its right edge.
  const single = paths.filter((d) => /^M \S+ \S+ L /.test(d));
  assert.equal(single.length, 2, paths.join("\n"));
  assert.equal(new Set(single.map((d) => d.split(" L ")[0])).size, 1);
  assert.ok(paths.filter((d) => !single.includes(d)).every((d) => /^M \S+ \S+ V /.test(d)), "buses go down");
  for (const p of elements(org.svg, "path")) {
    assert.deepEqual(Object.keys(p).sort(), ["d", "fill", "stroke", "stroke-linecap", "stroke-linejoin", "stroke-width"]);
  }
});

test("summaries: the brace under the topics, a frame for a top-level label only", () => {
  const geometry = (id, parentSummaryId, x) => ({
    summary: { id, label: id === "s" ? "概要 & 1" : "", color: "#123456", parentSummaryId },
    path: "M 0 0 L 10 10",
    labelX: x,
    labelY: 0,
    labelWidth: 80,
    labelHeight: 30,
    bounds: { left: x - 40, right: x + 40, top: -15, bottom: 15 },
  });
  const { svg } = exported("root", {}, { summaries: [geometry("s", null, 200), geometry("c", "s", 320)] });
  const braces = elements(svg, "path");
  assert.equal(braces.length, 2);
  assert.match(braces[0].transform, /^translate\(/);
  assert.ok(svg.indexOf("<path") < svg.indexOf("<text"), "braces are drawn first");
  const frames = elements(svg, "rect").filter((r) => r.stroke === "#123456");
  assert.equal(frames.length, 1);
  const labels = elements(svg, "text").filter((t) => t.fill === "#27303a");
  assert.deepEqual(labels.map((t) => t["font-weight"]), ["600", "400"]);
  assert.deepEqual(texts(svg).slice(-2), ["概要 &amp; 1", "概要"]);
});

test("the stacked document: sizes, sections centred, titles escaped, separators between", () => {
  const one = { svg: '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100%" height="100%" fill="#ffffff"/><circle r="1"/></svg>', width: 100, height: 50 };
  const two = { svg: '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="70"><rect width="100%" height="100%" fill="#ffffff"/></svg>', width: 300, height: 70 };
  const svg = combinedSvgText([{ title: "甲 & 乙", vector: one }, { title: "二", vector: two }], fontBox);
  assert.match(svg, /^<svg [^>]*width="380" height="308" viewBox="0 0 380 308" xml:lang="zh-CN">/);
  assert.deepEqual([...svg.matchAll(/<g transform="translate\(([^)]*)\)">/g)].map((m) => m[1]), ["140 86", "40 210"]);
  assert.ok(svg.includes(">甲 &amp; 乙</text>"));
  assert.equal(elements(svg, "line").length, 1);
  assert.equal(svgBody(one.svg), '<rect width="100%" height="100%" fill="#ffffff"/><circle r="1"/>');
});

test("the document's parts, as its file is made of them, join to its text", () => {
  const out = exported('中心\n  a {"label": "A & <B>"}\n    b {"label": "长一些的主题文字需要换行"}\n  c');
  assert.ok(out.parts.length > 3);
  assert.equal(out.parts.join(""), out.svg);
  assert.ok(out.parts[0].startsWith("<svg ") && out.parts.at(-1) === "</svg>");
});
