// How repair reads members of untrusted documents: what counts as empty, as a number, as text.

export const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

export const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// Absent, null, false, 0 and "" are empty; every list and object is not.
export const isEmpty = (value) => !value;

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

// A number, or NaN when the value spells none. Strings must spell a plain decimal
// ("0x10" is no number); a blank string reads as 0, true as 1, false and null as 0.
export function readNumber(value) {
  if (typeof value === "number") return value;
  if (typeof value === "string") {
    const text = value.trim();
    if (text === "") return 0;
    return DECIMAL.test(text) ? Number(text) : NaN;
  }
  if (value === true) return 1;
  if (value === false || value === null) return 0;
  return NaN;
}

// Infinity (what "1e999" parses to) counts as no number, so it takes the member's default
// instead of reaching the writer, which could only write it as null.
export function readFinite(value) {
  const number = readNumber(value);
  return Number.isFinite(number) ? number : NaN;
}

// The literal text of a scalar; lists and objects give "".
export function textOf(value) {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

// The text of a member, "" for an empty one.
export const memberText = (value) => (isEmpty(value) ? "" : textOf(value));

export const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// Halves round upwards (2.5 gives 3, -2.5 gives -2).
export const nearestInteger = (value) => Math.floor(value + 0.5);

// The first `limit` UTF-16 units, one fewer when the cut would split a surrogate pair:
// half a pair cannot be written as UTF-8 and would come back as U+FFFD.
export function cutChars(text, limit) {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit;
  return text.slice(0, end);
}
