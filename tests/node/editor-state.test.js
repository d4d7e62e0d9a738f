import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import {
  applyImportedProject,
  beginFocusEdit,
  commit,
  configureEditor,
  endFocusEdit,
  enqueueDesktopSave,
  focusEditInput,
  projectPayload,
  queueSave,
  redo,
  render,
  resetEditor,
  snapshot,
  startNewProject,
  state,
  syncTitleFromFileName,
  undo,
} from "../../ui/editor/state.js";
import { createStarterProject, serializeProject } from "../../ui/model/model.js";

// A page element stand-in that refuses markup: strings from documents must arrive as text.
function fakeElement() {
  const element = { attributes: {}, textContent: "", disabled: false };
  element.setAttribute = (name, value) => (element.attributes[name] = String(value));
  Object.defineProperty(element, "innerHTML", {
    set() {
      throw new Error("markup written");
    },
  });
  return element;
}

let page;
beforeEach(() => {
  resetEditor();
  page = { renders: 0, toasts: [], timers: new Map(), frames: [], nextTimer: 1, calls: [] };
  configureEditor({
    render: () => (page.renders += 1),
    showToast: (text) => page.toasts.push(text),
    dom: { saveStatus: fakeElement(), saveProjectBtn: fakeElement(), title: fakeElement() },
    setTimeout: (callback, ms) => {
      const id = page.nextTimer++;
      page.timers.set(id, { callback, ms });
      return id;
    },
    clearTimeout: (id) => page.timers.delete(id),
    nextFrame: (callback) => page.frames.push(callback),
    updateTransform: () => page.calls.push("updateTransform"),
    centerViewAtScale: (scale) => page.calls.push(`center ${scale}`),
    forgetCurrentFile: async () => page.calls.push("forget"),
  });
});

const runFrames = () => page.frames.splice(0).forEach((callback) => callback());
const runTimers = () => [...page.timers.keys()].forEach((id) => {
  const { callback } = page.timers.get(id);
  page.timers.delete(id);
  callback();
});
const setLabel = (id, label) => (map) => (map.nodes[id].label = label);

// Checks an edit three ways: do, undo, redo.
function checkEdit(change, assertAfter) {
  const before = snapshot();
  assert.equal(commit(change), true);
  const after = snapshot();
  assertAfter(state.data);
  assert.equal(undo(), true);
  assert.equal(snapshot(), before, "undo restores the map");
  assert.equal(redo(), true);
  assert.equal(snapshot(), after, "redo restores the change");
  assertAfter(state.data);
}

test("commit records one undo entry per change, marks the map edited and the document changed", () => {
  checkEdit(setLabel("branch1", "新"), (map) => {
    assert.equal(map.nodes.branch1.label, "新");
    assert.equal(map.templateEdited, true);
  });
  assert.equal(state.isDirty, true);
  assert.equal(state.documentRevision, 3, "commit, undo and redo each count");
  assert.equal(state.canvases[0].map, state.data, "undo and redo write the map back into its canvas");
  assert.equal(page.renders, 3);
});

test("a change that alters nothing records nothing and leaves the document clean, but redraws", () => {
  assert.equal(commit(setLabel("branch1", "分支主题 1")), false);
  assert.deepEqual([state.history.length, state.isDirty, state.documentRevision, state.data.templateEdited], [0, false, 0, false]);
  assert.equal(page.renders, 1);
  commit((_map, editor) => (editor.selectedId = "branch2"));
  assert.deepEqual([state.history.length, state.isDirty], [0, false], "moving the selection is no change");
});

test("undo of the first change restores templateEdited false; a new change empties redo", () => {
  commit(setLabel("root", "一"));
  undo();
  assert.equal(state.data.templateEdited, false);
  assert.equal(state.future.length, 1);
  commit(setLabel("root", "二"));
  assert.equal(state.future.length, 0);
  assert.equal(redo(), false);
});

