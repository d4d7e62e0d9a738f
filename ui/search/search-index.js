// The search as the panel runs it: the same hits as `projectSearchMatches`, found through
// one lower-cased text per map instead of four substring tests per topic. Pure: no page
// access. An index is built lazily per map and rebuilt when the map's version (given by the
// caller) differs from the one it was built at; every candidate is checked against the
// topic's texts as they are now, so a stale index can never list a wrong hit.
import { hasOwn } from "../model/read.js";
import { SEARCH_HIT_LIMIT, SUMMARY_DETAIL, UNNAMED_TOPIC, markerText, normalizeSearchQuery } from "./matches.js";

// Fields and topics are joined with a line break: the search field cannot hold one (an
// input's value loses its line breaks), and a line break is neither cased nor
// case-ignorable, so lower-casing a topic's joined fields gives the same text as joining
// its lower-cased fields (the final-sigma rule looks across letters and marks only).
const SEPARATOR = "\n";

const textOf = (value) => (typeof value === "string" ? value : "");
const lowerCase = (text) => (text ? text.toLowerCase() : "");
const isRecord = (value) => Boolean(value) && typeof value === "object";

// The map's topics in document order (as `topicOrder` walks them), their joined lower-cased
// texts (four fields per topic, each followed by the separator), and where each topic's
// text starts.
function buildIndex(map, version) {
  const nodes = map.nodes;
  const ids = [];
  const seen = new Set();
  const stack = [];
  const walk = (startId) => {
    stack.push(startId);
    while (stack.length) {
      const id = stack.pop();
      if (seen.has(id) || !hasOwn(nodes, id)) continue;
      seen.add(id);
      ids.push(id);
      const node = nodes[id];
      const children = isRecord(node) ? node.children : null;
      if (!Array.isArray(children)) continue;
      for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
    }
  };
  walk(map.rootId);
  const keys = Object.keys(nodes);
  for (const id of keys) if (!seen.has(id)) walk(id);
  const total = keys.length;
  // Eight pieces per topic, joined and lower-cased once for the whole map: per topic, the
  // calls cost more than the work in WebKitGTK. Lower-casing keeps every offset unless a
  // letter grows (only "İ" does; none shrinks), which the length and the separators at the
  // topic starts show; then each topic's text is lower-cased on its own.
  const pieces = new Array(ids.length * 8);
  const starts = new Int32Array(ids.length + 1);
  let offset = 0;
  for (let i = 0; i < ids.length; i += 1) {
    const node = nodes[ids[i]];
    const record = isRecord(node);
    const label = record ? textOf(node.label) : "";
    const note = record ? textOf(node.note) : "";
    const link = record ? textOf(node.link) : "";
    const markers = record ? markerText(node) : "";
    const k = i * 8;
    pieces[k] = label;
    pieces[k + 1] = SEPARATOR;
    pieces[k + 2] = note;
    pieces[k + 3] = SEPARATOR;
    pieces[k + 4] = link;
    pieces[k + 5] = SEPARATOR;
    pieces[k + 6] = markers;
    pieces[k + 7] = SEPARATOR;
    starts[i] = offset;
    offset += label.length + note.length + link.length + markers.length + 4;
  }
  starts[ids.length] = offset;
  let text = lowerCase(pieces.join(""));
  let aligned = text.length === offset;
  for (let i = 1; aligned && i <= ids.length; i += 1) aligned = text.charCodeAt(starts[i] - 1) === 10;
  if (!aligned) {
    const parts = new Array(ids.length);
    offset = 0;
    for (let i = 0; i < ids.length; i += 1) {
      parts[i] = lowerCase(pieces.slice(i * 8, i * 8 + 8).join(""));
      starts[i] = offset;
      offset += parts[i].length;
    }
    starts[ids.length] = offset;
    text = parts.join("");
  }
  return { version, map, ids, starts, text, total, order: null, summaryTexts: new Map() };
}

