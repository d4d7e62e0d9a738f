// Input that arrives while a topic editor is on its way (it opens on a later animation
// frame, later still on a big map): the keys are held, in order, and handed to that editor
// once it opens. This file holds what a held key does to the editor's text; the holding and
// the replay live with the editor (../canvas/inline-editor.js).
import { keyName } from "../engine.js";
import { isPrintableKey } from "./keymap.js";

/** A key event as a plain record that can be held and replayed; the key already named. */
export function keyRecord(event) {
  return {
    key: keyName(event),
    code: typeof event.code === "string" ? event.code : "",
    keyCode: typeof event.keyCode === "number" ? event.keyCode : 0,
    shiftKey: Boolean(event.shiftKey),
    ctrlKey: Boolean(event.ctrlKey),
    altKey: Boolean(event.altKey),
    metaKey: Boolean(event.metaKey),
    isComposing: false,
  };
}

/** A held record as the key handlers take it: a key event whose default is already prevented. */
export function replayedEvent(record, target = null) {
  return { ...record, target, preventDefault() {}, stopPropagation() {} };
}

/**
 * What a held entry does in the editor, as a text area would have done it: `{insert}` for a
 * character, a space, Shift+Enter or composed text (`{text}` entries); `{erase}` -1 for
 * Backspace and 1 for Delete; otherwise `{key}`, for the editor's own key rules (Enter,
 * Escape, Tab, Alt+Enter, Ctrl+C). Keys a text area would only move the caret with are
 * answered as `{key}` too and change nothing.
 */
export function heldInput(entry) {
  if (typeof entry.text === "string") return { insert: entry.text };
  const plain = !entry.ctrlKey && !entry.metaKey && !entry.altKey;
  if (isPrintableKey(entry) || (plain && entry.key === " ")) return { insert: entry.key };
  if (plain && entry.shiftKey && entry.key === "Enter") return { insert: "\n" };
  if (plain && entry.key === "Backspace") return { erase: -1 };
  if (plain && entry.key === "Delete") return { erase: 1 };
  return { key: entry };
}

const isLow = (code) => code >= 0xdc00 && code <= 0xdfff;
const isHigh = (code) => code >= 0xd800 && code <= 0xdbff;

/**
 * The range one erase removes from a text with the selection [start, end]: the selection
 * when it is not empty, else the character before (-1) or after (1) the caret, a surrogate
 * pair as one character.
 */
export function eraseRange(value, start, end, direction) {
  if (start !== end) return [Math.min(start, end), Math.max(start, end)];
  if (direction < 0) {
    if (start === 0) return [0, 0];
    const back = start >= 2 && isLow(value.charCodeAt(start - 1)) && isHigh(value.charCodeAt(start - 2)) ? 2 : 1;
    return [start - back, start];
  }
  if (start >= value.length) return [start, start];
  const ahead = isHigh(value.charCodeAt(start)) && isLow(value.charCodeAt(start + 1)) ? 2 : 1;
  return [start, start + ahead];
}
