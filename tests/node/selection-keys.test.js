import { test } from "node:test";
import assert from "node:assert/strict";
import { mapFromOutline } from "./model-helpers.js";
import { selectionOf } from "./editing-helpers.js";
import { horizontalTopicNavigation, navigationStep } from "../../ui/editor/navigation.js";
import {
  applyMarqueeSets,
  selectionStatusText,
  selectSummaryIn,
  selectTopicIn,
} from "../../ui/editor/selection-model.js";
import { normalizeTopicPasteText, topicLabelForSave } from "../../ui/editor/topic-text.js";
import { createTopicProxy } from "../../ui/editor/topic-proxy.js";
import { createSelectionView } from "../../ui/canvas/selection-view.js";
import { resolveKey } from "../../ui/editor/keymap.js";
import { eraseRange, heldInput, keyRecord } from "../../ui/editor/typeahead.js";
import { clickSuppressed, isDoublePress, suppressClicksAfter } from "../../ui/editor/gesture-windows.js";
import { focusOnNextFrame } from "../../ui/editor/focus-later.js";

test("horizontal steps from the central topic and from other topics", () => {
  const kids = [{ id: "r1", side: "right" }, { id: "l1", side: "left" }];
  const cases = [
    ["ArrowLeft", { isRoot: true, children: kids }, { type: "child", id: "l1", side: "left" }],
    ["ArrowRight", { isRoot: true, children: kids }, { type: "child", id: "r1", side: "right" }],
    ["ArrowLeft", { isRoot: true, children: [kids[0]] }, null],
    ["ArrowRight", { isRoot: true, children: [{ id: "d", side: "down" }] }, null],
    ["ArrowUp", { isRoot: true, children: kids }, null],
    ["ArrowRight", { side: "down", parentId: "p", children: [{ id: "c", side: "down" }] }, { type: "child", id: "c", side: "right" }],
    ["ArrowLeft", { side: "down", parentId: "p", children: [] }, { type: "parent", id: "p" }],
    ["ArrowLeft", { side: "left", parentId: "p", children: [{ id: "c", side: "left" }] }, { type: "child", id: "c", side: "left" }],
    ["ArrowRight", { side: "left", parentId: "p", children: [] }, { type: "parent", id: "p" }],
    ["ArrowRight", { side: "right", parentId: "p", children: [] }, null],
    ["ArrowLeft", { side: undefined, parentId: null, children: [] }, null],
  ];
  for (const [key, options, expected] of cases) {
    assert.deepEqual(horizontalTopicNavigation(key, options), expected, `${key} ${JSON.stringify(options)}`);
  }
});

test("arrow keys on a map: children, parents, siblings, and collapsed parts open first", () => {
  const map = mapFromOutline(`root collapsedSides={"left":true,"right":false}
  a side="right" collapsed=true
    a1
  l side="left"
  f side="right" free=true
    f1
  b side="right"`);
  const cases = [
    ["a", "ArrowRight", { type: "expand", id: "a" }],
    ["root", "ArrowLeft", { type: "expand-side", side: "left" }],
    ["root", "ArrowRight", { type: "select", id: "a" }],
    ["root", "ArrowUp", null],
    ["f", "ArrowLeft", { type: "select", id: "root" }],
    ["f", "ArrowRight", { type: "select", id: "f1" }],
    // Siblings run through the whole child list: other sides and free topics included.
    ["a", "ArrowDown", { type: "select", id: "l" }],
    ["l", "ArrowDown", { type: "select", id: "f" }],
    ["b", "ArrowDown", null],
    ["a", "ArrowUp", null],
    ["a1", "ArrowLeft", { type: "select", id: "a" }],
    ["a", "Home", null],
  ];
  for (const [from, key, expected] of cases) assert.deepEqual(navigationStep(map, from, key), expected, `${from} ${key}`);

  map.layout = "org";
  assert.equal(navigationStep(map, "root", "ArrowLeft"), null);
  assert.equal(navigationStep(map, "root", "ArrowRight"), null);
  assert.deepEqual(navigationStep(map, "a1", "ArrowLeft"), { type: "select", id: "a" });
  map.nodes.a.collapsed = false;
  assert.deepEqual(navigationStep(map, "a", "ArrowRight"), { type: "select", id: "a1" });
});

