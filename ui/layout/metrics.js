// Topic sizes worked out from content alone. Text is measured through an injected
// measurer `measure(font, text) -> width`, so these functions run under Node with a fake.
// One metrics object serves one layout of one drawing pass: widths, line counts and
// estimates are cached on it, which gives the same numbers as measuring afresh.

import { climbDepth, nodeOf } from "./tree-index.js";

export const NODE_FONT_FAMILY = 'Inter, "PingFang SC", "Microsoft YaHei", system-ui, sans-serif';
export const MIN_TOPIC_WIDTH = 30;
export const MIN_BRANCH_WIDTH = 44;
export const MIN_ROOT_WIDTH = 150;
export const MAX_AUTO_TOPIC_WIDTH = 360;
export const MAX_MANUAL_TOPIC_WIDTH = 720;
// The style sheet draws a topic with markers at least this wide; the width metric keeps to
// it so that the layout places children beyond the edge that is actually drawn.
export const MIN_MARKED_TOPIC_WIDTH = 78;
export const MARKER_SLOT = 21;
export const META_SLOT = 18;
export const SEGMENT_GAP = 5;
export const WIDTH_ALLOWANCE = 3;
export const LINE_HEIGHT = 1.3;
export const IMAGE_MAX_WIDTH = 220;
export const IMAGE_MAX_HEIGHT = 140;
export const IMAGE_WIDTH_FLOOR = 48;

const MIN_HEIGHTS = [64, 42, 30];
const HEIGHT_ALLOWANCES = [22, 16, 10];

const level = (map, node) => {
  if (!node) return 2;
  if (node.id === map.rootId) return 0;
  return node.parentId === map.rootId ? 1 : 2;
};

const markerCount = (node) => (Array.isArray(node.markers) ? node.markers.length : 0);
const hasText = (value) => typeof value === "string" && value !== "";
const metaWidth = (node) => (hasText(node.note) ? META_SLOT : 0) + (hasText(node.link) ? META_SLOT : 0);

export function defaultFontSize(map, node) {
  return [28, 18, 14][level(map, node)];
}

export function nodeFontSize(map, node) {
  const own = node && node.fontSize;
  return typeof own === "number" && Number.isFinite(own) && own > 0 ? own : defaultFontSize(map, node);
}

export function nodeFontWeight(map, node) {
  const lv = level(map, node);
  if (lv === 0 || (node && node.bold)) return 700;
  return lv === 1 ? 600 : 400;
}

export function nodeFont(map, node) {
  return fontString(!!(node && node.italic), nodeFontWeight(map, node), nodeFontSize(map, node));
}

// Font strings are few (italic or not, three weights, a handful of sizes) but asked for
// twice per topic; one string per combination also spares the measurer hashing a new one.
const fontStrings = new Map();
function fontString(italic, weight, size) {
  const make = () => `${italic ? "italic " : ""}${weight} ${size}px ${NODE_FONT_FAMILY}`;
  // The key is unique for the three weights and sizes below 4096 px.
  if (!(size < 4096)) return make();
  const key = (italic ? -1 : 1) * (weight * 4096 + size);
  let font = fontStrings.get(key);
  if (font === undefined) {
    font = make();
    if (fontStrings.size < 256) fontStrings.set(key, font);
  }
  return font;
}

export function nodeHorizontalPadding(map, node) {
  if (!node) return 12;
  if (node.shape === "pill") return 38;
  return [40, 20, 12][level(map, node)];
}

export function nodeContentHorizontalInset(map, node) {
  let segments = 1;
  if (node && markerCount(node) > 0) segments += 1;
  if (node && (hasText(node.note) || hasText(node.link))) segments += 1;
  return nodeHorizontalPadding(map, node) + SEGMENT_GAP * (segments - 1);
}

