// Canvas operations: names, sessions per canvas (selection, view, undo), add, copy and
// paste, delete with its neighbour rule, and the limits.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  applyImportedProject,
  beginFocusEdit,
  commit,
  configureEditor,
  focusEditInput,
  resetEditor,
  state,
  undo,
} from "../../ui/editor/state.js";
import {
  CANVAS_LIMIT_MESSAGE,
  LAST_CANVAS_MESSAGE,
  NOTHING_COPIED_MESSAGE,
  createCanvasOperations,
  newCanvasId,
  renamedCanvasName,
  restoredSelection,
  uniqueCanvasName,
} from "../../ui/editor/canvases.js";
import { createStarterMap } from "../../ui/model/starter.js";

const named = (...names) => names.map((name, i) => ({ id: `c${i}`, name }));

test("uniqueCanvasName: copies, numbers, empty and long bases", () => {
  const x20 = "一二三四五六七八九十一二三四五六七八九十";
  const table = [
    ["画布 1", ["画布 1"], "画布 1 副本"],
    ["画布 1", ["画布 1", "画布 1 副本"], "画布 1 副本 2"],
    ["画布 1", ["画布 1", "画布 1 副本", "画布 1 副本 2"], "画布 1 副本 3"],
    ["", ["画布"], "画布 副本"],
    [undefined, [], "画布 副本"],
    // Cut to 20 before " 副本" (24 in all).
    [`${x20}多余`, [], `${x20} 副本`],
    // A numbered candidate keeps its number: the base gives way, so no name repeats.
    [x20, [`${x20} 副本`], `${x20.slice(0, 19)} 副本 2`],
    [x20, [`${x20} 副本`, ...Array.from({ length: 8 }, (_, i) => `${x20.slice(0, 19)} 副本 ${i + 2}`)], `${x20.slice(0, 18)} 副本 10`],
    // A surrogate pair is never split by the cut.
    [`${"a".repeat(19)}😀`, [], `${"a".repeat(19)} 副本`],
  ];
  for (const [base, names, expected] of table) {
    const name = uniqueCanvasName(base, named(...names));
    assert.equal(name, expected, `base ${base} with ${names.length} names`);
    assert.ok(name.length <= 24);
  }
});

test("renamedCanvasName: trimmed, cut to 24, unchanged and blank keep the name", () => {
  const table = [
    ["  新名字 ", "画布 1", "新名字"],
    ["   ", "画布 1", null],
    ["画布 1", "画布 1", null],
    [" 画布 1 ", "画布 1", null],
    ["x".repeat(30), "画布 1", "x".repeat(24)],
  ];
  for (const [text, current, expected] of table) assert.equal(renamedCanvasName(text, current), expected, text);
});

test("newCanvasId has the documented form and is drawn again on a clash", () => {
  let draws = 0;
  const random = () => (draws++ === 0 ? 0 : 0.5);
  const id = newCanvasId([{ id: "canvas-1-0000" }], () => 1, random);
  assert.equal(draws, 2);
  assert.match(id, /^canvas-1-[0-9a-z]{4}$/);
  assert.notEqual(id, "canvas-1-0000");
  assert.match(newCanvasId([]), /^canvas-[0-9a-z]+-[0-9a-z]{4}$/);
});

test("restoredSelection drops what no longer exists and prefers summaries", () => {
  const map = { rootId: "r", nodes: { r: {}, a: {}, b: {} }, summaries: [{ id: "s1" }, { id: "s2" }] };
  const session = (fields) => ({ selectedId: null, selectedIds: [], selectedSummaryId: null, selectedSummaryIds: [], ...fields });
  const table = [
    [null, { selectedId: "r", selectedIds: ["r"], selectedSummaryId: null, selectedSummaryIds: [] }],
    [session({ selectedId: "a", selectedIds: ["b", "gone", "a"] }), { selectedId: "a", selectedIds: ["b", "a"], selectedSummaryId: null, selectedSummaryIds: [] }],
    [session({ selectedId: "gone", selectedIds: ["gone"] }), { selectedId: "r", selectedIds: ["r"], selectedSummaryId: null, selectedSummaryIds: [] }],
    [session({ selectedSummaryId: "gone", selectedSummaryIds: ["s1", "s2", "gone"] }), { selectedId: null, selectedIds: [], selectedSummaryId: "s2", selectedSummaryIds: ["s1", "s2"] }],
    [session({ selectedId: "a", selectedIds: ["a"], selectedSummaryId: "s1", selectedSummaryIds: ["s1", "s2"] }), { selectedId: null, selectedIds: [], selectedSummaryId: "s1", selectedSummaryIds: ["s1", "s2"] }],
  ];
  for (const [input, expected] of table) {
    const got = restoredSelection(map, input);
    assert.deepEqual(
      { ...got, selectedIds: [...got.selectedIds], selectedSummaryIds: [...got.selectedSummaryIds] },
      expected,
    );
  }
});