test("additive selection keeps order, never empties, and summaries exclude topics", () => {
  const map = mapFromOutline("root\n  A\n  B\n  C");
  map.summaries = [{ id: "s1" }, { id: "s2" }];
  const sel = selectionOf("A");
  for (const id of ["B", "C", "C"]) selectTopicIn(sel, map, id, true);
  assert.deepEqual([[...sel.selectedIds], sel.selectedId], [["A", "B"], "B"]);
  assert.equal(selectionStatusText(sel, map), "已选择 2 个主题");

  const only = selectionOf("A");
  selectTopicIn(only, map, "A", true);
  assert.deepEqual([[...only.selectedIds], only.selectedId], [["A"], "A"]);
  assert.equal(selectTopicIn(only, map, "nope"), false);

  selectSummaryIn(sel, map, "s1");
  assert.deepEqual([sel.selectedId, sel.selectedIds.size, sel.selectedSummaryId], [null, 0, "s1"]);
  assert.equal(selectionStatusText(sel, map), "已选择 1 个概要");
  selectSummaryIn(sel, map, "s1", true);
  assert.deepEqual([sel.selectedSummaryId, sel.selectedSummaryIds.size], [null, 0]);
  assert.equal(selectionStatusText(sel, map), "未选择主题");
  selectTopicIn(sel, map, "B");
  assert.equal(selectionStatusText(sel, map), "已选择主题：B");
  map.nodes.B.label = "";
  assert.equal(selectionStatusText(sel, map), "已选择主题：未命名主题");

  // Marquee: summaries win; the primary is the last member in insertion order.
  applyMarqueeSets(sel, new Set(["A", "C"]), new Set());
  assert.deepEqual([sel.selectedId, [...sel.selectedIds]], ["C", ["A", "C"]]);
  applyMarqueeSets(sel, new Set(["A"]), new Set(["s2"]));
  assert.deepEqual([sel.selectedId, sel.selectedSummaryId, sel.selectedIds.size], [null, "s2", 0]);
});

test("labels as stored: blank is empty, spaces kept, line breaks normalised", () => {
  const cases = [
    ["", ""],
    ["   ", ""],
    ["\u3000\n\t", ""],
    ["\u0085", ""],
    ["  a  ", "  a  "],
    ["a\r\nb\rc", "a\nb\nc"],
  ];
  for (const [text, label] of cases) assert.equal(topicLabelForSave(text), label, JSON.stringify(text));
  assert.equal(topicLabelForSave(" ", "新主题"), "新主题");
  assert.equal(normalizeTopicPasteText(undefined), "");
  assert.equal(normalizeTopicPasteText("x\r\n\r\ny"), "x\n\ny");
});

// The proxy with a fake page: a text value, a timer queue and the edits begun.
function proxyPage({ single = true } = {}) {
  const page = { value: "", timers: [], begun: [] };
  page.proxy = createTopicProxy({
    value: () => page.value,
    clear: () => (page.value = ""),
    canBegin: () => single,
    begin: (text) => page.begun.push(text),
    defer: (fn) => page.timers.push(fn),
  });
  page.flush = () => {
    while (page.timers.length) page.timers.shift()();
  };
  return page;
}

const topicContext = { target: "proxy", hasPrimaryTopic: true, singleTopic: true, summariesSelected: false, searchOpen: false };

test("input-method typing on the proxy: the WebKitGTK and the Chromium sequences begin one edit", () => {
  // WebKitGTK, measured: the first key is keyCode 229 "Unidentified" without the composing
  // flag, input events come while composing, and one commit ends the composition twice.
  const gtk = proxyPage();
  const firstKey = { key: "Unidentified", keyCode: 229, isComposing: false };
  assert.equal(resolveKey(firstKey, { ...topicContext, proxyComposing: gtk.proxy.composing }), null);
  gtk.proxy.compositionStart();
  for (const text of ["n", "ni", "你好"]) {
    gtk.value = text;
    assert.equal(resolveKey({ key: "Enter", keyCode: 229, isComposing: true }, { ...topicContext, proxyComposing: true }), null);
    gtk.proxy.input({ isComposing: true });
  }
  // Enter and Space confirm the input method; even a plain-looking key is no command now.
  assert.equal(resolveKey({ key: " ", keyCode: 32 }, { ...topicContext, proxyComposing: gtk.proxy.composing }), null);
  gtk.proxy.compositionEnd();
  gtk.proxy.compositionEnd();
  assert.deepEqual(gtk.begun, []);
  gtk.flush();
  assert.deepEqual([gtk.begun, gtk.value], [["你好"], ""]);

  // Chromium: composition events then one input that is not composing.
  const chromium = proxyPage();
  chromium.proxy.compositionStart();
  chromium.value = "中文";
  chromium.proxy.input({ isComposing: true });
  chromium.proxy.compositionEnd();
  chromium.proxy.input({ isComposing: false });
  chromium.flush();
  assert.deepEqual(chromium.begun, ["中文"]);

  // Text arriving without a composition begins at once; with two topics selected, never.
  const plain = proxyPage();
  plain.value = "x";
  assert.equal(plain.proxy.input({}), true);
  assert.deepEqual(plain.begun, ["x"]);
  const two = proxyPage({ single: false });
  two.value = "x";
  two.proxy.compositionEnd();
  two.flush();
  assert.deepEqual([two.begun, two.value], [[], ""], "text no topic could take is not kept for a later edit");
});

