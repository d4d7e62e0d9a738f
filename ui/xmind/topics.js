// The intermediate records shared by the JSON and XML readers of XMind content.

import { MAX_PROJECT_DEPTH, MAX_PROJECT_NODES } from "../model/constants.js";

/**
 * Counts the topics read from the whole workbook. Reading stops just past the limits, so a
 * hostile source is never read whole, and the conversion still meets the topic that breaks
 * a limit and refuses the workbook with its message.
 */
export function createTopicBudget() {
  let topics = 0;
  return {
    count() {
      topics += 1;
    },
    exhausted() {
      return topics > MAX_PROJECT_NODES;
    },
    mayDescend(depth) {
      return depth <= MAX_PROJECT_DEPTH && topics <= MAX_PROJECT_NODES;
    },
  };
}

function scalarText(value) {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

/** A string trimmed; else the value's `text`, failing that its `content`, as trimmed text. */
export function topicText(value) {
  if (typeof value === "string") return value.trim();
  if (value === null || typeof value !== "object") return "";
  const inner = value.text ?? value.content;
  return scalarText(inner).trim();
}

// Missing, zero and not-a-number sizes take the default.
function sizeOr(value, fallback) {
  return Number(value) || fallback;
}

/** An image reference {src, width, height, name} from a string or an object, or null. */
export function normalizeXMindImageReference(value) {
  let src = "";
  let own = null;
  if (typeof value === "string") {
    src = value.trim();
  } else if (value !== null && typeof value === "object") {
    own = value;
    src = scalarText(value.src ?? value.href ?? value.path).trim();
  }
  if (!src) return null;
  const ownName = own ? scalarText(own.name).trim() : "";
  const lastSegment = src.split(/[/\\]/).pop();
  return {
    src,
    width: sizeOr(own?.width, 220),
    height: sizeOr(own?.height, 140),
    name: ownName || lastSegment || "图片",
  };
}
