// The bytes a save writes, built canvas by canvas: each canvas keeps the UTF-8 form it had
// at the last save, and only a canvas that differs from it since is serialised again. The
// joined bytes are exactly serializeProject(project) as UTF-8.
//
// Whether a canvas changed is decided by comparing it, value by value, with the values it
// was serialised from (kept by reference): unchanged strings are the same strings, so the
// comparison costs a walk over the members, not over the text. No edit path has to report
// what it touched, so none can forget to.
import { serializeProject } from "./payload.js";
import { writtenSize } from "./written-size.js";

const OPEN_RECORD = Symbol("{");
const OPEN_LIST = Symbol("[");
const CLOSE = Symbol("}");

const isContainer = (value) => value !== null && typeof value === "object";

// Calls visit(item) for every key, leaf and container bound of `value`, in the writer's
// order; stops and answers false as soon as visit does. Explicit stack: no call depth.
function walk(value, visit) {
  const stack = [value];
  while (stack.length) {
    const item = stack.pop();
    if (item === CLOSE || !isContainer(item)) {
      if (!visit(item)) return false;
      continue;
    }
    const list = Array.isArray(item);
    if (!visit(list ? OPEN_LIST : OPEN_RECORD)) return false;
    stack.push(CLOSE);
    if (list) {
      for (let index = item.length - 1; index >= 0; index -= 1) stack.push(item[index]);
    } else {
      const keys = Object.keys(item);
      for (let index = keys.length - 1; index >= 0; index -= 1) {
        stack.push(item[keys[index]]);
        stack.push(keys[index]);
      }
    }
  }
  return true;
}

function valuesOf(value) {
  const values = [];
  walk(value, (item) => values.push(item) > 0);
  return values;
}

function sameValues(value, values) {
  let at = 0;
  return walk(value, (item) => at < values.length && Object.is(item, values[at++])) && at === values.length;
}

function omitNonFinite(_key, value) {
  return typeof value === "number" && !Number.isFinite(value) ? undefined : value;
}

// A canvas as an element of the project's "canvases" list, two levels deep: written as the
// only element of a list inside a list, it takes that indentation from the writer itself
// (no second pass over the text to indent it), and the two lists' brackets are cut off.
const NESTED_OPEN = "[\n  [\n    ".length;
const NESTED_CLOSE = "\n  ]\n]".length;
const canvasText = (canvas) => {
  const text = JSON.stringify([[canvas]], omitNonFinite, 2);
  return text.slice(NESTED_OPEN, text.length - NESTED_CLOSE);
};

const LIST_OPEN = "[\n    ";
const LIST_SEPARATOR = ",\n    ";
const LIST_CLOSE = "\n  ]";

// The bytes of one save: `parts` joined are the document text as UTF-8. Reads as that text
// where a text is expected (a stand-in for the shell in tests, the old text road).
export class SavedText {
  constructor(parts, size) {
    this.parts = parts;
    this.size = size;
  }

  toString() {
    const joined = new Uint8Array(this.size);
    let at = 0;
    for (const part of this.parts) {
      joined.set(part, at);
      at += part.length;
    }
    return new TextDecoder().decode(joined);
  }
}

export class TooLargeToSave extends Error {
  constructor(size) {
    super("too large to save");
    this.size = size;
  }
}

/**
 * `encode(text)` answers the UTF-8 bytes (a Uint8Array) of a text. `parts(project, limit)`
 * answers a SavedText: byte arrays whose joined bytes are serializeProject(project), and
 * their total; it throws TooLargeToSave (with the size counted so far, then past the
 * limit) before building a form past `limit`.
 */
export function createSavedForm({ encode = (text) => new TextEncoder().encode(text) } = {}) {
  // Canvas record → { values, bytes }. Canvases that leave the document go with it.
  let cache = new WeakMap();
  let separator = null;

  function whole(project, limit) {
    const size = writtenSize(project, limit);
    if (size > limit) throw new TooLargeToSave(size);
    const bytes = encode(serializeProject(project));
    if (bytes.length > limit) throw new TooLargeToSave(bytes.length);
    return new SavedText([bytes], bytes.length);
  }

  function canvasBytes(canvas, before, limit) {
    const kept = cache.get(canvas);
    if (kept && sameValues(canvas, kept.values)) return kept.bytes;
    // The element's form is at least as large as the canvas counted on its own.
    const size = before + writtenSize(canvas, limit - before);
    if (size > limit) throw new TooLargeToSave(size);
    const bytes = encode(canvasText(canvas));
    cache.set(canvas, { values: valuesOf(canvas), bytes });
    return bytes;
  }

  function parts(project, limit = Infinity) {
    const canvases = project && project.canvases;
    const usable =
      isContainer(project) &&
      !Array.isArray(project) &&
      Array.isArray(canvases) &&
      canvases.length > 0 &&
      canvases.every((canvas) => isContainer(canvas) && !Array.isArray(canvas));
    if (!usable) return whole(project, limit);
    // The frame around the list: the project with a stand-in for it, which cannot occur
    // in the other members' text because it is drawn for this call.
    const mark = `kmind-canvases-${Math.random().toString(36).slice(2)}-${Date.now()}`;
    const frame = JSON.stringify(
      project,
      function frameMember(key, value) {
        return this === project && key === "canvases" ? mark : omitNonFinite(key, value);
      },
      2,
    );
    const at = frame.indexOf(`"${mark}"`);
    if (at < 0) return whole(project, limit);
    separator ||= encode(LIST_SEPARATOR);
    const head = encode(frame.slice(0, at) + LIST_OPEN);
    const tail = encode(LIST_CLOSE + frame.slice(at + mark.length + 2));
    const out = [head];
    let size = head.length + tail.length + separator.length * (canvases.length - 1);
    if (size > limit) throw new TooLargeToSave(size);
    for (let index = 0; index < canvases.length; index += 1) {
      if (index > 0) out.push(separator);
      const bytes = canvasBytes(canvases[index], size, limit);
      size += bytes.length;
      if (size > limit) throw new TooLargeToSave(size);
      out.push(bytes);
    }
    out.push(tail);
    return new SavedText(out, size);
  }

  // Another document replaces this one: nothing kept can serve it.
  function forget() {
    cache = new WeakMap();
  }

  return { parts, forget };
}
