// The native document text and the measures taken of it before saving or snapshotting.
import { MAX_HISTORY_ENTRY_CHARS, MAX_PROJECT_FILE_BYTES } from "./constants.js";

// JSON has no form for Infinity or NaN but null, which would read back as a different value;
// such a member is left out as absent instead (a list element can only become null).
function omitNonFinite(_key, value) {
  return typeof value === "number" && !Number.isFinite(value) ? undefined : value;
}

// Two-space indentation, members in their record order, no final line break. JSON.stringify
// already escapes only the quotation mark, the backslash and control characters, writes
// other characters as themselves and numbers in their shortest round-trip form.
export const serializeProject = (project) => JSON.stringify(project, omitNonFinite, 2);

// Undo entries: the same writer without white space.
export const serializeSnapshot = (map) => JSON.stringify(map);

// UTF-8 size without building the bytes; a lone surrogate counts as the 3 bytes of U+FFFD
// that an encoder writes for it.
export function utf8ByteLength(text) {
  let bytes = 0;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length) {
      const next = text.charCodeAt(index + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        index += 1;
      } else {
        bytes += 3;
      }
    } else bytes += 3;
  }
  return bytes;
}

export const PROJECT_TOO_LARGE_MESSAGE = "导图内容超过 128 MB，无法安全保存。请删除部分大图片后重试";

export function ensureProjectContentSize(text, limit = MAX_PROJECT_FILE_BYTES) {
  // No UTF-16 unit takes more than three bytes, so shorter text needs no count.
  if (text.length * 3 <= limit) return;
  if (utf8ByteLength(text) > limit) throw new Error(PROJECT_TOO_LARGE_MESSAGE);
}

const textLength = (value) => (typeof value === "string" ? value.length : value == null ? 0 : String(value).length);

// A cheap estimate of a map's snapshot size that stops counting past the undo limit.
export function estimatedMapChars(map) {
  let total = 1024;
  for (const node of Object.values(map.nodes)) {
    total += 768 + textLength(node.label) + textLength(node.note) + textLength(node.link);
    if (node.image) total += textLength(node.image.src);
    if (total > MAX_HISTORY_ENTRY_CHARS) return total;
  }
  for (const summary of Array.isArray(map.summaries) ? map.summaries : []) total += 256 + textLength(summary.label);
  return total;
}
