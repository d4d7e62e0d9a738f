// The property panel's edits: one undo entry per click, none per keystroke or intermediate
// colour, the palette rule, markers, notes and links, and the panel's view of the state.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { configureEditor, redo, resetEditor, snapshot, state, undo, applyImportedProject, beginFocusEdit } from "../../ui/editor/state.js";
import * as panel from "../../ui/editor/panel-commands.js";
import { panelView } from "../../ui/editor/panel-view.js";
import { MARKER_GROUPS, MARKER_LIMIT_MESSAGE } from "../../ui/model/markers.js";
import { PALETTES } from "../../ui/model/palettes.js";
import { createStarterProject } from "../../ui/model/starter.js";

let page;
beforeEach(() => {
  resetEditor();
  page = { renders: 0, toasts: [] };
  configureEditor({ render: () => (page.renders += 1), showToast: (t) => page.toasts.push(t), setTimeout: () => 0, clearTimeout: () => {} });
});

const select = (...ids) => {
  state.selectedIds = new Set(ids);
  state.selectedId = ids.length ? ids[ids.length - 1] : null;
};
const node = (id) => state.data.nodes[id];
const labels = (list) => list.map((m) => m.label);

// Do, undo, redo as one step each.
function oneStep(run, read) {
  const before = JSON.stringify(read());
  const depth = state.history.length;
  run();
  const after = JSON.stringify(read());
  assert.notEqual(after, before, "the command changed something");
  assert.equal(state.history.length, depth + 1, "one undo entry");
  undo();
  assert.equal(JSON.stringify(read()), before, "undo restores");
  redo();
  assert.equal(JSON.stringify(read()), after, "redo repeats");
}

test("text style clicks reach every selected topic in one undo entry", () => {
  select("branch1", "branch2", "branch3");
  node("branch1").bold = true;
  node("branch2").bold = true;
  const bolds = () => ["branch1", "branch2", "branch3"].map((id) => node(id).bold === true);
  oneStep(() => panel.toggleTextFlag("bold"), bolds);
  assert.deepEqual(bolds(), [true, true, true], "a mixed selection first sets the flag everywhere");
  panel.toggleTextFlag("bold");
  assert.deepEqual(bolds(), [false, false, false], "then clears it everywhere");
  for (const [run, field, value] of [
    [() => panel.setFontSize("24"), "fontSize", 24],
    [() => panel.setTextAlign("center"), "textAlign", "center"],
    [() => panel.setShape("pill"), "shape", "pill"],
  ]) {
    oneStep(run, () => ["branch1", "branch3"].map((id) => node(id)[field]));
    assert.equal(node("branch1")[field], value);
  }
  const renders = page.renders;
  select();
  assert.equal(panel.toggleTextFlag("italic"), false);
  assert.equal(page.renders, renders, "nothing selected: no transaction, no redraw");
});

test("the label field records one entry per focus, and only the primary topic changes", () => {
  select("branch1", "branch2");
  panel.beginFieldEdit();
  for (const text of ["a", "ab", "abc\r\n", "   "]) panel.inputPrimaryLabel(text);
  assert.equal(state.history.length, 0, "no entry per keystroke");
  assert.equal(node("branch2").label, "", "a blank label is stored empty");
  assert.equal(node("branch1").label, "分支主题 1");
  assert.equal(panelView(state).panelNodeName, "已选择 2 个主题");
  select("branch2");
  assert.equal(panelView(state).panelNodeName, "未命名主题");
  assert.equal(panel.finishFieldEdit(), true);
  assert.equal(state.history.length, 1);
  undo();
  assert.equal(node("branch2").label, "分支主题 2");
  panel.beginFieldEdit();
  assert.equal(panel.finishFieldEdit(), false, "a focus without a change records nothing");
});

test("colour inputs take their start at the first input when their chooser took the focus", () => {
  select("branch1");
  const before = node("branch1").textColor;
  // WebKitGTK: focus, then the chooser blurs the input before any colour arrives.
  beginFocusEdit("colorEditStart");
  assert.equal(panel.finishColorEdit(), false);
  for (const colour of ["#112233", "#445566", "#778899"]) panel.inputTextColor(colour);
  assert.equal(panel.finishColorEdit(), true, "the chooser's change records the whole drag");
  assert.equal(panel.finishColorEdit(), false, "its blur after that finds nothing held");
  assert.equal(state.history.length, 1);
  undo();
  assert.equal(node("branch1").textColor, before);
  panel.inputLineColor("#abcdef");
  panel.finishLineColorEdit();
  assert.equal(state.history.length, 1);
  assert.equal(state.data.lineColor, "#abcdef");
});

