// Finding text in every canvas of a document: topic labels, notes, links and marker labels,
// and summary labels. Pure: no page access. Each keystroke searches everything afresh;
// only the lower-cased form of each topic's texts is remembered (per topic record, checked
// against the texts on every search), so a keystroke costs a substring test per field.
import { hasOwn } from "../model/read.js";
import { branchSide, nodeOf, setNodeCollapsed } from "../model/tree.js";

export const SEARCH_HIT_LIMIT = 500;
export const UNNAMED_TOPIC = "未命名主题";
export const SUMMARY_DETAIL = "概要";

const textOf = (value) => (typeof value === "string" ? value : "");

/** The query as searched: trimmed (every Unicode space and line break), lower-cased. */
export function normalizeSearchQuery(text) {
  return lowerCase(textOf(text).trim());
}

// The zh-CN case mapping is the default Unicode one (only Turkish, Azeri and Lithuanian
// differ), and the locale-free call is many times faster.
const lowerCase = (text) => (text ? text.toLowerCase() : "");

/** A topic's markers as one text: each marker's label, else its symbol, joined by spaces. */
export function markerText(node) {
  const markers = node.markers;
  if (!Array.isArray(markers) || markers.length === 0) return "";
  return markers.map((marker) => (marker && (textOf(marker.label) || textOf(marker.symbol))) || "").join(" ");
}

/**
 * The document order of one map's topics: id -> position. Pre-order from the central topic
 * through every `children` list (collapse ignored, free topics where they stand), then each
 * topic not reached yet, in the topic table's order, with its own unvisited subtree. With
 * `wanted` (a set of ids), the walk stops once all of them have their position.
 */
export function topicOrder(map, wanted = null) {
  const order = new Map();
  const nodes = map.nodes;
  let missing = wanted ? wanted.size : Infinity;
  const stack = [];
  const walk = (startId) => {
    stack.push(startId);
    while (stack.length && missing > 0) {
      const id = stack.pop();
      if (order.has(id) || !hasOwn(nodes, id)) continue;
      order.set(id, order.size);
      if (wanted && wanted.has(id)) missing -= 1;
      const children = nodes[id].children;
      if (!Array.isArray(children)) continue;
      for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
    }
    stack.length = 0;
  };
  walk(map.rootId);
  for (const id in nodes) {
    if (missing <= 0) break;
    if (hasOwn(nodes, id) && !order.has(id)) walk(id);
  }
  return order;
}

// Each topic record remembers the lower-cased forms of its texts under a symbol (never
// written to a file or copied by structured clone), checked against the texts on every
// search, so a keystroke costs a few comparisons and substring tests per topic.
const LOWERED = Symbol("search texts");

function fieldsOf(node) {
  const label = textOf(node.label);
  const note = textOf(node.note);
  const link = textOf(node.link);
  const markers = markerText(node);
  let entry = node[LOWERED];
  if (!entry || entry.label !== label || entry.note !== note || entry.link !== link || entry.markers !== markers) {
    entry = { label, note, link, markers, l: lowerCase(label), n: lowerCase(note), k: lowerCase(link), m: lowerCase(markers) };
    Object.defineProperty(node, LOWERED, { value: entry, writable: true, configurable: true, enumerable: false });
  }
  return entry;
}