test("history keeps 60 entries: after 61 changes 60 undos work and the 61st does nothing", () => {
  for (let index = 1; index <= 61; index += 1) commit(setLabel("root", `v${index}`));
  assert.equal(state.history.length, 60);
  for (let index = 0; index < 60; index += 1) assert.equal(undo(), true);
  assert.equal(state.data.nodes.root.label, "v1");
  assert.equal(undo(), false);
  assert.equal(state.future.length, 60);
});

test("undoing the addition of the selected topic selects the central topic", () => {
  commit((map, editor) => {
    map.nodes.n1 = { id: "n1", parentId: "root", label: "新主题", children: [] };
    map.nodes.root.children.push("n1");
    editor.selectedId = "n1";
    editor.selectedIds = new Set(["n1"]);
  });
  undo();
  assert.equal(state.selectedId, "root");
  assert.deepEqual([...state.selectedIds], ["root"]);
});

test("undo repairs a summary selection to the last remaining summary in selection order", () => {
  commit((map) => {
    map.summaries.push({ id: "s1", nodeIds: ["branch1"] }, { id: "s2", nodeIds: ["branch2"] });
  });
  commit((map, editor) => {
    map.summaries.push({ id: "s3", nodeIds: ["branch3"] });
    editor.selectedId = null;
    editor.selectedIds = new Set();
    editor.selectedSummaryIds = new Set(["s2", "s3", "s1"]);
    editor.selectedSummaryId = "s3";
  });
  undo();
  assert.deepEqual([state.selectedSummaryId, [...state.selectedSummaryIds], state.selectedId], ["s1", ["s2", "s1"], null]);
});

test("a change that throws leaves map and selection as they were, records nothing, and re-throws", () => {
  const before = snapshot();
  const map = state.data;
  assert.throws(
    () =>
      commit((m, editor) => {
        m.nodes.branch1.label = "半";
        delete m.nodes.branch2;
        editor.selectedId = "branch1";
        throw new Error("拒绝");
      }),
    { message: "拒绝" },
  );
  assert.equal(snapshot(), before);
  assert.equal(state.data, map, "the map record stays the same object");
  assert.equal(state.canvases[0].map, map);
  assert.deepEqual([state.selectedId, state.history.length, state.isDirty, page.renders], ["root", 0, false, 0]);
  assert.equal(commit(setLabel("branch1", "好")), true, "the editor stays usable");
});

test("commit and render refuse re-entry", () => {
  assert.throws(() => commit(() => commit(() => {})), /already running/);
  assert.throws(() => commit(() => render()), /inside a commit/);
  assert.throws(() => commit(() => undo()), /inside a commit/);
  configureEditor({ render: () => render() });
  assert.throws(() => render(), /redraw is running/);
  configureEditor({ render: () => commit(() => {}) });
  assert.throws(() => render(), /during a redraw/);
  assert.equal(state.history.length, 0);
});

test("maps above the undo limit get no snapshot and one warning until a small map is edited", () => {
  const big = "字".repeat(8388608);
  commit(setLabel("branch1", "before"));
  commit(setLabel("branch2", big));
  assert.equal(state.history.length, 2, "the edit that made it big still had a snapshot");
  state.future = ["pending"];
  commit(setLabel("branch3", "x"));
  commit((map) => map); // counts as a change on a big map
  assert.deepEqual(page.toasts, ["当前导图较大，此次操作无法加入撤销记录"]);
  assert.deepEqual([state.history.length, state.future.length], [2, 0]);
  undo();
  assert.equal(state.data.nodes.branch2.label, "分支主题 2", "undo restores the newest entry recorded before");
  commit(setLabel("branch4", "small again"));
  commit(setLabel("branch2", big));
  commit(setLabel("branch3", "y"));
  assert.equal(page.toasts.length, 2, "the warning returns after a transaction on a small map");
});

