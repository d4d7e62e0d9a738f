import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { configureEditor, redo, resetEditor, state, undo } from "../../ui/editor/state.js";
import {
  addSummary,
  addSummaryRelative,
  deleteSelectedSummaries,
  deleteSummary,
  finishSummaryDrag,
  finishSummaryResize,
  moveSummaryByKey,
  resizeSummaryByKey,
  summaryHooks,
} from "../../ui/editor/summary-commands.js";
import { summarySelectionError, resizedSummaryWidths } from "../../ui/editor/summary-edits.js";
import { deleteNode } from "../../ui/editor/commands.js";

let page;
beforeEach(() => {
  resetEditor();
  page = { renders: 0, toasts: [], frames: [], edits: [] };
  configureEditor({
    render: () => (page.renders += 1),
    showToast: (text) => page.toasts.push(text),
    setTimeout: () => 0,
    clearTimeout: () => {},
  });
  Object.assign(summaryHooks, {
    nextFrame: (fn) => page.frames.push(fn),
    startSummaryEdit: (id) => page.edits.push(id),
  });
});

const select = (...ids) => {
  state.selectedIds = new Set(ids);
  state.selectedId = ids[ids.length - 1];
  state.selectedSummaryId = null;
  state.selectedSummaryIds = new Set();
};
const selectSummaries = (...ids) => {
  state.selectedSummaryIds = new Set(ids);
  state.selectedSummaryId = ids[ids.length - 1];
  state.selectedIds = new Set();
  state.selectedId = null;
};
const lastToast = () => page.toasts[page.toasts.length - 1];
const summaries = () => state.data.summaries.map((s) => [s.id, s.parentSummaryId ?? null, (s.nodeIds || []).join(",")]);
// Do, undo, redo: one undo entry, and redo brings the same list back. The selection the
// command left is put back afterwards (undo and redo repair it).
function oneStep(command) {
  const before = JSON.stringify(state.data.summaries);
  const depth = state.history.length;
  command();
  const after = JSON.stringify(state.data.summaries);
  const left = [state.selectedId, new Set(state.selectedIds), state.selectedSummaryId, new Set(state.selectedSummaryIds)];
  assert.equal(state.history.length, depth + 1);
  undo();
  assert.equal(JSON.stringify(state.data.summaries), before);
  redo();
  assert.equal(JSON.stringify(state.data.summaries), after);
  [state.selectedId, state.selectedIds, state.selectedSummaryId, state.selectedSummaryIds] = left;
}

test("the selection test refuses nothing selected, the central topic and mixed sides", () => {
  const side = { a: "left", b: "right", c: "right" };
  const nodes = (...ids) => ids.map((id) => ({ id }));
  assert.equal(summarySelectionError([], "root", (id) => side[id]), "请先选择需要概括的主题");
  assert.equal(summarySelectionError(nodes("b", "root"), "root", (id) => side[id]), "中心主题不能添加概要，请选择分支主题");
  assert.equal(summarySelectionError(nodes("a", "b"), "root", (id) => side[id]), "请选择中心主题同一侧的主题");
  assert.equal(summarySelectionError(nodes("b", "c"), "root", (id) => side[id]), "");
});

test("a summary over topics selected bottom-up lists them top to bottom; the same set again opens its editor", () => {
  state.positions = new Map([["branch1", { y: -40 }], ["branch2", { y: 40 }]]);
  select("branch2", "branch1");
  oneStep(() => addSummary());
  const made = state.data.summaries[0];
  assert.deepEqual(made.nodeIds, ["branch1", "branch2"]);
  assert.match(made.id, /^summary-n-/);
  assert.deepEqual([made.label, made.color, "width" in made, "offsetX" in made], ["概要", "#5f6670", false, false]);
  assert.deepEqual([state.selectedSummaryId, state.selectedId, state.selectedIds.size], [made.id, null, 0]);
  assert.equal(lastToast(), "已添加概要，可输入概要内容");
  page.frames.splice(0).forEach((fn) => fn());
  assert.deepEqual(page.edits, [made.id]);
  select("branch1", "branch2");
  const depth = state.history.length;
  addSummary();
  assert.equal(lastToast(), "这些主题已有概要");
  assert.deepEqual([state.history.length, page.edits.length], [depth, 2]);
  select("root");
  addSummary();
  assert.equal(lastToast(), "中心主题不能添加概要，请选择分支主题");
});

test("a new summary's editor does not open over a selection made before its frame", () => {
  state.positions = new Map([["branch1", { y: -40 }], ["branch2", { y: 40 }]]);
  // [what the user did before the frame, the editor opens]
  const cases = [
    ["nothing", () => {}, true],
    ["selected a topic", () => select("branch2"), false],
    ["added another summary to the selection", () => selectSummaries(state.data.summaries[0].id, "other"), false],
  ];
  for (const [name, between, opens] of cases) {
    state.data.summaries = [];
    page.edits = [];
    select("branch1", "branch2");
    addSummary();
    const made = state.selectedSummaryId;
    between();
    page.frames.splice(0).forEach((fn) => fn());
    assert.deepEqual(page.edits, opens ? [made] : [], name);
  }
});