export function minimumNodeWidth(map, node) {
  const base = [MIN_ROOT_WIDTH, MIN_BRANCH_WIDTH, MIN_TOPIC_WIDTH][level(map, node)];
  return node && markerCount(node) > 0 ? Math.max(base, MIN_MARKED_TOPIC_WIDTH) : base;
}

export function nodeImageDisplaySize(map, node, nodeWidth) {
  if (!node || !node.image) return { width: 0, height: 0 };
  const naturalWidth = Math.max(1, Number(node.image.width) || 1);
  const naturalHeight = Math.max(1, Number(node.image.height) || 1);
  const w = typeof nodeWidth === "number" && !Number.isNaN(nodeWidth) && nodeWidth !== 0 ? nodeWidth : IMAGE_MAX_WIDTH;
  const maxWidth = Math.max(24, Math.min(IMAGE_MAX_WIDTH, w - nodeHorizontalPadding(map, node)));
  const scale = Math.min(1, maxWidth / naturalWidth, IMAGE_MAX_HEIGHT / naturalHeight);
  return {
    width: Math.max(1, Math.round(naturalWidth * scale)),
    height: Math.max(1, Math.round(naturalHeight * scale)),
  };
}

/**
 * The metrics of one map for one layout. `measuredHeights` (a Map, id -> px) is read live,
 * so the second layout of a pass sees the heights filled after the first.
 */