// A document of `count` canvases; canvas i has topics "root" and "t<i>".
function project(count, { viewports = {} } = {}) {
  const canvases = Array.from({ length: count }, (_, i) => {
    const map = createStarterMap();
    map.nodes[`t${i}`] = { id: `t${i}`, parentId: "root", label: `T${i}`, children: [] };
    map.nodes.root.children.push(`t${i}`);
    const canvas = { id: `c${i}`, name: `画布 ${i + 1}`, map };
    if (viewports[i]) canvas.viewport = viewports[i];
    return canvas;
  });
  return { version: 2, activeCanvasId: "c0", canvases };
}

let page;
let ops;
beforeEach(() => {
  resetEditor();
  page = { renders: 0, toasts: [], frames: [], centred: 0, tabRenders: 0, dialogs: [] };
  configureEditor({
    render: () => (page.renders += 1),
    showToast: (text) => page.toasts.push(text),
    setTimeout: () => 1,
    clearTimeout: () => {},
    nextFrame: (callback) => page.frames.push(callback),
  });
  ops = createCanvasOperations({
    centerRootAtScale: () => (page.centred += 1),
    renderCanvasTabs: () => (page.tabRenders += 1),
    openDeleteDialog: (name) => page.dialogs.push(name),
    nextFrame: (callback) => page.frames.push(callback),
  });
});

const open = (doc) => {
  applyImportedProject(doc, "x.kmind");
  page.frames.length = 0;
  page.renders = 0;
};
const addTopicTo = (parent, id) =>
  commit((map) => {
    map.nodes[id] = { id, parentId: parent, label: id, children: [] };
    map.nodes[parent].children.push(id);
  });

test("each canvas keeps its selection, view and undo; a switch never marks the document changed", () => {
  open(project(2));
  addTopicTo("root", "x0");
  state.selectedId = "t0";
  state.selectedIds = new Set(["t0", "x0"]);
  state.transform = { x: 11, y: 22, scale: 1.5 };
  assert.equal(state.isDirty, true);
  state.isDirty = false;
  const revision = state.documentRevision;
  page.renders = 0;

  assert.equal(ops.switchCanvas("c1"), true);
  assert.equal(state.data, state.canvases[1].map);
  assert.equal(state.project.activeCanvasId, "c1");
  assert.equal(state.selectedId, "root");
  assert.deepEqual(state.history, [], "the other canvas starts with its own empty stacks");
  assert.equal(undo(), false, "undo never crosses canvases");
  assert.ok(state.canvases[0].map.nodes.x0);
  assert.deepEqual(state.canvases[0].viewport, { x: 11, y: 22, scale: 1.5 }, "the left canvas's view is stored");
  assert.equal(page.renders, 1);
  assert.equal(page.frames.length, 1, "a canvas without session and view is centred on the next frame");
  page.frames.shift()();
  assert.equal(page.centred, 1);
  addTopicTo("root", "x1");
  state.transform = { x: 5, y: 6, scale: 0.5 };
  state.isDirty = false;
  const revisionAfter = state.documentRevision;

  ops.switchCanvas("c0");
  assert.deepEqual([state.selectedId, [...state.selectedIds]], ["t0", ["t0", "x0"]]);
  assert.deepEqual(state.transform, { x: 11, y: 22, scale: 1.5 });
  assert.equal(page.frames.length, 0, "a stored view is not centred");
  assert.equal(undo(), true);
  assert.equal(state.canvases[0].map.nodes.x0, undefined, "undo acts on its own canvas");
  assert.ok(state.canvases[1].map.nodes.x1, "and leaves the other alone");
  assert.equal(state.data, state.canvases[0].map, "undo keeps the record's map the live map");
  state.isDirty = false;

  ops.switchCanvas("c1");
  assert.deepEqual(state.transform, { x: 5, y: 6, scale: 0.5 });
  assert.equal(state.history.length, 1);
  assert.equal(state.isDirty, false);
  assert.equal(state.documentRevision, revisionAfter + 1, "only the undo counted");
  assert.ok(revisionAfter > revision);

  const renders = page.renders;
  assert.equal(ops.switchCanvas("c1"), false, "switching to the active canvas does nothing");
  assert.equal(ops.switchCanvas("nope"), false);
  assert.equal(page.renders, renders);
});

