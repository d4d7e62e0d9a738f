// Pasting topics as one commit: where rows go, how each field is repaired, the refusals, and
// attaching a pasted picture.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { configureEditor, redo, resetEditor, state, undo } from "../../ui/editor/state.js";
import { createProjectFromMap } from "../../ui/model/starter.js";
import { normalizeMap } from "../../ui/model/normalize.js";
import { uid } from "../../ui/model/tree.js";
import {
  copyFlavours,
  pasteClipboardRows,
  pasteClipboardFlavours,
  pasteClipboardText,
} from "../../ui/clipboard/commands.js";
import { pastedNodeFromSource, topicPasteSource } from "../../ui/clipboard/topics.js";
import { createNodeImageAttacher } from "../../ui/editor/node-image.js";
import { mapFromOutline, chainMap } from "./model-helpers.js";
import { outlineOf } from "./editing-helpers.js";

let toasts;
function use(outline, selected, mapFields) {
  const map = typeof outline === "string" ? mapFromOutline(outline, mapFields) : outline;
  for (const node of Object.values(map.nodes)) node.label ??= node.id;
  resetEditor(createProjectFromMap(normalizeMap({ palette: "timeless", lineColor: "#5f6670", templateRevision: 9, ...map })));
  toasts = [];
  configureEditor({ showToast: (text) => toasts.push(text), setTimeout: () => 0, clearTimeout: () => {} });
  state.selectedId = selected;
  state.selectedIds = new Set([selected]);
}
beforeEach(() => use("R", "R"));

const picture = () => outlineOf(state.data, state, { sides: true });
const rowsOf = (...specs) => specs.map(([depth, label, more]) => ({ depth, node: { label, ...more } }));

test("a paste is one undo step, expands its base and keeps the base selected for the next paste", () => {
  use("R\n  A side=\"right\" collapsed=true\n    a1", "A");
  const before = picture();
  assert.equal(pasteClipboardRows(rowsOf([0, "x"], [1, "y"], [0, "z"])), true);
  const once = picture();
  assert.equal(once, "R\n  *A <right>\n    a1\n    x\n      y\n    z");
  assert.equal(state.data.nodes.A.collapsed, false);
  assert.deepEqual([toasts.at(-1), state.history.length], ["已粘贴 3 个主题", 1]);
  undo();
  assert.equal(picture(), before);
  redo();
  assert.equal(picture(), once);
  // Ctrl+V again: siblings under the same topic, not ever deeper.
  pasteClipboardRows(rowsOf([0, "x"]));
  pasteClipboardRows(rowsOf([0, "x"]));
  assert.deepEqual(state.data.nodes.A.children.map((id) => state.data.nodes[id].label), ["a1", "x", "z", "x", "x"]);
  assert.equal(pasteClipboardRows([]), false);
});

test("under the central topic each pasted topic takes the side with fewer branches and shows it", () => {
  use('R\n  a side="right"\n  b side="right"\n  c side="left"\n  d side="left"', "R");
  state.data.nodes.R.collapsedSides = { left: true, right: true };
  for (const label of ["x", "y", "z"]) pasteClipboardRows(rowsOf([0, label]));
  assert.deepEqual(["x", "y", "z"].map((label) => Object.values(state.data.nodes).find((n) => n.label === label).side), ["right", "left", "right"]);
  assert.deepEqual(state.data.nodes.R.collapsedSides, { left: false, right: false });
  // One paste of several roots counts the ones it made.
  pasteClipboardRows(rowsOf([0, "p"], [0, "q"], [1, "q1"], [0, "r"]));
  const side = (label) => Object.values(state.data.nodes).find((n) => n.label === label).side;
  assert.deepEqual([side("p"), side("q"), side("r"), side("q1")], ["left", "right", "left", undefined]);
});