export function createMetrics(map, { measure, measuredHeights = new Map(), depthOf, index } = {}) {
  // Per-pass values live on the tree index's entries when there is one (no lookups of
  // their own); other ids get a slot here.
  const slots = new Map();
  const slot = (id) => {
    const entry = index && index.info.get(id);
    if (entry) return entry;
    let s = slots.get(id);
    if (!s) slots.set(id, (s = {}));
    return s;
  };
  const depth = depthOf || (index ? index.depth : (id) => climbDepth(map, id));

  function textWidth(font, value) {
    if (!value.includes("\n")) return measure(font, value === "" ? " " : value);
    let widest = 0;
    for (const line of value.split("\n")) {
      const w = measure(font, line === "" ? " " : line);
      if (w > widest) widest = w;
    }
    return widest;
  }

  function estimatedNodeWidth(id, value) {
    const useCache = value === undefined;
    const cache = useCache ? slot(id) : null;
    if (cache && cache.w !== undefined) return cache.w;
    const node = nodeOf(map, id);
    let result;
    if (!node) {
      result = MIN_TOPIC_WIDTH;
    } else {
      const minimum = minimumNodeWidth(map, node);
      const manual = node.width;
      if (typeof manual === "number" && Number.isFinite(manual) && manual > 0) {
        result = Math.min(MAX_MANUAL_TOPIC_WIDTH, Math.max(minimum, Math.round(manual)));
      } else {
        const text = value === undefined ? String(node.label ?? "") : String(value);
        const padding = nodeContentHorizontalInset(map, node);
        const imageWidth = node.image
          ? Math.min(IMAGE_MAX_WIDTH, Math.max(IMAGE_WIDTH_FLOOR, Number(node.image.width) || 1)) + padding
          : 0;
        const content = Math.ceil(
          textWidth(nodeFont(map, node), text) + MARKER_SLOT * markerCount(node) + metaWidth(node) + padding + WIDTH_ALLOWANCE,
        );
        result = Math.min(MAX_AUTO_TOPIC_WIDTH, Math.max(minimum, imageWidth, content));
      }
    }
    if (cache) cache.w = result;
    return result;
  }

  function nodeTextLineCount(node, width, value) {
    if (!node) return 1;
    const cache = width === undefined && value === undefined ? slot(node.id) : null;
    if (cache && cache.lc !== undefined) return cache.lc;
    const w = width === undefined ? estimatedNodeWidth(node.id) : width;
    const text = value === undefined ? String(node.label ?? "") : String(value);
    const contentWidth = Math.max(
      16,
      w - MARKER_SLOT * markerCount(node) - metaWidth(node) - nodeContentHorizontalInset(map, node),
    );
    const font = nodeFont(map, node);
    let lines = 0;
    const paragraphs = text === "" ? [" "] : text.includes("\n") ? text.split("\n") : [text];
    for (const paragraph of paragraphs) {
      if (paragraph === "") {
        lines += 1;
        continue;
      }
      // Advances are never negative, so no prefix of a paragraph that fits is wider than
      // the room: one measurement (usually already cached by the width) settles it.
      if (measure(font, paragraph) <= contentWidth) {
        lines += 1;
        continue;
      }
      let current = "";
      for (const ch of paragraph) {
        const candidate = current + ch;
        if (current !== "" && measure(font, candidate) > contentWidth) {
          lines += 1;
          current = ch;
        } else {
          current = candidate;
        }
      }
      if (current !== "") lines += 1;
    }
    const result = Math.max(1, lines);
    if (cache) cache.lc = result;
    return result;
  }

  function minimumHeight(id) {
    return MIN_HEIGHTS[Math.min(2, depth(id))];
  }

  function defaultNodeHeight(id) {
    const node = nodeOf(map, id);
    if (!node) return MIN_HEIGHTS[0];
    const minimum = minimumHeight(id);
    const measured = measuredHeights.get(id);
    if (typeof measured === "number" && Number.isFinite(measured) && measured > 0) return Math.max(minimum, measured);
    const cache = slot(id);
    if (cache.est !== undefined) return cache.est;
    const d = Math.min(2, depth(id));
    const lineCount = nodeTextLineCount(node);
    const withText = String(node.label ?? "").trim() !== "";
    const textHeight = withText ? Math.ceil(lineCount * nodeFontSize(map, node) * LINE_HEIGHT + HEIGHT_ALLOWANCES[d]) : 0;
    let imageBlock = 0;
    if (node.image) {
      imageBlock = nodeImageDisplaySize(map, node, estimatedNodeWidth(id)).height + (withText ? 10 : 8);
    }
    const result = Math.max(minimum, textHeight + imageBlock);
    cache.est = result;
    return result;
  }

  function resolvedNodeTextAlign(node, lineCount) {
    const own = node && node.textAlign;
    if (own === "left" || own === "center" || own === "right") return own;
    const count = lineCount === undefined ? nodeTextLineCount(node) : lineCount;
    return count > 1 ? "left" : "center";
  }

  // Values known from an earlier pass for a topic whose inputs did not change.
  function seed(id, width, lineCount) {
    const cache = slot(id);
    cache.w = width;
    cache.lc = lineCount;
  }

  // The same answers for an entry of the tree index, without looking it up.
  function widthOf(entry) {
    return entry.w !== undefined ? entry.w : estimatedNodeWidth(entry.id);
  }
  function heightOf(entry) {
    const measured = entry.mh !== undefined ? entry.mh : measuredHeights.get(entry.id);
    if (typeof measured === "number" && measured > 0 && Number.isFinite(measured)) {
      return Math.max(MIN_HEIGHTS[Math.min(2, entry.depth)], measured);
    }
    return defaultNodeHeight(entry.id);
  }

  return {
    map,
    measuredHeights,
    seed,
    widthOf,
    heightOf,
    estimatedNodeWidth,
    nodeTextLineCount,
    defaultNodeHeight,
    minimumHeight,
    resolvedNodeTextAlign,
    nodeImageDisplaySize: (node, nodeWidth) => nodeImageDisplaySize(map, node, nodeWidth),
    defaultFontSize: (node) => defaultFontSize(map, node),
    nodeFontSize: (node) => nodeFontSize(map, node),
    nodeFontWeight: (node) => nodeFontWeight(map, node),
    nodeFont: (node) => nodeFont(map, node),
    nodeHorizontalPadding: (node) => nodeHorizontalPadding(map, node),
    nodeContentHorizontalInset: (node) => nodeContentHorizontalInset(map, node),
  };
}