test("focus-bound edits: ten inputs then blur give one undo entry", () => {
  beginFocusEdit("fieldEditStart");
  for (let index = 1; index <= 10; index += 1) focusEditInput(setLabel("branch1", "x".repeat(index)));
  assert.deepEqual([state.history.length, state.isDirty], [0, true]);
  state.future = ["stale"];
  focusEditInput(setLabel("branch1", "still typing"));
  assert.equal(state.future.length, 1, "skipHistory leaves redo alone");
  assert.equal(endFocusEdit("fieldEditStart"), true);
  assert.deepEqual([state.history.length, state.future.length, state.fieldEditStart], [1, 0, null]);
  undo();
  assert.equal(state.data.nodes.branch1.label, "分支主题 1");

  commit(setLabel("branch2", "z")); // the map is already edited, so only the label can differ
  beginFocusEdit("colorEditStart");
  focusEditInput(setLabel("branch1", "y"));
  focusEditInput(setLabel("branch1", "分支主题 1"));
  assert.equal(endFocusEdit("colorEditStart"), false, "back where it started: nothing recorded");
  assert.equal(endFocusEdit("colorEditStart"), false, "a blur without focus records nothing");
  assert.throws(() => beginFocusEdit("nope"), /unknown/);

  // A focus that arrives while a start is held (after the first input) keeps that start.
  focusEditInput(setLabel("branch3", "a"), "colorEditStart");
  beginFocusEdit("colorEditStart");
  focusEditInput(setLabel("branch3", "b"), "colorEditStart");
  assert.equal(endFocusEdit("colorEditStart"), true);
  undo();
  assert.equal(state.data.nodes.branch3.label, "分支主题 3", "one entry back to before the first input");
});

test("queueSave: revision, dirty flag, save button, status and the 260 ms refresh", () => {
  const { saveStatus, saveProjectBtn } = configureEditorDom();
  queueSave();
  assert.deepEqual([state.documentRevision, state.isDirty, saveStatus.textContent], [1, true, "有未保存修改"]);
  assert.deepEqual([saveProjectBtn.disabled, saveProjectBtn.attributes["data-tooltip"]], [false, "保存当前修改"]);
  queueSave();
  assert.equal(page.timers.size, 1, "a new change restarts the one timer");
  assert.equal([...page.timers.values()][0].ms, 260);
  state.isDirty = false; // a save finished meanwhile
  runTimers();
  assert.equal(saveStatus.textContent, "已保存");
});

function configureEditorDom() {
  const dom = { saveStatus: fakeElement(), saveProjectBtn: fakeElement() };
  configureEditor({ dom });
  return dom;
}

test("applyImportedProject installs a document and resets the editor", () => {
  const { saveStatus, saveProjectBtn } = configureEditorDom();
  commit(setLabel("root", "old"));
  state.canvasSessions.set("canvas-1", {});
  state.pendingProjectRename = true;
  state.pendingProjectName = "x";
  beginFocusEdit("fieldEditStart");
  const project = createStarterProject();
  project.canvases.push({ id: "c2", name: "二", map: createStarterProject().canvases[0].map, viewport: { x: 5, y: 6, scale: 9 } });
  project.activeCanvasId = "c2";
  applyImportedProject(JSON.parse(JSON.stringify(project)), "计划.kmind");
  assert.deepEqual(
    [state.activeCanvasId, state.data, state.selectedId, [...state.selectedIds], state.selectedSummaryId],
    ["c2", state.canvases[1].map, "root", ["root"], null],
  );
  assert.deepEqual([state.history, state.future, state.canvasSessions.size, state.fieldEditStart], [[], [], 0, null]);
  assert.deepEqual(state.transform, { x: 5, y: 6, scale: 2 });
  assert.deepEqual(
    [state.currentProjectName, state.pendingProjectRename, state.pendingProjectName, state.isDirty, state.documentRevision],
    ["计划.kmind", false, "", false, 0],
  );
  assert.deepEqual([saveStatus.textContent, saveProjectBtn.disabled, state.centerInitialProjectOnStartup], ["已保存", true, false]);
  runFrames();
  assert.deepEqual(page.calls, ["updateTransform"]);

  applyImportedProject(createStarterProject(), "b.kmind");
  assert.deepEqual(state.transform, { x: 180, y: 120, scale: 1 });
  runFrames();
  assert.deepEqual(page.calls, ["updateTransform", "center 1"]);
});

