// Summary edits as named operations on a map and its selection: the selection test, new
// summaries over topics, child and sibling summaries, deletion with every summary hung
// below, label moves, re-attaching and widths. The refusal checks run before a commit;
// the edits run inside one.
import { hasOwn } from "../model/read.js";
import { pruneEmptySummaries } from "../model/summaries.js";
import { clampSummaryWidth } from "../layout/summary-geometry.js";

export const NO_SUMMARY_TOPIC_MESSAGE = "请先选择需要概括的主题";
export const ROOT_SUMMARY_MESSAGE = "中心主题不能添加概要，请选择分支主题";
export const MIXED_SIDES_MESSAGE = "请选择中心主题同一侧的主题";
export const SUMMARY_EXISTS_MESSAGE = "这些主题已有概要";
export const NO_SUMMARY_MESSAGE = "请先选择一个概要";
export const SUMMARY_ADDED_MESSAGE = "已添加概要，可输入概要内容";
export const CHILD_SUMMARY_MESSAGE = "已添加子概要";
export const SIBLING_SUMMARY_MESSAGE = "已添加同级概要";
export const summariesDeletedMessage = (count) => `已删除 ${count} 个概要`;

const listOf = (map) => (Array.isArray(map.summaries) ? map.summaries : []);
const summaryOf = (map, id) => listOf(map).find((summary) => summary.id === id);
const offsetOf = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** Why the topics cannot be summarised together, or "". `nodes`: topic records. */
export function summarySelectionError(nodes, rootId, sideForId) {
  if (!nodes || nodes.length === 0) return NO_SUMMARY_TOPIC_MESSAGE;
  if (nodes.some((node) => node.id === rootId)) return ROOT_SUMMARY_MESSAGE;
  if (new Set(nodes.map((node) => sideForId(node.id))).size > 1) return MIXED_SIDES_MESSAGE;
  return "";
}

/** Topic ids ordered top to bottom by layout y (missing: 0); equal y keeps the given order. */
export function summaryTargetOrder(ids, positions) {
  const y = (id) => {
    const pos = positions && positions.get(id);
    return pos && Number.isFinite(pos.y) ? pos.y : 0;
  };
  return ids.map((id, i) => ({ id, i, y: y(id) })).sort((a, b) => a.y - b.y || a.i - b.i).map((item) => item.id);
}

/** The first summary over exactly this set of topics, or undefined. */
export function summaryOverTopics(map, ids) {
  const wanted = new Set(ids);
  return listOf(map).find(
    (summary) =>
      Array.isArray(summary.nodeIds) &&
      summary.nodeIds.length === ids.length &&
      summary.nodeIds.every((id) => wanted.has(id)),
  );
}

function selectSummaryAlone(selection, id) {
  selection.selectedSummaryId = id;
  selection.selectedSummaryIds = new Set([id]);
  selection.selectedId = null;
  selection.selectedIds = new Set();
}

function append(map, record) {
  if (!Array.isArray(map.summaries)) map.summaries = [];
  map.summaries.push(record);
}

/** A new top-level summary over `ids` (already ordered); selects it; answers its id. */
export function addSummaryOver(map, selection, ids, color, id) {
  append(map, { id, label: "概要", color, nodeIds: ids.slice() });
  selectSummaryAlone(selection, id);
  return id;
}

/** A child (or sibling) of the primary summary; selects it; answers its id, or null. */
export function addRelativeSummary(map, selection, asSibling, fallbackColor, id) {
  const selected = summaryOf(map, selection.selectedSummaryId);
  if (!selected) return null;
  const record = { id, label: "概要", color: typeof selected.color === "string" && selected.color ? selected.color : fallbackColor };
  const parentId = typeof selected.parentSummaryId === "string" && selected.parentSummaryId !== "" ? selected.parentSummaryId : null;
  if (!asSibling) {
    record.parentSummaryId = selected.id;
    record.nodeIds = [];
  } else if (parentId) {
    record.parentSummaryId = parentId;
    record.nodeIds = [];
  } else {
    record.parentSummaryId = null;
    record.nodeIds = Array.isArray(selected.nodeIds) ? selected.nodeIds.slice() : [];
  }
  append(map, record);
  selectSummaryAlone(selection, id);
  return id;
}

