// The summary commands: adding over the selected topics, child and sibling summaries,
// deleting, label moves by key, re-attaching, and widths. Each edit is one commit and each
// refusal one message. The page's parts (the label editor, the selection marks) arrive in
// `summaryHooks`.
import { commit, render, showToast, state } from "./state.js";
import { branchSide, uid } from "../model/tree.js";
import { connectionColor } from "../model/palettes.js";
import { clampSummaryWidth } from "../layout/summary-geometry.js";
import { selectedNodesOf } from "./selection-model.js";
import { frameOf } from "./commands.js";
import {
  addRelativeSummary,
  addSummaryOver,
  CHILD_SUMMARY_MESSAGE,
  NO_SUMMARY_MESSAGE,
  offsetSummaries,
  reattachSummary,
  removeSummaries,
  setSummaryWidths,
  SIBLING_SUMMARY_MESSAGE,
  SUMMARY_ADDED_MESSAGE,
  SUMMARY_EXISTS_MESSAGE,
  summariesDeletedMessage,
  summaryDeletionSet,
  summaryDeletionTargets,
  summaryOverTopics,
  summarySelectionError,
  summaryTargetOrder,
} from "./summary-edits.js";

export const summaryHooks = {
  startSummaryEdit: null,
  nextFrame: frameOf,
};

const newSummaryId = (map) => `summary-${uid(map)}`;
// The new summary's editor opens on the next frame while the summary is still the selection
// the add left: a click or a key before a late frame selected something else, and that stays.
const editNextFrame = (id) =>
  summaryHooks.nextFrame(() => {
    if (state.selectedSummaryId === id && state.selectedSummaryIds.size === 1) summaryHooks.startSummaryEdit?.(id);
  });

/** A summary over the selected topics (the toolbar's "概要"). */
export function addSummary() {
  const map = state.data;
  const targets = selectedNodesOf(state, map);
  const refusal = summarySelectionError(targets, map.rootId, (id) => branchSide(map, id));
  if (refusal) {
    showToast(refusal);
    return true;
  }
  const ids = summaryTargetOrder(
    targets.map((node) => node.id),
    state.positions,
  );
  const existing = summaryOverTopics(map, ids);
  if (existing) {
    summaryHooks.startSummaryEdit?.(existing.id);
    showToast(SUMMARY_EXISTS_MESSAGE);
    return true;
  }
  let id = null;
  commit((m, selection) => {
    id = addSummaryOver(m, selection, ids, connectionColor(m), newSummaryId(m));
  });
  showToast(SUMMARY_ADDED_MESSAGE);
  editNextFrame(id);
  return true;
}

/** A child (false) or sibling (true) of the primary summary. */
export function addSummaryRelative(asSibling = false) {
  const map = state.data;
  if (!(Array.isArray(map.summaries) && map.summaries.some((s) => s.id === state.selectedSummaryId))) {
    showToast(NO_SUMMARY_MESSAGE);
    return true;
  }
  let id = null;
  commit((m, selection) => {
    id = addRelativeSummary(m, selection, asSibling, connectionColor(m), newSummaryId(m));
  });
  editNextFrame(id);
  showToast(asSibling ? SIBLING_SUMMARY_MESSAGE : CHILD_SUMMARY_MESSAGE);
  return true;
}

export function deleteSummaries(ids) {
  const removed = summaryDeletionSet(state.data, ids);
  if (removed.size === 0) return false;
  commit((map, selection) => removeSummaries(map, selection, removed));
  showToast(summariesDeletedMessage(removed.size));
  return true;
}

export const deleteSelectedSummaries = (fallbackId) => deleteSummaries(summaryDeletionTargets(state, fallbackId));

export function deleteSummary(id, selected) {
  if (selected && state.selectedSummaryIds.has(id)) return deleteSelectedSummaries(id);
  return deleteSummaries([id]);
}

/** An arrow key on a label box: this summary's label moves by 10 px. */
export function moveSummaryByKey(id, key) {
  const step = { ArrowLeft: [-10, 0], ArrowRight: [10, 0], ArrowUp: [0, -10], ArrowDown: [0, 10] }[key];
  if (!step) return false;
  commit((map) => offsetSummaries(map, [id], step[0], step[1]));
  return true;
}

/**
 * The end of a label drag that moved: one summary onto a topic is re-attached there, else
 * the labels keep their offsets plus the movement. A drag back to its starting point off
 * every topic changes nothing and is not an edit.
 */
export function finishSummaryDrag(ids, moveX, moveY, dropTopicId) {
  const map = state.data;
  if (ids.length === 1 && dropTopicId && Object.prototype.hasOwnProperty.call(map.nodes, dropTopicId)) {
    commit((m) => reattachSummary(m, ids[0], dropTopicId));
    return true;
  }
  if (moveX === 0 && moveY === 0) {
    render();
    return false;
  }
  commit((m) => offsetSummaries(m, ids, moveX, moveY));
  return true;
}

/** Sets label widths after a resize; nothing when no width changes. `widths`: [{id, width, start}]. */
export function finishSummaryResize(widths) {
  if (widths.every(({ width, start }) => clampSummaryWidth(width) === start)) {
    render();
    return false;
  }
  commit((map) => setSummaryWidths(map, widths));
  return true;
}

/** ArrowLeft or ArrowRight on a focused width handle; `drawn`: the label's drawn width. */
export function resizeSummaryByKey(id, key, direction, drawn) {
  const change = (key === "ArrowRight" ? 10 : key === "ArrowLeft" ? -10 : 0) * direction;
  if (change === 0) return false;
  const width = clampSummaryWidth(drawn + change);
  if (width === drawn) return true;
  commit((map) => setSummaryWidths(map, [{ id, width }]));
  return true;
}