test("focusing the proxy a frame late keeps what is being typed into it", () => {
  const doc = { activeElement: null };
  const proxy = {
    ownerDocument: doc,
    value: "stale",
    focus() {
      doc.activeElement = proxy;
    },
  };
  const state = { selectedId: "a", selectedIds: new Set(["a"]), selectedSummaryIds: new Set(), data: { rootId: "r", nodes: { a: { id: "a", label: "a" } } } };
  const view = createSelectionView({ state, dom: { topicInputProxy: proxy }, nodeElement: () => null });
  assert.equal(view.focusTopicInputProxy(), true);
  assert.deepEqual([doc.activeElement, proxy.value], [proxy, ""], "a fresh focus starts empty");
  // A click's focus comes on the next frame; an input method has committed text meanwhile.
  proxy.value = "世界";
  assert.equal(view.focusTopicInputProxy(), true);
  assert.equal(proxy.value, "世界");
});

test("the key table: first rule that applies, in order", () => {
  const ctx = { ...topicContext, proxyComposing: false };
  const key = (name, extra = {}) => ({ key: name, keyCode: 0, ...extra });
  const cases = [
    [key("Escape"), { ...ctx, searchOpen: true, target: "typing" }, "closeSearch"],
    [key("Escape"), ctx, null],
    [key("S", { ctrlKey: true, shiftKey: true }), { ...ctx, target: "typing" }, "save", [true]],
    [key("s", { metaKey: true }), ctx, "save", [false]],
    [key("f", { ctrlKey: true }), { ...ctx, target: "typing" }, "openSearch"],
    [key("Delete"), { ...ctx, target: "typing" }, null],
    [key("a", { ctrlKey: true }), { ...ctx, target: "typing" }, null],
    [key("a", { ctrlKey: true }), ctx, "selectAll"],
    [key("Z", { ctrlKey: true, shiftKey: true }), ctx, "redo"],
    [key("z", { ctrlKey: true }), ctx, "undo"],
    [key("y", { ctrlKey: true }), ctx, "redo"],
    [key("c", { ctrlKey: true }), ctx, null],
    [key("v", { ctrlKey: true }), ctx, null],
    [key("Enter"), { ...ctx, summariesSelected: true }, "addSummaryRelative", [true]],
    [key("Tab"), { ...ctx, summariesSelected: true }, "addSummaryRelative", [false]],
    [key("Backspace"), { ...ctx, summariesSelected: true }, "deleteSummaries"],
    [key("F2"), { ...ctx, summariesSelected: true }, "editSummary"],
    [key("x"), { ...ctx, summariesSelected: true }, null],
    [key("ArrowUp"), { ...ctx, summariesSelected: true }, null],
    [key("x"), { ...ctx, hasPrimaryTopic: false }, null],
    [key("A", { shiftKey: true }), ctx, "typeText", ["A"]],
    [key("好"), ctx, "typeText", ["好"]],
    [key("a"), { ...ctx, singleTopic: false }, null],
    [key("a", { altKey: true }), ctx, null],
    [key("Process"), ctx, null],
    [key("Tab", { shiftKey: true }), ctx, "addChild"],
    // WebKitGTK under X: Shift+Tab arrives unidentified, named by its code and key code.
    [key("Unidentified", { shiftKey: true, code: "Tab", keyCode: 9 }), { ...ctx, target: "proxy" }, "addChild"],
    [key("Unidentified", { shiftKey: true, keyCode: 9 }), { ...ctx, target: "proxy" }, "addChild"],
    [key("Unidentified", { shiftKey: true, code: "Enter", keyCode: 13 }), { ...ctx, target: "proxy" }, "addSibling"],
    [key("Unidentified", { ctrlKey: true, shiftKey: true, code: "KeyZ", keyCode: 90 }), ctx, "redo"],
    // An input method's key stays the input method's, whatever its code.
    [key("Unidentified", { code: "KeyN", keyCode: 229 }), { ...ctx, target: "proxy" }, null],
    [key("Unidentified", { shiftKey: true, code: "KeyA", keyCode: 65 }), { ...ctx, target: "proxy" }, null],
    [key("Insert"), ctx, "addChild"],
    [key("Enter", { shiftKey: true }), ctx, "addSibling"],
    [key("Backspace"), ctx, "deleteTopics"],
    [key("F2"), { ...ctx, singleTopic: false }, "editTopic"],
    [key(" "), ctx, "toggleCollapse"],
    [key("F5"), ctx, null],
    [key("Home"), ctx, null],
  ];
  for (const [event, context, command, args = []] of cases) {
    const answer = resolveKey(event, context);
    const label = `${JSON.stringify(event)} ${JSON.stringify(context)}`;
    if (command === null) assert.equal(answer, null, label);
    else assert.deepEqual([answer.command, answer.args, answer.prevent], [command, args, true], label);
  }
  // Arrow keys navigate without preventing the default.
  assert.deepEqual(resolveKey(key("ArrowDown"), ctx), { command: "navigate", args: ["ArrowDown"], prevent: false });
  // Keys on an outline row or the canvas are the canvas's.
  assert.equal(resolveKey(key("Delete"), { ...ctx, target: "canvas" }).command, "deleteTopics");
});

