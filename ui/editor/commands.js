// The editor's topic commands: selection changes, adding, deleting, collapsing, free topics,
// select all and arrow navigation. Each edit of the map is one commit; each refusal is one
// message and changes nothing. They touch no page element: the page's parts arrive in
// `commandHooks` (the text editor, the summary commands, the selection marks).
import { commit, render, renderSelection, showToast, state } from "./state.js";
import { nodeOf, setNodeCollapsed, toggleNodeCollapsed, visibleIds } from "../model/tree.js";
import { navigationStep } from "./navigation.js";
import {
  addFreeTopic,
  addTopic,
  addTopicRefusal,
  applyCollapseActionTo,
  buildDeletionPlan,
  collapseActionMessage,
  collapseTargets,
  deleteTopics,
  deletedMessage,
  freeTopicRefusal,
  NO_SUBTOPICS_MESSAGE,
  NO_TOPIC_MESSAGE,
  NOTHING_TO_COLLAPSE_MESSAGE,
  ROOT_DELETE_MESSAGE,
} from "./topic-edits.js";
import { selectedNodesOf, selectSummaryIn, selectTopicIn } from "./selection-model.js";

export const frameOf = (callback) =>
  typeof globalThis.requestAnimationFrame === "function"
    ? globalThis.requestAnimationFrame(callback)
    : globalThis.setTimeout(callback, 0);

export const commandHooks = {
  startInlineEdit: null,
  updateSelectionVisuals: null,
  updatePanel: null,
  addSummaryRelative: null,
  deleteSelectedSummaries: null,
  // Announces an add's editor, which opens on a later frame (keys pressed until then are
  // its own); answers the start to run on the next frame.
  expectEditor: null,
  nextFrame: frameOf,
};

export const selectedNodes = () => selectedNodesOf(state, state.data);

/** Selects a topic (toggles it when additive) and redraws; false when there is no such topic. */
export function selectNode(id, additive = false) {
  if (!selectTopicIn(state, state.data, id, additive)) return false;
  renderSelection();
  return true;
}

/** Selects a summary without a full redraw. */
export function selectSummary(id, additive = false) {
  if (!selectSummaryIn(state, state.data, id, additive)) return false;
  commandHooks.updateSelectionVisuals?.();
  commandHooks.updatePanel?.();
  return true;
}

function openEditorNextFrame(id) {
  const options = { selectAll: true };
  const start = commandHooks.expectEditor?.(id, options) || (() => commandHooks.startInlineEdit?.(id, options));
  commandHooks.nextFrame(start);
}

/** Adds a child (false) or sibling (true) of the primary topic and opens its editor. */
export function addNode(asSibling = false) {
  if (state.selectedSummaryId !== null && state.selectedSummaryIds.size > 0) {
    commandHooks.addSummaryRelative?.(asSibling);
    return true;
  }
  const refusal = addTopicRefusal(state.data, state, asSibling);
  if (refusal) {
    showToast(refusal);
    return true;
  }
  let id = null;
  commit((map) => {
    id = addTopic(map, state, asSibling);
  });
  openEditorNextFrame(id);
  return true;
}

/** Deletes the selected topics with their subtrees (or the selected summaries). */
export function deleteNode() {
  if (state.selectedSummaryIds.size > 0) {
    commandHooks.deleteSelectedSummaries?.(state.selectedSummaryId);
    return true;
  }
  const plan = buildDeletionPlan(state.data.nodes, state.selectedIds, state.data.rootId);
  if (plan.roots.length === 0) {
    showToast(ROOT_DELETE_MESSAGE);
    return true;
  }
  let count = 0;
  commit((map) => {
    count = deleteTopics(map, state, plan);
  });
  showToast(deletedMessage(count));
  return true;
}

/** The Space key and the toolbar's collapse button (which first needs a primary topic). */
export function togglePrimaryCollapsed({ requirePrimary = false } = {}) {
  const node = nodeOf(state.data, state.selectedId);
  if (!node) {
    if (requirePrimary) showToast(NO_TOPIC_MESSAGE);
    return Boolean(requirePrimary);
  }
  if (node.children.length === 0) {
    showToast(NOTHING_TO_COLLAPSE_MESSAGE);
    return true;
  }
  commit((map) => toggleNodeCollapsed(map, nodeOf(map, node.id)));
  return true;
}

/** The topic menu's actions on a topic list: "branch", "all" or "expand". */
export function applyCollapseAction(nodes, action) {
  const list = (Array.isArray(nodes) ? nodes : [nodes]).filter(Boolean);
  const ids = collapseTargets(list).map((node) => node.id);
  if (ids.length === 0) {
    showToast(NO_SUBTOPICS_MESSAGE);
    return true;
  }
  commit((map) => applyCollapseActionTo(map, ids.map((id) => nodeOf(map, id)), action));
  showToast(collapseActionMessage(action, ids.length));
  return true;
}

/** A free topic at a world point; its editor opens on the next frame. */
export function createFreeTopicAtWorld(point) {
  const refusal = freeTopicRefusal(state.data);
  if (refusal) {
    showToast(refusal);
    return true;
  }
  let id = null;
  commit((map) => {
    id = addFreeTopic(map, state, point);
  });
  openEditorNextFrame(id);
  return true;
}

/** Ctrl+A: every visible topic, the central topic primary. */
export function selectAllTopics() {
  const ids = visibleIds(state.data);
  state.selectedIds = new Set(ids);
  state.selectedId = state.data.rootId;
  state.selectedSummaryId = null;
  state.selectedSummaryIds = new Set();
  renderSelection();
  showToast(`已选择 ${ids.length} 个主题`);
  return true;
}

/** An arrow key from the primary topic; never scrolls the view. */
export function navigateNodes(key) {
  const step = navigationStep(state.data, state.selectedId, key);
  if (!step) return false;
  if (step.type === "select") return selectNode(step.id);
  if (step.type === "expand-side") {
    commit((map) => {
      const root = nodeOf(map, map.rootId);
      if (!root.collapsedSides) root.collapsedSides = { left: false, right: false };
      root.collapsedSides[step.side] = false;
    });
  } else {
    commit((map) => setNodeCollapsed(map, nodeOf(map, step.id), false));
  }
  return true;
}
