// What a project costs on disk before it is written: the UTF-8 size of the two-space form
// the save writes (serializeProject), counted without building it, so that a document too
// large to save is known as it opens. Walks with an explicit stack: nesting depth of
// members this editor does not know is the file's business, not the call stack's.
import { MAX_PROJECT_FILE_BYTES } from "./constants.js";

// Bytes of a string as JSON.stringify writes it: quotes, the short escapes, \u00XX for other
// control characters and \uXXXX for a lone surrogate; everything else as its UTF-8 bytes.
const PLAIN_ASCII = /^[\x20\x21\x23-\x5b\x5d-\x7e]*$/;

export function jsonStringBytes(text) {
  // Pictures are long runs of plain ASCII: one native scan instead of a loop.
  if (text.length > 256 && PLAIN_ASCII.test(text)) return text.length + 2;
  let bytes = 2;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit >= 0x20 && unit < 0x80) bytes += unit === 0x22 || unit === 0x5c ? 2 : 1;
    else if (unit < 0x20) bytes += unit === 8 || unit === 9 || unit === 10 || unit === 12 || unit === 13 ? 2 : 6;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = index + 1 < text.length ? text.charCodeAt(index + 1) : 0;
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        index += 1;
      } else bytes += 6;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) bytes += 6;
    else bytes += 3;
  }
  return bytes;
}

// The bytes of a value that is not a container; -1 when the writer leaves it out (in a
// list it becomes null).
function leafBytes(value) {
  switch (typeof value) {
    case "string":
      return jsonStringBytes(value);
    case "number":
      return Number.isFinite(value) ? String(value).length : -1;
    case "boolean":
      return value ? 4 : 5;
    case "bigint":
      return String(value).length;
    case "object":
      return value === null ? 4 : -2;
    default:
      return -1;
  }
}

/**
 * The UTF-8 size of serializeProject(value); stops counting once past `limit` and answers
 * what it has counted so far, which is then more than the limit.
 */
export function writtenSize(value, limit = Infinity) {
  let total = 0;
  // A frame: the container, its keys (null for a list), the next index, the depth, and how
  // many members it has written.
  const stack = [];
  const enter = (container, depth) => {
    stack.push({ container, keys: Array.isArray(container) ? null : Object.keys(container), index: 0, depth, written: 0 });
  };
  const start = leafBytes(value);
  if (start !== -2) return Math.max(start, 0);
  enter(value, 0);
  while (stack.length) {
    if (total > limit) return total;
    const frame = stack[stack.length - 1];
    const length = frame.keys ? frame.keys.length : frame.container.length;
    if (frame.index >= length) {
      stack.pop();
      // "{}" or "[]" when empty; else the opener, a line break, the closing line.
      total += frame.written === 0 ? 2 : 4 + 2 * frame.depth;
      continue;
    }
    const index = frame.index;
    frame.index += 1;
    const member = frame.keys ? frame.container[frame.keys[index]] : frame.container[index];
    let bytes = leafBytes(member);
    if (bytes === -1) {
      if (frame.keys) continue;
      bytes = 4;
    }
    // The separator of the previous member, the indentation, and for a record the key.
    total += (frame.written > 0 ? 2 : 0) + 2 * (frame.depth + 1);
    if (frame.keys) total += jsonStringBytes(frame.keys[index]) + 2;
    frame.written += 1;
    if (bytes === -2) enter(member, frame.depth + 1);
    else total += bytes;
  }
  return total;
}

// The pictures' share of a project: the characters of every topic picture's data.
export function pictureBytes(project) {
  let bytes = 0;
  for (const canvas of Array.isArray(project?.canvases) ? project.canvases : []) {
    const nodes = canvas?.map?.nodes;
    if (!nodes || typeof nodes !== "object") continue;
    for (const node of Object.values(nodes)) {
      const src = node && node.image && node.image.src;
      if (typeof src === "string") bytes += src.length;
    }
  }
  return bytes;
}

const megabytes = (bytes) => Math.ceil(bytes / (1024 * 1024));

export const PICTURES_TOO_LARGE_MESSAGE = "导图内容超过 128 MB，无法安全保存。请删除部分大图片后重试";
export const CONTENT_TOO_LARGE_MESSAGE = "导图内容超过 128 MB，无法安全保存。请删除部分主题或画布后重试";

// Pictures are named as the cause only when they are most of the size.
export function tooLargeToSaveMessage(project, size) {
  return pictureBytes(project) * 2 >= size ? PICTURES_TOO_LARGE_MESSAGE : CONTENT_TOO_LARGE_MESSAGE;
}

// Said as a document opens whose written form would pass the limit; `size` counted to at
// least four times the limit.
export function tooLargeToOpenMessage(project, size) {
  const cause = pictureBytes(project) * 2 >= size ? "请删除部分大图片后再保存" : "请删除部分主题或画布后再保存";
  const amount = size > MAX_PROJECT_FILE_BYTES * 4 ? "远超过 128 MB" : `约 ${megabytes(size)} MB，超过 128 MB`;
  return `这个导图保存后${amount}，当前无法保存。${cause}`;
}