// The topic whose text holds offset `at`: the last start at or before it.
function topicAt(starts, at) {
  let low = 0;
  let high = starts.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

// The detail line of a topic that holds `query` now, else null: the texts decide, not the index.
function detailOf(node, query) {
  const note = textOf(node.note);
  if (lowerCase(note).includes(query)) return note;
  const link = textOf(node.link);
  if (lowerCase(link).includes(query)) return link;
  const markers = markerText(node);
  if (lowerCase(markers).includes(query)) return markers;
  const label = textOf(node.label);
  if (lowerCase(label).includes(query)) return label;
  return null;
}

function loweredSummaryLabel(entry, summary) {
  const label = textOf(summary.label);
  let known = entry.summaryTexts.get(summary);
  if (!known || known.label !== label) {
    known = { label, lower: lowerCase(label) };
    entry.summaryTexts.set(summary, known);
  }
  return known.lower;
}

// At most `room` hits of one canvas, in the order of the full search.
function canvasHits(entry, canvas, canvasIndex, query, room) {
  const map = canvas.map;
  const nodes = map.nodes;
  const { text, starts, ids } = entry;
  const topics = [];
  let from = 0;
  while (topics.length < room) {
    const at = text.indexOf(query, from);
    if (at < 0) break;
    const position = topicAt(starts, at);
    from = starts[position + 1];
    const id = ids[position];
    const node = hasOwn(nodes, id) ? nodes[id] : null;
    if (!isRecord(node)) continue;
    const detail = detailOf(node, query);
    if (detail !== null) topics.push({ position, id, label: textOf(node.label) || UNNAMED_TOPIC, detail });
  }
  const base = { canvasId: canvas.id, canvasName: textOf(canvas.name), canvasIndex };
  const summaries = [];
  for (const summary of Array.isArray(map.summaries) ? map.summaries : []) {
    if (!summary || !loweredSummaryLabel(entry, summary).includes(query)) continue;
    if (!entry.order) entry.order = new Map(ids.map((id, position) => [id, position]));
    let first = Infinity;
    for (const id of Array.isArray(summary.nodeIds) ? summary.nodeIds : []) {
      const position = hasOwn(nodes, id) ? entry.order.get(id) : undefined;
      if (position !== undefined && position < first) first = position;
    }
    const searchOrder = 2 * (first === Infinity ? entry.total : first) + 1;
    summaries.push({ ...base, kind: "summary", id: summary.id, label: textOf(summary.label), detail: SUMMARY_DETAIL, searchOrder });
  }
  // Stable: summaries starting at the same topic keep the summary list's order.
  summaries.sort((a, b) => a.searchOrder - b.searchOrder);
  const hits = [];
  let next = 0;
  for (const topic of topics) {
    const searchOrder = 2 * topic.position;
    while (next < summaries.length && summaries[next].searchOrder < searchOrder) hits.push(summaries[next++]);
    hits.push({ ...base, kind: "node", id: topic.id, label: topic.label, detail: topic.detail, searchOrder });
  }
  while (next < summaries.length) hits.push(summaries[next++]);
  return hits;
}

/**
 * An index over the maps of a document. `versionOf(map)` answers the map's current version:
 * a map whose version differs from the one its index was built at is indexed afresh.
 */
export function createSearchIndex({ versionOf }) {
  const entries = new WeakMap(); // map -> index

  const searchable = (map) => isRecord(map) && isRecord(map.nodes);

  function entryFor(map) {
    const version = versionOf(map);
    let entry = entries.get(map);
    if (!entry || entry.version !== version) {
      entry = buildIndex(map, version);
      entries.set(map, entry);
    }
    return entry;
  }

  /** Same arguments and answer as `projectSearchMatches`. */
  function projectSearchMatches(canvases, query, limit = SEARCH_HIT_LIMIT) {
    const needle = normalizeSearchQuery(query);
    if (!needle || !Array.isArray(canvases)) return [];
    const hits = [];
    for (let index = 0; index < canvases.length && hits.length < limit; index += 1) {
      const canvas = canvases[index];
      if (!isRecord(canvas) || !searchable(canvas.map)) continue;
      for (const hit of canvasHits(entryFor(canvas.map), canvas, index, needle, limit - hits.length)) {
        if (hits.length >= limit) break;
        hits.push(hit);
      }
    }
    return hits;
  }

  /** Builds the index of `map` now unless it is current; answers whether it built one. */
  function prepare(map) {
    if (!searchable(map)) return false;
    const current = entries.get(map);
    if (current && current.version === versionOf(map)) return false;
    entryFor(map);
    return true;
  }

  return { projectSearchMatches, prepare };
}