test("a canvas opened with a stored view shows it the first time; an invalid one counts as missing", () => {
  open(project(3, { viewports: { 1: { x: 40, y: 50, scale: 1.25 }, 2: { x: 1, y: 2, scale: "big" } } }));
  ops.switchCanvas("c1");
  assert.deepEqual(state.transform, { x: 40, y: 50, scale: 1.25 });
  assert.equal(page.frames.length, 0);
  ops.switchCanvas("c2");
  assert.deepEqual(state.transform, { x: 180, y: 120, scale: 1 });
  assert.equal(page.frames.length, 1);
});

test("a canvas switched to before the last one was centred keeps its own view", () => {
  const stored = { x: 40, y: 50, scale: 1.25 };
  let viewCentred = 0;
  configureEditor({ centerViewAtScale: () => (viewCentred += 1) });
  // Left before the centring frame of a switch, and before that of an open.
  const cases = [
    ["a switch", () => open(project(3, { viewports: { 2: stored } })), () => ops.switchCanvas("c1")],
    ["an open", () => {}, () => applyImportedProject(project(2, { viewports: { 1: stored } }), "y.kmind")],
  ];
  for (const [name, prepare, leave] of cases) {
    prepare();
    page.centred = 0;
    viewCentred = 0;
    leave();
    ops.switchCanvas(name === "a switch" ? "c2" : "c1");
    for (const frame of page.frames.splice(0)) frame();
    assert.deepEqual([page.centred, viewCentred, state.transform], [0, 0, stored], name);
  }
});

test("a focus-bound edit running when its canvas is left becomes that canvas's undo entry", () => {
  open(project(2));
  beginFocusEdit("fieldEditStart");
  focusEditInput((map) => (map.nodes.root.label = "改过"));
  ops.switchCanvas("c1");
  assert.equal(state.fieldEditStart, null);
  assert.equal(state.history.length, 0);
  ops.switchCanvas("c0");
  assert.equal(state.history.length, 1);
  undo();
  assert.equal(state.data.nodes.root.label, "中心主题");
});

test("an open topic edit is ended on its own canvas before the switch", () => {
  open(project(2));
  let ended = null;
  configureEditor({ endOpenEdit: () => ((ended ??= state.activeCanvasId), false) });
  ops.switchCanvas("c1");
  assert.equal(ended, "c0");
});

test("add: names by count, limit at 100, marks changed, becomes active", () => {
  open(project(1));
  state.canvases.push({ id: "c2", name: "画布 3", map: createStarterMap() });
  assert.equal(ops.addCanvas(), true);
  const added = state.canvases[2];
  assert.equal(added.name, "画布 3", "names need not be unique");
  assert.equal(added.map.title, "画布 3");
  assert.equal(added.viewport, undefined);
  assert.equal(state.activeCanvasId, added.id);
  assert.equal(state.isDirty, true);
  assert.deepEqual(page.toasts, ["已新建画布 3"]);

  while (state.canvases.length < 99) state.canvases.push({ id: `f${state.canvases.length}`, name: "f", map: createStarterMap() });
  assert.equal(ops.addCanvas(), true, "the 100th canvas is added");
  assert.equal(state.canvases.length, 100);
  assert.equal(ops.addCanvas(), false);
  assert.equal(state.canvases.length, 100);
  assert.equal(page.toasts.at(-1), CANVAS_LIMIT_MESSAGE);
  assert.equal(CANVAS_LIMIT_MESSAGE, "每个文件最多支持 100 个画布");
});

