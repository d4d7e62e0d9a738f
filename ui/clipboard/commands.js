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
  readStructuredClipboard,
  TOPIC_LIMIT_MESSAGE,
} from "./topics.js";

export const PAYLOAD_TOO_LARGE_MESSAGE = "剪贴板中的主题数据过大，无法粘贴";
export const PAYLOAD_DAMAGED_MESSAGE = "剪贴板中的主题数据已损坏，无法粘贴";
export const pastedAsTextMessage = (count) => `剪贴板中的主题数据已损坏，已按纯文本粘贴 ${count} 个主题`;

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
 * Pastes a structured payload text. A payload that is there but refused is said so: too
 * many topics or too large pastes nothing; a damaged one falls back to `plainText` and the
 * message says that styles and pictures were not carried. Answers whether the paste was
 * handled (also by a refusal), so the caller does not go on with the plain text.
 */
export function pasteStructuredClipboard(text, plainText = "") {
  const result = readStructuredClipboard(state.data, text);
  if (result.rows) {
    pasteClipboardRows(result.rows);
    return true;
  }
  if (result.error === "rows") showToast(TOPIC_LIMIT_MESSAGE);
  else if (result.error === "size") showToast(PAYLOAD_TOO_LARGE_MESSAGE);
  else {
    const rows = readPlainTextOutline(plainText);
    if (rows.length > 0 && pasteClipboardText(plainText)) showToast(pastedAsTextMessage(rows.length));
    else if (rows.length === 0) showToast(PAYLOAD_DAMAGED_MESSAGE);
  }
  return true;
}