/** The summary and every summary hung below it, at any depth (the set guards against loops). */
export function summaryDescendantIds(map, summaryId, result = new Set()) {
  if (result.has(summaryId)) return result;
  result.add(summaryId);
  for (const summary of listOf(map)) {
    if (summary.parentSummaryId === summaryId) summaryDescendantIds(map, summary.id, result);
  }
  return result;
}

/** What deleting `ids` removes: their summaries and all below them. */
export function summaryDeletionSet(map, ids) {
  const removed = new Set();
  for (const id of ids) if (summaryOf(map, id)) summaryDescendantIds(map, id, removed);
  return removed;
}

/** Removes the set inside a commit and repairs the summary selection. */
export function removeSummaries(map, selection, removed) {
  map.summaries = listOf(map).filter((summary) => !removed.has(summary.id));
  const remaining = [...selection.selectedSummaryIds].filter((id) => !removed.has(id));
  selection.selectedSummaryIds = new Set(remaining);
  if (!selection.selectedSummaryIds.has(selection.selectedSummaryId)) {
    selection.selectedSummaryId = remaining.length ? remaining[remaining.length - 1] : null;
  }
}

/** Which summaries a delete acts on: the selection, or the fallback when it lies outside it. */
export function summaryDeletionTargets(selection, fallbackId) {
  const selected = selection.selectedSummaryIds;
  if (selected.size > 0 && (fallbackId == null || selected.has(fallbackId))) return [...selected];
  return fallbackId == null ? [] : [fallbackId];
}

/** Adds whole world px to the label offsets of the summaries. */
export function offsetSummaries(map, ids, dx, dy) {
  for (const id of ids) {
    const summary = summaryOf(map, id);
    if (!summary) continue;
    summary.offsetX = offsetOf(summary.offsetX) + dx;
    summary.offsetY = offsetOf(summary.offsetY) + dy;
  }
}

/** Hangs one summary's brace over a single topic as a top-level summary. */
export function reattachSummary(map, id, topicId) {
  const summary = summaryOf(map, id);
  if (!summary || !hasOwn(map.nodes, topicId)) return false;
  summary.nodeIds = [topicId];
  summary.parentSummaryId = null;
  summary.offsetX = 0;
  summary.offsetY = 0;
  return true;
}

/** Sets manual widths, each clamped to 58..560: `widths` is [{id, width}]. */
export function setSummaryWidths(map, widths) {
  for (const { id, width } of widths) {
    const summary = summaryOf(map, id);
    if (summary) summary.width = clampSummaryWidth(width);
  }
}

/**
 * What a resize gesture sets: every item changes by the pressed summary's bounded change,
 * each clamped by itself. `items`: [{id, start}] with the pressed one's start width first.
 */
export function resizedSummaryWidths(pressedStart, delta, items) {
  const change = clampSummaryWidth(pressedStart + delta) - pressedStart;
  return { change, widths: items.map(({ id, start }) => ({ id, width: clampSummaryWidth(start + change) })) };
}

/**
 * Topics that moved leave every summary over more than one topic (a summary over one topic
 * follows it); summaries left without topics go with all below them.
 */
export function releaseMovedTopics(map, movedIds) {
  const moved = new Set(movedIds);
  for (const summary of listOf(map)) {
    if (Array.isArray(summary.nodeIds) && summary.nodeIds.length > 1) {
      summary.nodeIds = summary.nodeIds.filter((id) => !moved.has(id));
    }
  }
  pruneEmptySummaries(map);
}