function canvasHits(canvas, canvasIndex, query) {
  const map = canvas.map;
  const nodes = map && map.nodes;
  if (!nodes || typeof nodes !== "object") return [];
  const found = [];
  let total = 0;
  for (const id in nodes) {
    if (!hasOwn(nodes, id)) continue;
    total += 1;
    const node = nodes[id];
    if (!node || typeof node !== "object") continue;
    const f = fieldsOf(node);
    let detail = null;
    if (f.n.includes(query)) detail = f.note;
    else if (f.k.includes(query)) detail = f.link;
    else if (f.m.includes(query)) detail = f.markers;
    else if (f.l.includes(query)) detail = f.label;
    if (detail === null) continue;
    found.push({ id, label: f.label || UNNAMED_TOPIC, detail });
  }
  const summaries = Array.isArray(map.summaries) ? map.summaries : [];
  const summaryHits = summaries.filter(
    (summary) => summary && lowerCase(textOf(summary.label)).includes(query),
  );
  if (found.length === 0 && summaryHits.length === 0) return [];

  // Only the positions of the hits and of the summaries' topics are needed.
  const wanted = new Set(found.map((hit) => hit.id));
  for (const summary of summaryHits) for (const id of Array.isArray(summary.nodeIds) ? summary.nodeIds : []) if (hasOwn(nodes, id)) wanted.add(id);
  const order = topicOrder(map, wanted);
  const base = { canvasId: canvas.id, canvasName: textOf(canvas.name), canvasIndex };
  const hits = found.map((hit) => ({
    ...base, kind: "node", id: hit.id, label: hit.label, detail: hit.detail, searchOrder: 2 * order.get(hit.id),
  }));
  for (const summary of summaryHits) {
    let first = Infinity;
    for (const id of Array.isArray(summary.nodeIds) ? summary.nodeIds : []) {
      const position = order.get(id);
      if (position !== undefined && position < first) first = position;
    }
    // Every topic of the table has a position: "after all topics" is their number.
    const searchOrder = 2 * (first === Infinity ? total : first) + 1;
    hits.push({ ...base, kind: "summary", id: summary.id, label: textOf(summary.label), detail: SUMMARY_DETAIL, searchOrder });
  }
  // Stable: summaries starting at the same topic keep the summary list's order.
  return hits.sort((a, b) => a.searchOrder - b.searchOrder);
}

/**
 * The hits of `query` in `canvases` (each {id, name, map}), in document order, at most
 * `limit`; empty for an empty query. Canvases come in list order, so the search stops at
 * the first canvas that fills the list.
 */
export function projectSearchMatches(canvases, query, limit = SEARCH_HIT_LIMIT) {
  const needle = normalizeSearchQuery(query);
  if (!needle || !Array.isArray(canvases)) return [];
  const hits = [];
  for (let index = 0; index < canvases.length && hits.length < limit; index += 1) {
    const canvas = canvases[index];
    if (!canvas || typeof canvas !== "object") continue;
    for (const hit of canvasHits(canvas, index, needle)) {
      if (hits.length >= limit) break;
      hits.push(hit);
    }
  }
  return hits;
}

/** Fills the remembered lower-cased texts of one map, so a later keystroke finds them. */
export function primeSearchTexts(map) {
  const nodes = map && map.nodes;
  if (!nodes || typeof nodes !== "object") return;
  for (const id in nodes) if (hasOwn(nodes, id) && nodes[id] && typeof nodes[id] === "object") fieldsOf(nodes[id]);
}

/**
 * Expands every collapsed topic above `id` (and, at the central topic, the side of the
 * topic's branch), so the topic is drawn. A view change: no undo entry, not marked changed.
 */
/** Whether revealing topic `id` would expand anything (an ancestor or a side of the central topic). */
export function revealExpands(map, id) {
  const node = nodeOf(map, id);
  if (!node) return false;
  let parent = nodeOf(map, node.parentId);
  const seen = new Set([id]);
  while (parent && !seen.has(parent.id)) {
    seen.add(parent.id);
    if (parent.collapsed) return true;
    if (parent.id === map.rootId) return Boolean(parent.collapsedSides && (parent.collapsedSides.left || parent.collapsedSides.right));
    parent = nodeOf(map, parent.parentId);
  }
  return false;
}

export function revealTopic(map, id) {
  const node = nodeOf(map, id);
  if (!node) return false;
  const side = branchSide(map, id);
  let parent = nodeOf(map, node.parentId);
  const seen = new Set([id]);
  while (parent && !seen.has(parent.id)) {
    seen.add(parent.id);
    setNodeCollapsed(map, parent, false);
    if (parent.id === map.rootId) {
      if (!parent.collapsedSides) parent.collapsedSides = { left: false, right: false };
      if (side === "left" || side === "right") parent.collapsedSides[side] = false;
      break;
    }
    parent = nodeOf(map, parent.parentId);
  }
  return true;
}
