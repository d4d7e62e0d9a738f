import { test } from "node:test";
import assert from "node:assert/strict";
import { wheelScrollDelta } from "../../ui/canvas/gestures.js";
import { clampMenuPosition } from "../../ui/canvas/topic-menu.js";
import { nodeActionStates } from "../../ui/canvas/node-actions.js";
import { createStarterMap } from "../../ui/model/starter.js";

test("wheel deltas: lines, pages, Shift sideways, touchpads both ways", () => {
  const view = { clientWidth: 800, clientHeight: 600 };
  const cases = [
    [{ deltaMode: 1, deltaX: 0, deltaY: 3 }, { x: 0, y: 96 }],
    [{ deltaMode: 2, deltaX: 0, deltaY: 1 }, { x: 0, y: 600 }],
    [{ deltaMode: 2, deltaX: 1, deltaY: 0 }, { x: 800, y: 0 }],
    [{ deltaMode: 0, deltaX: 0, deltaY: 40, shiftKey: true }, { x: 40, y: 0 }],
    [{ deltaMode: 0, deltaX: 5, deltaY: 7, shiftKey: true }, { x: 5, y: 7 }],
    [{ deltaMode: 0, deltaX: -5, deltaY: 7 }, { x: -5, y: 7 }],
  ];
  for (const [event, delta] of cases) assert.deepEqual(wheelScrollDelta(event, view), delta, JSON.stringify(event));
});

test("the topic menu stays 8 px inside the window", () => {
  assert.equal(clampMenuPosition(100, 190, 1000), 100);
  assert.equal(clampMenuPosition(950, 190, 1000), 802);
  assert.equal(clampMenuPosition(2, 190, 1000), 8);
  assert.equal(clampMenuPosition(50, 190, 150), 8);
});

test("node buttons follow the selection and the undo stacks", () => {
  const base = { data: createStarterMap(), history: [], future: ["x"], selectedSummaryId: null, selectedSummaryIds: new Set() };
  const root = nodeActionStates({ ...base, selectedId: "root", selectedIds: new Set(["root"]) });
  assert.deepEqual(root, { add: true, summary: false, delete: false, undo: false, redo: true, siblingLabel: "分支主题" });
  const branch = nodeActionStates({ ...base, selectedId: "branch1", selectedIds: new Set(["root", "branch1"]) });
  assert.deepEqual([branch.add, branch.delete, branch.siblingLabel, branch.summary], [true, true, "同级主题", false]);
  const one = nodeActionStates({ ...base, selectedId: "branch1", selectedIds: new Set(["branch1"]) });
  assert.equal(one.summary, true);
  const none = nodeActionStates({ ...base, selectedId: null, selectedIds: new Set() });
  assert.deepEqual([none.add, none.delete], [false, false]);
  const summary = nodeActionStates({ ...base, selectedId: null, selectedIds: new Set(), selectedSummaryId: "s", selectedSummaryIds: new Set(["s"]) });
  assert.deepEqual([summary.add, summary.delete, summary.summary], [true, true, false]);
});