test("plain text: depth jumps attach to the topic made before; the topic limit refuses the whole paste", () => {
  use("R\n  A side=\"right\"", "A");
  // Depths 0, 2, 2: slot 2 is empty for both, so each hangs under the topic made before.
  assert.equal(pasteClipboardText("one\n\t\ttwo\n\t\tthree\n\n"), true);
  assert.equal(picture(), "R\n  *A <right>\n    one\n      two\n        three");
  const two = Object.values(state.data.nodes).find((n) => n.label === "two");
  assert.deepEqual(
    { color: two.color, fill: two.fillColor, text: two.textColor, shape: two.shape, markers: two.markers },
    { color: "graphite", fill: "#eceeef", text: "#111820", shape: "default", markers: [] },
  );
  assert.equal(pasteClipboardText(" \n\t\n"), false);

  const full = mapFromOutline("R");
  for (let i = 1; i < 9998; i += 1) {
    full.nodes[`t${i}`] = { id: `t${i}`, parentId: "R", label: "t", children: [] };
    full.nodes.R.children.push(`t${i}`);
  }
  use(full, "R");
  const history = state.history.length;
  assert.equal(pasteClipboardText("a\nb\nc"), false);
  assert.deepEqual([toasts.at(-1), state.history.length, Object.keys(state.data.nodes).length], ["主题总数不能超过 10000 个", history, 9998]);
  assert.equal(pasteClipboardText("a\nb"), true);
  assert.equal(Object.keys(state.data.nodes).length, 10000);
});

test("a paste that would go past 256 levels is refused with the depth message", () => {
  use(chainMap(250), "d250");
  const deep = Array.from({ length: 7 }, (_, i) => [i, `x${i}`]);
  assert.equal(pasteClipboardRows(rowsOf(...deep)), false);
  assert.equal(toasts.at(-1), "主题层级不能超过 256 层");
  assert.equal(state.history.length, 0);
  // Six levels below d250 reach level 256, which a document may hold.
  assert.equal(pasteClipboardRows(rowsOf(...deep.slice(0, 6))), true);
  // The slots decide, not the depths written: a jump attaches to the topic before.
  use(chainMap(254), "d254");
  assert.equal(pasteClipboardText("a\n\t\t\t\t\tb"), true);
  assert.equal(pasteClipboardText("a\n\tb\n\t\tc"), false);
  assert.equal(toasts.at(-1), "主题层级不能超过 256 层");
});

test("every pasted field is repaired rather than trusted", () => {
  use("R\n  A side=\"right\" color=\"teal\"", "A");
  const parent = state.data.nodes.A;
  const made = (source, under = parent) => pastedNodeFromSource(state.data, source, "n", under);
  assert.deepEqual(made({ label: "x", color: "blue", fillColor: "#ABC", textColor: "123456", borderColor: "#fff", fontSize: 100, width: 5, textAlign: "right", shape: "pill", bold: 1, italic: "", underline: "yes", note: 7, link: null }), {
    id: "n", parentId: "A", label: "x", color: "blue", fillColor: "#aabbcc", textColor: "#123456", borderColor: "#ffffff",
    note: "7", link: "", bold: true, italic: false, underline: true, textAlign: "right", shape: "pill", fontSize: 72, width: 30,
    markers: [], collapsed: false, children: [],
  });
  const odd = made({ label: "y", color: "pink", fillColor: "#ab", textColor: {}, borderColor: "nope", fontSize: "x", width: -3, textAlign: "justify", shape: "star", markers: "no", image: { src: "javascript:1" } });
  assert.deepEqual(
    [odd.color, odd.fillColor, odd.textColor, "borderColor" in odd, "fontSize" in odd, "width" in odd, "textAlign" in odd, odd.shape, odd.markers, "image" in odd],
    ["teal", "#eceeef", "#111820", false, false, false, false, "default", [], false],
  );
  assert.equal(made({ label: "z", color: "pink" }, state.data.nodes.R).color, "graphite");
  const markers = made({ label: "m", markers: Array.from({ length: 20 }, (_, i) => ({ symbol: "0123456789", color: i ? "#F00" : "red", label: "l".repeat(100), id: i + 1 })) }).markers;
  assert.equal(markers.length, 16);
  assert.deepEqual(markers[0], { group: "", id: "1", symbol: "0123", color: "#68717c", label: "l".repeat(80) });
  assert.equal(markers[1].color, "#ff0000");
  const image = made({ label: "", image: { src: "data:image/png;base64,AAAA", type: "image/png", name: "a/b.png", width: 9000 } }).image;
  assert.deepEqual(image, { src: "data:image/png;base64,AAAA", type: "image/png", name: "ab.png", width: 8192, height: 140 });
});