test("held keys: what each does to the editor's text once it opens", () => {
  const held = (key, extra = {}) => heldInput(keyRecord({ key, keyCode: 0, ...extra }));
  assert.deepEqual(held("a"), { insert: "a" });
  assert.deepEqual(held(" "), { insert: " " });
  assert.deepEqual(held("Enter", { shiftKey: true }), { insert: "\n" });
  assert.deepEqual(heldInput({ text: "你好" }), { insert: "你好" });
  assert.deepEqual(held("Backspace"), { erase: -1 });
  assert.deepEqual(held("Delete"), { erase: 1 });
  for (const [key, extra] of [["Enter", {}], ["Escape", {}], ["Tab", {}], ["Enter", { altKey: true }], ["c", { ctrlKey: true }]]) {
    assert.equal(held(key, extra).key.key, key);
  }
  // The record keeps the key as named, so an unidentified Shift+Tab replays as Tab.
  assert.equal(held("Unidentified", { shiftKey: true, code: "Tab", keyCode: 9 }).key.key, "Tab");
  const cases = [
    // value, start, end, direction, removed range
    ["abc", 1, 3, -1, [1, 3]],
    ["abc", 3, 1, 1, [1, 3]],
    ["abc", 0, 0, -1, [0, 0]],
    ["abc", 3, 3, 1, [3, 3]],
    ["abc", 2, 2, -1, [1, 2]],
    ["a😀b", 3, 3, -1, [1, 3]],
    ["a😀b", 1, 1, 1, [1, 3]],
  ];
  for (const [value, start, end, direction, range] of cases) assert.deepEqual(eraseRange(value, start, end, direction), range, `${value} ${start} ${end}`);
});

test("gesture windows count between the events' time stamps", () => {
  const last = { id: "a", time: 1000 };
  assert.equal(isDoublePress(last, "a", 1500), true);
  assert.equal(isDoublePress(last, "a", 1501), false);
  assert.equal(isDoublePress(last, "b", 1100), false);
  assert.equal(isDoublePress({ id: "", time: 0 }, "", 100), false);
  const state = { suppressNodeEditUntil: 0 };
  suppressClicksAfter(state, 2000);
  assert.deepEqual([clickSuppressed(state, 2249), clickSuppressed(state, 2250)], [true, false]);
  // The release of a held press counts again from its own stamp; an earlier stamp never shortens it.
  suppressClicksAfter(state, 2600);
  suppressClicksAfter(state, 2100);
  assert.equal(state.suppressNodeEditUntil, 2850);
});

test("a focus asked for the next frame is taken only where the focus was left alone", () => {
  const body = { name: "body" };
  const proxy = { name: "proxy" };
  const field = { name: "search field" };
  // [case, focus at the ask, focus when the frame comes, taken]
  const cases = [
    ["unchanged", proxy, proxy, true],
    ["still on the page", body, body, true],
    ["its element went away", field, body, true],
    ["its element went away, nothing focused", field, null, true],
    ["a field focused since", proxy, field, false],
    ["a field focused since, from the page", body, field, false],
  ];
  for (const [name, from, now, taken] of cases) {
    const doc = { body, activeElement: from };
    const frames = [];
    let focused = 0;
    focusOnNextFrame((callback) => frames.push(callback), () => (focused += 1), doc);
    assert.equal(focused, 0, `${name}: not before the frame`);
    doc.activeElement = now;
    frames.forEach((callback) => callback());
    assert.equal(focused, taken ? 1 : 0, name);
  }
});
