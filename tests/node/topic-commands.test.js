import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { configureEditor, redo, resetEditor, state, undo } from "../../ui/editor/state.js";
import {
  addNode,
  applyCollapseAction,
  commandHooks,
  createFreeTopicAtWorld,
  deleteNode,
  navigateNodes,
  selectAllTopics,
  togglePrimaryCollapsed,
} from "../../ui/editor/commands.js";
import { outlineOf } from "./editing-helpers.js";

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
  Object.assign(commandHooks, {
    nextFrame: (fn) => page.frames.push(fn),
    startInlineEdit: (id, options) => page.edits.push([id, options]),
  });
});

const runFrames = () => page.frames.splice(0).forEach((fn) => fn());
const picture = () => outlineOf(state.data, state);

// Do, undo, redo: each command is exactly one undo step and redo brings it back.
function checkOneStep(command, expected) {
  const before = picture();
  const depth = state.history.length;
  command();
  const after = outlineOf(state.data, state);
  assert.equal(after, expected);
  assert.equal(state.history.length, depth + 1);
  undo();
  assert.equal(picture().replaceAll("*", ""), before.replaceAll("*", ""));
  redo();
  assert.equal(picture().replaceAll("*", ""), expected.replaceAll("*", ""));
}

test("add, free topic and delete are one undo step each and open the new editor", () => {
  checkOneStep(() => addNode(true), "中心主题\n  分支主题 4\n  分支主题 3\n  分支主题 1\n  分支主题 2\n  *新主题");
  runFrames();
  assert.equal(page.edits.length, 1);
  assert.deepEqual(page.edits[0][1], { selectAll: true });

  state.selectedId = "branch1";
  state.selectedIds = new Set(["branch1", "branch3"]);
  checkOneStep(deleteNode, "*中心主题\n  分支主题 4\n  分支主题 2\n  新主题");
  assert.equal(page.toasts.at(-1), "已删除 2 个主题");

  checkOneStep(() => createFreeTopicAtWorld({ x: 5, y: 6 }), "中心主题\n  分支主题 4\n  分支主题 2\n  新主题\n  *自由主题 (free)");
});

test("refusals leave the map, the history and the selection alone", () => {
  const before = [picture(), state.history.length, state.isDirty];
  deleteNode();
  assert.equal(page.toasts.at(-1), "中心主题不能删除");
  state.selectedId = "branch1";
  state.selectedIds = new Set(["branch1"]);
  togglePrimaryCollapsed();
  assert.equal(page.toasts.at(-1), "当前主题没有可折叠的子主题");
  applyCollapseAction([state.data.nodes.branch1], "branch");
  assert.equal(page.toasts.at(-1), "当前主题没有细分主题");
  state.selectedId = null;
  state.selectedIds = new Set();
  addNode(false);
  assert.equal(page.toasts.at(-1), "请先选择一个主题");
  togglePrimaryCollapsed({ requirePrimary: true });
  assert.equal(page.toasts.at(-1), "请先选择一个主题");
  state.selectedId = "root";
  state.selectedIds = new Set(["root"]);
  assert.deepEqual([picture(), state.history.length, state.isDirty], before);
});

test("select all, then delete, keeps the central topic and the hidden side", () => {
  state.data.nodes.root.collapsedSides = { left: true, right: false };
  selectAllTopics();
  assert.equal(page.toasts.at(-1), "已选择 3 个主题");
  assert.equal(state.selectedId, "root");
  deleteNode();
  assert.equal(page.toasts.at(-1), "已删除 2 个主题");
  assert.equal(outlineOf(state.data, state), "*中心主题\n  分支主题 4\n  分支主题 3");
});

test("an arrow into a collapsed part opens it in one commit and keeps the selection", () => {
  state.data.nodes.root.collapsedSides = { left: true, right: false };
  navigateNodes("ArrowLeft");
  assert.deepEqual([state.selectedId, state.history.length], ["root", 1]);
  assert.equal(state.data.nodes.root.collapsedSides.left, false);
  navigateNodes("ArrowLeft");
  assert.equal(state.selectedId, "branch4");
  assert.equal(navigateNodes("ArrowUp"), false);
  navigateNodes("ArrowDown");
  assert.equal(state.selectedId, "branch3");
});