test("which flavour a paste takes: a valid payload of ours, else the plain text, never an error", () => {
  const payload = (count, label = "s") => JSON.stringify({ version: 1, rows: Array.from({ length: count }, () => ({ depth: 0, node: { label } })) });
  const inHtml = (text) => `<div data-korvel-topic="${encodeURIComponent(text)}">x</div>`;
  // Room for two more topics.
  const map = { nodes: Object.fromEntries(Array.from({ length: 9998 }, (_, i) => [`n${i}`, {}])) };
  const huge = JSON.stringify({ version: 1, rows: [{ depth: 0, node: { label: "x".repeat(67108864) } }] });
  const cases = [
    ["private type", { structured: payload(1), html: inHtml(payload(2, "h")), plain: "p" }, { rows: 1, label: "s" }],
    ["payload in the HTML", { html: inHtml(payload(2, "h")), plain: "p" }, { rows: 2, label: "h" }],
    ["exactly the room", { structured: payload(2), plain: "p" }, { rows: 2, label: "s" }],
    // An owner that answers every target with its text, even when that text is a payload.
    ["private type that is the text", { structured: "a\n\tb", html: "a\n\tb", plain: "a\n\tb" }, { text: "a\n\tb" }],
    ["a payload copied as text", { structured: payload(1), plain: payload(1) }, { text: payload(1) }],
    ["foreign private type", { structured: "<xml/>", html: inHtml(payload(1, "h")), plain: "p" }, { text: "p" }],
    ["damaged private type", { structured: '{"version":1,"rows":[{"depth":0,"node":{}}]}', plain: "p" }, { text: "p" }],
    ["damaged HTML payload", { html: '<div data-korvel-topic="%E0%A4%A">', plain: "p" }, { text: "p" }],
    ["over 64 Mi characters", { structured: huge, plain: "x" }, { text: "x" }],
    ["more rows than the room", { structured: payload(3), html: inHtml(payload(1)), plain: "a\nb\nc" }, { text: "a\nb\nc" }],
    ["damaged, blank text", { structured: "{broken", plain: " \n\t" }, null],
    ["nothing", {}, null],
  ];
  for (const [name, flavours, expected] of cases) {
    const source = topicPasteSource(map, flavours);
    const seen = source?.rows ? { rows: source.rows.length, label: source.rows[0].node.label } : source;
    assert.deepEqual(seen, expected, name);
  }
});

test("a refused payload pastes the plain text with the plain text's own messages", () => {
  const payload = (rows) => JSON.stringify({ version: 1, rows });
  const count = () => Object.keys(state.data.nodes).length;
  use("R", "R");
  assert.equal(pasteClipboardFlavours({ structured: payload([{ depth: 0, node: { label: "a", bold: true } }]), plain: "a" }), true);
  assert.deepEqual([toasts.at(-1), Object.values(state.data.nodes).find((n) => n.label === "a").bold], ["已粘贴 1 个主题", true]);
  // Another program's text under every target; a damaged payload of ours.
  assert.equal(pasteClipboardFlavours({ structured: "p\n\tq", html: "p\n\tq", plain: "p\n\tq" }), true);
  assert.deepEqual([toasts.at(-1), count()], ["已粘贴 2 个主题", 4]);
  assert.equal(pasteClipboardFlavours({ structured: '{"version":1,"rows":[{"depth":0,"node":{}}]}', plain: "r" }), true);
  assert.deepEqual([toasts.at(-1), count()], ["已粘贴 1 个主题", 5]);
  // Damaged with blank text: nothing happens, nothing is said.
  assert.equal(pasteClipboardFlavours({ structured: "{broken", plain: "  " }), false);
  assert.deepEqual([toasts.length, count(), state.history.length], [3, 5, 3]);
  // Too many rows for the room: the text's lines decide, and so does their message.
  use(chainMap(3), "root");
  const many = Array.from({ length: 9997 }, () => ({ depth: 0, node: { label: "r" } }));
  assert.equal(pasteClipboardFlavours({ structured: payload(many), plain: "r\n".repeat(9997) }), false);
  assert.deepEqual([toasts.at(-1), count()], ["主题总数不能超过 10000 个", 4]);
  assert.equal(pasteClipboardFlavours({ structured: payload(many), plain: "r\ns" }), true);
  assert.deepEqual([toasts.at(-1), count()], ["已粘贴 2 个主题", 6]);
  // Over 64 Mi characters: the text is pasted.
  const huge = payload([{ depth: 0, node: { label: "x".repeat(67108864) } }]);
  assert.equal(pasteClipboardFlavours({ structured: huge, plain: "x" }), true);
  assert.deepEqual([toasts.at(-1), count()], ["已粘贴 1 个主题", 7]);
});