test("a focus-edit start taken of a replaced map never lands in the new map's history", () => {
  select("branch1");
  panel.beginFieldEdit();
  panel.inputPrimaryLabel("typed into the old map");
  const other = createStarterProject();
  other.canvases[0].map.title = "另一个";
  applyImportedProject(other, "other.kmind");
  select("branch1");
  assert.equal(panel.finishFieldEdit(), false);
  assert.equal(state.history.length, 0);
  // A start held for the old map object while `data` became another (a canvas switch):
  panel.beginFieldEdit();
  state.data = JSON.parse(snapshot());
  panel.inputPrimaryLabel("new map");
  assert.equal(panel.finishFieldEdit(), true, "the input took a fresh start of this map");
  undo();
  assert.equal(node("branch1").label, "分支主题 1");
});

test("palette swatches and custom fills; the central topic's text follows its fill", () => {
  select("branch1", "branch2");
  oneStep(() => panel.applyPaletteSwatch("amber"), () => ["branch1", "branch2"].map((id) => [node(id).color, node(id).fillColor, node(id).textColor]));
  assert.deepEqual([node("branch1").color, node("branch1").fillColor], ["amber", PALETTES.timeless.amber]);
  select("root");
  for (const [colour, text] of [["#000000", "#ffffff"], ["#ffffff", "#111820"], ["0F0", "#ffffff"], ["#969696", "#111820"]]) {
    assert.equal(panel.applyCustomNodeColor(colour), true);
    assert.equal(node("root").textColor, text, colour);
  }
  assert.deepEqual([node("root").color, node("root").fillColor], ["custom", "#969696"]);
  assert.equal(panel.applyCustomNodeColor("12345"), false);
  select("root", "branch1");
  const deep = Object.values(state.data.nodes).find((n) => n.parentId === "branch1");
  if (deep) {
    select("root", deep.id);
    assert.equal(panelView(state).fillEditable, false, "a topic two levels deep disables the colours");
  }
});

test("a palette change recolours palette topics only, in one entry, and says so", () => {
  node("branch1").fillColor = "#123456"; // set apart from the palette
  node("branch2").color = "custom";
  node("branch2").fillColor = "#abcdef";
  node("branch3").color = "graphite";
  node("branch3").fillColor = "#ffffff"; // an older document's default
  oneStep(() => panel.changePalette("natural"), () => [state.data.palette, ...Object.values(state.data.nodes).map((n) => [n.fillColor, n.textColor])]);
  assert.deepEqual(page.toasts.at(-1), "已切换为自然清新");
  assert.deepEqual([node("root").fillColor, node("root").textColor], ["#e97870", "#111820"]);
  assert.equal(node("branch1").fillColor, "#123456");
  assert.equal(node("branch2").fillColor, "#abcdef");
  assert.equal(node("branch3").fillColor, PALETTES.natural.graphite);
  panel.changePalette("vivid");
  assert.equal(node("root").fillColor, "#ff4d4f", "a fill still showing natural's red follows to vivid's");
});

test("layout, line style and width are one entry each; the active layout records none", () => {
  oneStep(() => panel.changeLayout("org"), () => state.data.layout);
  const depth = state.history.length;
  assert.equal(panel.changeLayout("org"), false);
  assert.equal(state.history.length, depth);
  oneStep(() => panel.changeLineStyle("elbow"), () => state.data.lineStyle);
  oneStep(() => panel.changeLineWidth("2.2"), () => state.data.lineWidth);
  assert.equal(state.data.lineWidth, 2.2);
  delete state.data.lineWidth;
  assert.equal(panelView(state).structure.lineWidth, "1.5");
});

