// The clipboard's commands on the editor state: what a copy writes, and pasting rows, a
// structured payload or a plain-text outline as one commit each. No page access: the
// clipboard events are read in ../canvas/clipboard-events.js.
import { commit, renderSelection, showToast, state } from "../editor/state.js";
import { hasOwn } from "../model/read.js";
import { readPlainTextOutline, summaryClipboardFlavours } from "./formats.js";
import {
  buildClipboardPayload,
  clipboardRoots,
  clipboardRows,
  copiedMessage,
  copiedSummariesMessage,
  pastedMessage,
  pasteRefusal,
  pasteRowsInto,
  topicPasteSource,
} from "./topics.js";

/**
 * What a copy writes now: {plain, html, structured (null for summaries), message}, or null
 * when there is nothing to copy. `alignOf(node)`: a topic's resolved text alignment.
 */
export function copyFlavours(alignOf) {
  const map = state.data;
  if (state.selectedSummaryIds.size > 0) {
    const summaries = (Array.isArray(map.summaries) ? map.summaries : []).filter((s) => state.selectedSummaryIds.has(s.id));
    if (summaries.length === 0) return null;
    const { plain, html } = summaryClipboardFlavours(summaries.map((summary) => summary.label));
    return { plain, html, structured: null, message: copiedSummariesMessage(summaries.length) };
  }
  const payload = buildClipboardPayload(map, clipboardRows(map, clipboardRoots(map, state.selectedIds)), alignOf);
  if (!payload) return null;
  return { ...payload, message: copiedMessage(payload.count) };
}

/** The map and selection a paste asked now lands on, kept for an answer that comes later. */
export function pasteTarget() {
  return {
    map: state.data,
    selectedId: state.selectedId,
    selectedIds: new Set(state.selectedIds),
    selectedSummaryId: state.selectedSummaryId,
    selectedSummaryIds: new Set(state.selectedSummaryIds),
  };
}

/**
 * Before a paste whose clipboard answered late: keys and clicks may have moved the selection
 * meanwhile, and it goes back to where the paste was asked while those topics still exist.
 * False when that map is no longer shown: the paste then lands nowhere.
 */
export function returnToPasteTarget(target) {
  if (state.data !== target.map) return false;
  const same = (a, b) => a.size === b.size && [...a].every((id) => b.has(id));
  if (state.selectedId === target.selectedId && same(state.selectedIds, target.selectedIds) &&
    state.selectedSummaryId === target.selectedSummaryId && same(state.selectedSummaryIds, target.selectedSummaryIds)) return true;
  const summaries = new Set((Array.isArray(state.data.summaries) ? state.data.summaries : []).map((summary) => summary?.id));
  const topicsLeft = [...target.selectedIds].every((id) => hasOwn(state.data.nodes, id));
  const summariesLeft = [...target.selectedSummaryIds].every((id) => summaries.has(id));
  if (!topicsLeft || !summariesLeft) return true;
  state.selectedId = target.selectedId;
  state.selectedIds = new Set(target.selectedIds);
  state.selectedSummaryId = target.selectedSummaryId;
  state.selectedSummaryIds = new Set(target.selectedSummaryIds);
  renderSelection();
  return true;
}

/** Pastes rows {depth, node} under the primary topic; false for no rows or a refusal. */
export function pasteClipboardRows(rows) {
  if (!Array.isArray(rows) || rows.length === 0) return false;
  const refusal = pasteRefusal(state.data, state, rows);
  if (refusal) {
    showToast(refusal);
    return false;
  }
  let count = 0;
  commit((map) => {
    count = pasteRowsInto(map, state, rows);
  });
  showToast(pastedMessage(count));
  return true;
}

/** Pastes a plain-text outline, one topic per line; false when nothing was pasted. */
export function pasteClipboardText(text) {
  const rows = readPlainTextOutline(text).map(({ depth, label }) => ({ depth, node: { label } }));
  if (rows.length === 0) return false;
  return pasteClipboardRows(rows);
}

/**
 * Pastes topics from the clipboard's flavours {structured, html, plain}: a valid payload's
 * rows, else the plain-text outline (`topicPasteSource`). Answers whether the paste was
 * taken: rows came out of a payload (pasted, or refused with a message), or the plain text
 * made topics.
 */
export function pasteClipboardFlavours(flavours) {
  const source = topicPasteSource(state.data, flavours);
  if (!source) return false;
  if (!source.rows) return pasteClipboardText(source.text);
  pasteClipboardRows(source.rows);
  return true;
}