test("copy then paste elsewhere carries styles, notes, links and pictures", () => {
  use('R\n  A side="right" color="teal" bold=true note="n" link="https://example.com/"\n    B italic=true fontSize=20', "A");
  state.data.nodes.B.image = { src: "data:image/png;base64,AAAA", type: "image/png", name: "p.png", width: 3, height: 2 };
  const flavours = copyFlavours(() => "center");
  assert.equal(flavours.message, "已复制 2 个主题");
  use("R\n  T side=\"left\"", "T");
  pasteClipboardFlavours(flavours);
  const [a] = state.data.nodes.T.children.map((id) => state.data.nodes[id]);
  const b = state.data.nodes[a.children[0]];
  assert.deepEqual([a.label, a.color, a.bold, a.note, a.link, b.italic, b.fontSize, b.image.name], ["A", "teal", true, "n", "https://example.com/", true, 20, "p.png"]);
  // Selected summaries copy their labels.
  state.data.summaries = [{ id: "s1", label: "概要一", nodeIds: ["T"] }];
  state.selectedSummaryIds = new Set(["s1"]);
  assert.deepEqual(copyFlavours(() => "center"), { plain: "概要一", html: "<ul><li>概要一</li></ul>", structured: null, message: "已复制 1 个概要" });
});

test("new ids are unique against topics and summaries alike", () => {
  const map = { nodes: { "n-0aaaa": {} }, summaries: [{ id: "n-0bbbb" }, { id: "summary-n-0cccc" }] };
  const digits = [..."aaaabbbbccccdddd"].map((ch) => parseInt(ch, 36) / 36);
  let at = 0;
  assert.equal(uid(map, () => 0, () => digits[at++]), "n-0dddd");
});

test("a pasted picture is attached with its checks; a picture without a name is named", async () => {
  use("R\n  A side=\"right\"", "A");
  const attach = createNodeImageAttacher({
    readFileAsDataUrl: async (file) => `data:${file.type};base64,QUJD`,
    readImageDimensions: async () => ({ width: 8192, height: 4882 }),
  });
  const file = (size, type = "image/png", name = "") => ({ size, type, name });
  const quiet = console.error;
  console.error = () => {};
  try {
    assert.equal(await attach(file(8388608)), true);
    assert.deepEqual([state.data.nodes.A.image.name, toasts.at(-1), state.history.length], ["粘贴图片", "图片已插入主题", 1]);
    for (const [input, message] of [
      [file(8388609), "图片大小不能超过 8 MB"],
      [file(0), "图片大小不能超过 8 MB"],
      [file(10, "image/svg+xml"), "仅支持 PNG、JPG、WebP、GIF 和 BMP 图片"],
    ]) {
      assert.equal(await attach(input), false);
      assert.equal(toasts.at(-1), message);
    }
    const tall = createNodeImageAttacher({ readFileAsDataUrl: async () => "data:image/png;base64,QUJD", readImageDimensions: async () => ({ width: 8192, height: 4883 }) });
    assert.equal(await tall(file(10)), false);
    assert.equal(toasts.at(-1), "图片尺寸过大，最大支持 8192 像素且不超过 4000 万像素");
    // The map replaced while the file was read: nothing lands anywhere.
    let release;
    const slow = createNodeImageAttacher({ readFileAsDataUrl: () => new Promise((r) => (release = r)), readImageDimensions: async () => ({ width: 1, height: 1 }) });
    const pending = slow(file(10));
    state.data = structuredClone(state.data);
    release("data:image/png;base64,QUJD");
    assert.equal(await pending, false);
    assert.equal(toasts.at(-1), "读取图片期间已切换画布，请在目标画布重新插入");
  } finally {
    console.error = quiet;
  }
});
