// The clipboard's commands on the editor state: what a copy writes, and pasting rows, a
// structured payload or a plain-text outline as one commit each. No page access: the
// clipboard events are read in ../canvas/clipboard-events.js.
import { commit, showToast, state } from "../editor/state.js";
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