test("applyImportedProject refuses what is neither a project nor a map and changes nothing", () => {
  const before = serializeProject(projectPayload());
  for (const value of [[], null, "text", { version: 2, canvases: [] }, { version: 1, title: "", nodes: {} }]) {
    assert.throws(() => applyImportedProject(value, "x.kmind"), { message: "导图文件结构无效或内容不完整" });
  }
  assert.equal(serializeProject(projectPayload()), before);
  assert.equal(state.currentProjectName, "");
});

test("syncTitleFromFileName", () => {
  assert.equal(syncTitleFromFileName("C:\\a\\我的思维导图.kmind"), false, "same title");
  assert.equal(syncTitleFromFileName(".kmind"), false, "empty title");
  assert.equal(syncTitleFromFileName("计划.kmind", { markDirty: false }), true);
  assert.deepEqual([state.data.title, state.data.templateEdited, state.isDirty, state.documentRevision], ["计划", false, false, 0]);
  assert.equal(syncTitleFromFileName("d/预算.xmind"), true);
  assert.deepEqual([state.data.title, state.data.templateEdited, state.isDirty, state.documentRevision], ["预算", true, true, 1]);
  assert.equal(state.history.length, 0, "no undo entry");
  assert.equal(state.canvases[0].map.title, "预算");
});

test("New installs a starter document that counts as changed and keeps the revision counting", async () => {
  applyImportedProject(createStarterProject(), "old.kmind");
  runFrames();
  page.calls = [];
  commit(setLabel("root", "edited"));
  state.pendingProjectRename = true;
  state.transform = { x: 1, y: 2, scale: 1.5 };
  const revision = state.documentRevision;
  await startNewProject();
  assert.equal(state.data.nodes.root.label, "中心主题");
  assert.deepEqual([state.history.length, state.currentProjectName, state.pendingProjectRename], [0, "", false]);
  assert.deepEqual(state.transform, { x: 180, y: 120, scale: 1 });
  assert.deepEqual([state.isDirty, state.documentRevision], [true, revision + 1]);
  runFrames();
  assert.deepEqual(page.calls, ["forget", "center 1"]);
});

test("New that the native side refuses keeps the old document and its file name", async () => {
  applyImportedProject(createStarterProject(), "old.kmind");
  commit(setLabel("root", "edited"));
  const before = snapshot();
  configureEditor({ forgetCurrentFile: async () => Promise.reject("poisoned lock: another task failed inside") });
  await assert.rejects(startNewProject(), (error) => error === "poisoned lock: another task failed inside");
  assert.deepEqual([snapshot(), state.currentProjectName, state.history.length], [before, "old.kmind", 1]);
});

test("the save queue runs one operation at a time and survives a failure", async () => {
  const order = [];
  let release;
  const first = enqueueDesktopSave(() => new Promise((resolve) => (release = resolve)).then(() => order.push("first")));
  const second = enqueueDesktopSave(async () => {
    order.push("second");
    throw new Error("disk full");
  });
  const third = enqueueDesktopSave(async () => order.push("third") && "done");
  await Promise.resolve();
  assert.deepEqual(order, []);
  release();
  await first;
  await assert.rejects(second, /disk full/);
  assert.equal(await third, "done");
  assert.deepEqual(order, ["first", "second", "third"]);
});

test("projectPayload writes the live map and view into the active canvas", () => {
  commit(setLabel("root", "live"));
  state.transform = { x: 10, y: 20, scale: 3 };
  const payload = projectPayload();
  assert.deepEqual(Object.keys(payload), ["version", "activeCanvasId", "canvases"]);
  assert.equal(payload.canvases, state.canvases, "the live list");
  assert.deepEqual(payload.canvases[0].viewport, { x: 10, y: 20, scale: 2 });
  state.transform = { x: NaN, y: 0, scale: 1 };
  assert.equal("viewport" in projectPayload().canvases[0], false);
});