test("copy and paste: independent deep copies with numbered names, across documents", () => {
  open(project(2));
  assert.equal(ops.pasteCanvas(), false);
  assert.equal(page.toasts.at(-1), NOTHING_COPIED_MESSAGE);
  state.isDirty = false;
  assert.equal(ops.copyCanvas("nope"), false);
  assert.equal(ops.copyCanvas("c0"), true);
  assert.equal(state.isDirty, false, "copying changes nothing");
  assert.equal(page.toasts.at(-1), "已复制画布“画布 1”");
  addTopicTo("root", "after-copy");

  ops.pasteCanvas();
  ops.pasteCanvas();
  const [first, second] = state.canvases.slice(2);
  assert.deepEqual([first.name, second.name], ["画布 1 副本", "画布 1 副本 2"]);
  assert.equal(page.toasts.at(-1), "已粘贴为“画布 1 副本 2”");
  assert.equal(state.activeCanvasId, second.id);
  assert.equal(first.map.nodes["after-copy"], undefined, "the copy was taken before the edit");
  addTopicTo("root", "only-second");
  assert.equal(first.map.nodes["only-second"], undefined, "each paste is its own map");
  assert.equal(state.copiedCanvas.map.nodes["only-second"], undefined);

  // A copy survives opening another document.
  open(project(1));
  ops.pasteCanvas();
  assert.equal(state.canvases[1].name, "画布 1 副本");
});

test("delete: confirmation, neighbour rule, last canvas kept", () => {
  open(project(4));
  ops.switchCanvas("c1");
  state.selectedIds = new Set(["t1"]);
  state.selectedId = "t1";
  state.transform = { x: 3, y: 4, scale: 1 };

  // An inactive canvas: the active one, its selection and view stay; only the strip redraws.
  assert.equal(ops.requestDeleteCanvas("c3"), true);
  assert.deepEqual(page.dialogs, ["画布 4"]);
  assert.equal(ops.finishDeleteRequest("cancel"), false);
  assert.equal(state.canvases.length, 4);
  ops.requestDeleteCanvas("c3");
  const renders = page.renders;
  assert.equal(ops.finishDeleteRequest("confirm"), true);
  assert.equal(state.pendingDeleteCanvasId, null);
  assert.deepEqual(state.canvases.map((c) => c.id), ["c0", "c1", "c2"]);
  assert.equal(state.activeCanvasId, "c1");
  assert.equal(state.selectedId, "t1");
  assert.deepEqual(state.transform, { x: 3, y: 4, scale: 1 });
  assert.equal(page.renders, renders);
  assert.equal(page.tabRenders, 1);
  assert.equal(page.toasts.at(-1), "已删除画布“画布 4”");

  // The active canvas: the one now at its place becomes active; its session is dropped.
  state.isDirty = false;
  ops.deleteCanvas("c1");
  assert.equal(state.activeCanvasId, "c2");
  assert.equal(state.canvasSessions.has("c1"), false);
  assert.equal(state.isDirty, true);
  // The active last canvas: the new last one.
  ops.deleteCanvas("c2");
  assert.equal(state.activeCanvasId, "c0");
  assert.equal(ops.requestDeleteCanvas("c0"), false);
  assert.equal(ops.deleteCanvas("c0"), false);
  assert.equal(page.toasts.at(-1), LAST_CANVAS_MESSAGE);
  assert.equal(state.canvases.length, 1);
});

test("rename keeps a new name and marks changed; no undo entry, the title stays", () => {
  open(project(1));
  assert.equal(ops.renameCanvas("c0", "  "), false);
  assert.equal(state.isDirty, false);
  assert.equal(ops.renameCanvas("c0", " 计划 "), true);
  assert.equal(state.canvases[0].name, "计划");
  assert.equal(state.data.title, "我的思维导图");
  assert.equal(state.history.length, 0);
  assert.equal(state.isDirty, true);
});