test("markers: one per group, toggling on all selected topics, other groups untouched, the 17th refused", () => {
  const entry = (group, id) => MARKER_GROUPS.find((g) => g.id === group).items.find((i) => i.id === id);
  const mark = (group, id) => ({ group, ...entry(group, id) });
  select("branch1");
  node("branch1").markers = [mark("priority", "p1"), mark("flag", "red")];
  oneStep(() => panel.toggleMarker("priority", "p2"), () => node("branch1").markers);
  assert.deepEqual(labels(node("branch1").markers), ["红旗", "优先级 2"]);
  select("branch1", "branch2");
  panel.toggleMarker("flag", "red");
  assert.deepEqual(labels(node("branch2").markers), ["红旗"]);
  assert.ok(panelView(state).activeMarkers.has("flag|red"));
  panel.toggleMarker("flag", "red");
  assert.deepEqual(labels(node("branch1").markers), ["优先级 2"], "every one had it: removed from all");
  assert.equal(panelView(state).activeMarkers.has("flag|red"), false);
  // Two priorities from a document: clicking one every topic has removes the whole group.
  select("branch3");
  node("branch3").markers = [mark("priority", "p1"), mark("priority", "p3"), { group: "extra", id: "x", symbol: "X", color: "#000000", label: "外部" }];
  panel.toggleMarker("priority", "p1");
  assert.deepEqual(labels(node("branch3").markers), ["外部"]);
  const depth = state.history.length;
  node("branch3").markers = Array.from({ length: 16 }, (_, i) => ({ group: `g${i}`, id: "x", symbol: "X", color: "#000000", label: `m${i}` }));
  assert.equal(panel.toggleMarker("star", "red"), false);
  assert.equal(page.toasts.at(-1), MARKER_LIMIT_MESSAGE);
  assert.equal(node("branch3").markers.length, 16);
  assert.equal(state.history.length, depth);
  select("branch4");
  assert.equal(panel.clearMarkers(), false, "clearing nothing records nothing");
  assert.equal(state.history.length, depth);
});

test("notes and links of the primary topic: messages, normalised links, no entry for an unchanged note", () => {
  select("branch1", "branch2");
  assert.equal(panel.savePrimaryNote("第一行\n𝄞"), true);
  assert.equal(node("branch2").note, "第一行\n𝄞");
  assert.equal(node("branch1").note ?? "", "");
  assert.equal(panelView(state).noteCount, "6", "UTF-16 code units, a line break counts 1");
  const depth = state.history.length;
  panel.savePrimaryNote("第一行\n𝄞");
  assert.equal(state.history.length, depth, "the same note again records nothing");
  assert.deepEqual(page.toasts.slice(-2), ["笔记已保存", "笔记已保存"]);
  for (const [typed, stored, message] of [
    ["  ", null, "请输入链接地址"],
    ["exa mple.com", null, "链接格式不正确"],
    ["mailto:a@b.c", null, "链接格式不正确"],
    ["javascript:alert(1)", null, "链接格式不正确"],
    ["example.com", "https://example.com/", "链接已保存"],
    ["HTTP://EXAMPLE.com/Path", "http://example.com/Path", "链接已保存"],
  ]) {
    assert.equal(panel.savePrimaryLink(typed), stored, typed);
    assert.equal(page.toasts.at(-1), message, typed);
  }
  assert.equal(node("branch2").link, "http://example.com/Path");
  panel.clearPrimaryLink();
  assert.equal(node("branch2").link, "");
});

test("the panel view without a topic: summaries, disabled tools, collapse texts", () => {
  state.data.summaries = [{ id: "s1", label: "要点", nodeIds: ["branch1"] }];
  state.selectedId = null;
  state.selectedIds = new Set();
  state.selectedSummaryId = "s1";
  state.selectedSummaryIds = new Set(["s1"]);
  let view = panelView(state);
  assert.deepEqual([view.hasPrimary, view.panelNodeName, view.markerNodeName, view.tools.add], [false, "概要：要点", "已选择概要“要点”", true]);
  assert.equal(view.collapse.label, "请先选择一个主题");
  state.selectedSummaryId = null;
  state.selectedSummaryIds = new Set();
  select("branch1");
  view = panelView(state);
  assert.deepEqual(view.collapse, { checked: false, disabled: true, label: "暂无子主题（请选择父主题）" });
  assert.deepEqual(view.collapseButton, { text: "\u2212", label: "当前主题没有子主题", ariaDisabled: "true" });
  select("root");
  view = panelView(state);
  assert.equal(view.fontSize, "", "28 is not offered");
  assert.equal(view.tools.summary, false);
  assert.equal(view.nodeCount, "5 个主题");
});