test("child and sibling summaries, and deleting a summary with everything below it", () => {
  state.data.summaries = [{ id: "top", label: "概要", color: "#123456", nodeIds: ["branch1"] }];
  selectSummaries("top");
  oneStep(() => addSummaryRelative(false));
  const kid = state.selectedSummaryId;
  assert.equal(lastToast(), "已添加子概要");
  assert.equal(state.data.summaries[1].color, "#123456");
  addSummaryRelative(true); // a sibling of the child: same parent
  addSummaryRelative(false); // a grandchild
  selectSummaries("top");
  addSummaryRelative(true); // a second top-level summary over the same topics
  assert.equal(lastToast(), "已添加同级概要");
  const rows = summaries();
  assert.deepEqual(rows.map((r) => r.slice(1)), [[null, "branch1"], ["top", ""], ["top", ""], [rows[2][0], ""], [null, "branch1"]]);
  assert.equal(rows[1][0], kid);
  selectSummaries(kid, rows[4][0]);
  oneStep(() => deleteSummary("top", true)); // not selected: deleted alone, with its 3 below
  assert.equal(lastToast(), "已删除 4 个概要");
  assert.deepEqual(summaries().map((r) => r[0]), [rows[4][0]]);
  assert.deepEqual([...state.selectedSummaryIds], [rows[4][0]]);
  state.selectedSummaryIds = new Set();
  state.selectedSummaryId = null;
  addSummaryRelative(false);
  assert.equal(lastToast(), "请先选择一个概要");
  assert.equal(deleteSelectedSummaries(null), false);
});

test("deleting topics takes them out of summaries and prunes the empty ones in the same step", () => {
  state.data.summaries = [
    { id: "two", label: "概要", nodeIds: ["branch1", "branch2"] },
    { id: "one", label: "概要", nodeIds: ["branch1"] },
    { id: "kid", label: "概要", parentSummaryId: "one", nodeIds: [] },
  ];
  select("branch1");
  oneStep(() => deleteNode());
  assert.deepEqual(summaries(), [["two", null, "branch2"]]);
});

test("label moves, re-attaching and widths; gestures that end where they started are no edit", () => {
  state.data.summaries = [
    { id: "s", label: "概要", nodeIds: ["branch1"], offsetX: 5 },
    { id: "t", label: "概要", parentSummaryId: "s", nodeIds: [] },
  ];
  oneStep(() => moveSummaryByKey("s", "ArrowUp"));
  assert.deepEqual([state.data.summaries[0].offsetX, state.data.summaries[0].offsetY], [5, -10]);
  oneStep(() => finishSummaryDrag(["s", "t"], 3, -4, null));
  assert.deepEqual([state.data.summaries[1].offsetX, state.data.summaries[1].offsetY], [3, -4]);
  oneStep(() => finishSummaryDrag(["t"], 40, 0, "branch3"));
  assert.deepEqual(state.data.summaries[1], { id: "t", label: "概要", parentSummaryId: null, nodeIds: ["branch3"], offsetX: 0, offsetY: 0 });
  oneStep(() => resizeSummaryByKey("s", "ArrowLeft", -1, 58)); // a left handle widens with ArrowLeft
  assert.equal(state.data.summaries[0].width, 68);
  oneStep(() => finishSummaryResize([{ id: "s", width: 140, start: 68 }, { id: "t", width: 900, start: 58 }]));
  assert.deepEqual(state.data.summaries.map((s) => s.width), [140, 560]);
  // No entry, not marked changed: a drag back to its start, a resize back to its start,
  // and a key at the width's bound.
  state.isDirty = false;
  const depth = state.history.length;
  finishSummaryDrag(["s"], 0, 0, null);
  finishSummaryResize([{ id: "s", width: 140, start: 140 }]);
  resizeSummaryByKey("t", "ArrowLeft", 1, 58);
  assert.deepEqual([state.history.length, state.isDirty, state.data.summaries[1].width], [depth, false, 560]);
});

test("a resize moves every item by the pressed one's bounded change", () => {
  const items = [{ id: "p", start: 100 }, { id: "q", start: 150 }, { id: "r", start: 540 }];
  assert.deepEqual(resizedSummaryWidths(100, 40, items).widths.map((w) => w.width), [140, 190, 560]);
  const fromWide = [{ id: "r", start: 540 }, { id: "p", start: 100 }, { id: "q", start: 150 }];
  assert.deepEqual(resizedSummaryWidths(540, 40, fromWide).widths.map((w) => w.width), [560, 120, 170]);
});
