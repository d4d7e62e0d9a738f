// Topics to and from the clipboard flavours: which topics a copy takes, the snapshot and the
// HTML block of one topic, and how pasted rows become repaired topics under a base topic.
// Every function takes the map it works on; the pasting edit belongs inside a commit.
import {
  DARK_TEXT_COLOR,
  MAX_FONT_SIZE,
  MAX_HISTORY_SNAPSHOT_CHARS,
  MAX_MANUAL_TOPIC_WIDTH,
  MAX_NODE_MARKERS,
  MAX_PROJECT_DEPTH,
  MAX_PROJECT_NODES,
  MIN_FONT_SIZE,
  MIN_TOPIC_WIDTH,
  SHAPES,
  TEXT_ALIGNMENTS,
} from "../model/constants.js";
import { normalizeMarker, normalizeNodeImage } from "../model/normalize.js";
import { DEPTH_LIMIT_MESSAGE, TOPIC_LIMIT_MESSAGE } from "../editor/topic-edits.js";
import { isTopicColor, nodeFillColor, nodeUsesFill, normalizeHexColor, textColor } from "../model/palettes.js";
import { clamp, hasOwn, isEmpty, isRecord, readFinite, textOf } from "../model/read.js";
import { branchSide, fitsDepthLimit, nodeOf, uid } from "../model/tree.js";
import { normalizedExternalUrl } from "../model/links.js";
import { nodeFontSize, nodeFontWeight } from "../layout/metrics.js";
import { LARGE_COPY_HTML_CHARS } from "../engine.js";
import {
  buildIndentedClipboardText,
  buildNestedClipboardHtml,
  clipboardEscape,
  decodeTopicClipboardFromHtml,
  encodeTopicClipboardForHtml,
  readTopicClipboardPayload,
} from "./formats.js";

export { DEPTH_LIMIT_MESSAGE, TOPIC_LIMIT_MESSAGE };
export const copiedMessage = (count) => `已复制 ${count} 个主题`;
export const copiedSummariesMessage = (count) => `已复制 ${count} 个概要`;
export const pastedMessage = (count) => `已粘贴 ${count} 个主题`;
export const UNREAD_TOPICS_MESSAGE = "无法完整读取剪贴板中的主题，未粘贴";

/** The selected topics without a selected ancestor, in selection order; else the central topic. */
export function clipboardRoots(map, selectedIds) {
  const kept = [...selectedIds].filter((id) => nodeOf(map, id));
  const keptSet = new Set(kept);
  const roots = kept.filter((id) => {
    const seen = new Set([id]);
    for (let at = map.nodes[id].parentId; nodeOf(map, at) && !seen.has(at); at = map.nodes[at].parentId) {
      if (keptSet.has(at)) return false;
      seen.add(at);
    }
    return true;
  });
  return roots.length > 0 ? roots : [map.rootId];
}

/** Each root at depth 0, then its whole subtree depth first (collapsed and free topics too). */
export function clipboardRows(map, roots) {
  const rows = [];
  const listed = new Set();
  for (const rootId of roots) {
    const stack = [[rootId, 0]];
    while (stack.length) {
      const [id, depth] = stack.pop();
      const node = nodeOf(map, id);
      if (!node || listed.has(id)) continue;
      listed.add(id);
      rows.push({ topic: node, depth });
      const children = Array.isArray(node.children) ? node.children : [];
      for (let index = children.length - 1; index >= 0; index -= 1) stack.push([children[index], depth + 1]);
    }
  }
  return rows;
}

const SNAPSHOT_FIELDS = [
  "label", "color", "fillColor", "textColor", "borderColor", "fontSize", "width", "note", "link",
  "bold", "italic", "underline", "textAlign", "shape", "markers", "image",
];

/** The sixteen carried fields of a topic, in their order; absent ones left out. */
export function clipboardNodeSnapshot(node, label = node.label) {
  const snapshot = {};
  for (const field of SNAPSHOT_FIELDS) {
    const value = field === "label" ? label : node[field];
    if (value !== undefined && value !== null) snapshot[field] = value;
  }
  return snapshot;
}

// Text that JSON writes as it stands: printable ASCII without the quotation mark and the
// backslash, as a picture's base64 data URL is.
const PLAIN_JSON_TEXT = /^[\x20\x21\x23-\x5b\x5d-\x7e]*$/;

// A picture record's JSON as three pieces with its data put in directly as the middle one
// ("" when the serializer writes it all): the serializer's pass over megabytes of picture
// text costs ten times the copy (../engine.js).
function pictureJsonPieces(image) {
  const src = isRecord(image) ? image.src : undefined;
  if (typeof src !== "string" || Object.keys(image)[0] !== "src" || !PLAIN_JSON_TEXT.test(src)) return [JSON.stringify(image), "", ""];
  return ['{"src":"', src, `"${JSON.stringify({ ...image, src: "" }).slice('{"src":""'.length)}`];
}

/**
 * The private flavour's text in pieces, each picture's data a piece of its own (so it can be
 * handed on without being copied into one text first). Joined, exactly
 * `JSON.stringify({version: 1, rows})`.
 */
export function clipboardPayloadPieces(rows) {
  const pieces = [];
  let text = ['{"version":1,"rows":['];
  rows.forEach(({ topic, depth }, index) => {
    if (index > 0) text.push(",");
    const node = clipboardNodeSnapshot(topic);
    text.push(`{"depth":${JSON.stringify(depth)},"node":`);
    if (node.image === undefined) text.push(JSON.stringify(node));
    else {
      // The picture is the last field of a snapshot.
      const rest = JSON.stringify({ ...node, image: undefined });
      const [open, src, close] = pictureJsonPieces(node.image);
      text.push(rest === "{}" ? "{" : `${rest.slice(0, -1)},`, '"image":', open);
      if (src !== "") {
        pieces.push(text.join(""), src);
        text = [];
      }
      text.push(close, "}");
    }
    text.push("}");
  });
  text.push("]}");
  pieces.push(text.join(""));
  return pieces;
}

/** The private flavour's text: exactly `JSON.stringify({version: 1, rows})`, built faster. */
export const clipboardPayloadText = (rows) => clipboardPayloadPieces(rows).join("");

const lines = (text) => clipboardEscape(String(text).replace(/\r\n?/g, "\n")).replaceAll("\n", "<br>");

/**
 * The HTML block of one topic, styled by its place in `map`, as three pieces: the opening
 * tag, the picture (or ""), and the text with the closing tag.
 */
function topicBlockPieces(map, node, textAlign) {
  const style = [
    "display:inline-block;max-width:720px;margin-bottom:4px;padding:5px 9px;border:1px solid #d9dde3;border-radius:5px;",
    `background:${nodeUsesFill(map, node) ? nodeFillColor(map, node) : "transparent"};`,
    `color:${textColor(node)};`,
    "font-family:'Microsoft YaHei',Arial,sans-serif;",
    `font-size:${nodeFontSize(map, node)}px;`,
    `font-weight:${nodeFontWeight(map, node)};`,
    `font-style:${node.italic ? "italic" : "normal"};`,
    `text-decoration:${node.underline ? "underline" : "none"};`,
    `text-align:${textAlign};`,
    "white-space:pre-wrap;line-height:1.45",
  ].join("");
  const picture = node.image
    ? `<div style="margin-bottom:5px"><img src="${clipboardEscape(node.image.src)}" alt="${clipboardEscape(node.image.name)}"` +
      ` style="display:block;max-width:220px;max-height:140px;object-fit:contain"></div>`
    : "";
  const parts = [lines(node.label ?? "")];
  for (const marker of Array.isArray(node.markers) ? node.markers : []) {
    parts.push(
      `<span style="display:inline-block;margin-left:6px;color:${marker.color};font-weight:700">${clipboardEscape(marker.symbol)}</span>`,
    );
  }
  const note = textOf(node.note);
  if (note !== "") parts.push(`<span style="margin-left:8px;color:#68717c;font-size:12px">笔记：${lines(note)}</span>`);
  const link = textOf(node.link);
  if (link !== "") {
    const url = normalizedExternalUrl(link);
    parts.push(
      url
        ? `<span style="margin-left:8px"><a href="${clipboardEscape(url)}">链接</a></span>`
        : `<span style="margin-left:8px">链接：${clipboardEscape(link)}</span>`,
    );
  }
  parts.push("</div>");
  return [`<div style="${style}">`, picture, parts.join("")];
}

/** The HTML block of one topic, styled by its place in `map`. */
export function topicBlockHtml(map, node, textAlign) {
  return topicBlockPieces(map, node, textAlign).join("");
}

function outlineText(node) {
  let text = String(node.label ?? "");
  const markers = Array.isArray(node.markers) ? node.markers : [];
  if (markers.length > 0) text += ` ${markers.map((marker) => marker.symbol).join(" ")}`;
  const note = textOf(node.note);
  if (note !== "") text += `\t笔记：${note.replace(/\r?\n/g, " ")}`;
  const link = textOf(node.link);
  if (link !== "") text += `\t链接：${link}`;
  return text;
}

const pictureChars = (node) => {
  const src = node.image && node.image.src;
  return typeof src === "string" ? src.length : 0;
};

/**
 * The three flavours of the copied rows {topic, depth}: {plain, html, structured, count,
 * outlineOnly, structuredPieces}, or null without rows. `structuredPieces` (large copies
 * only) joins to `structured`. `alignOf(node)` is the topic's resolved text alignment.
 *
 * When the payload, the picture data and the list together pass `outlineAbove` characters,
 * the HTML is the list alone: no payload attribute and no pictures (`outlineOnly`). The web
 * view's cost for HTML grows with its length (../engine.js), the private type carries
 * everything to this program's windows, and other programs still get the styled outline.
 */
export function buildClipboardPayload(map, rows, alignOf, { outlineAbove = LARGE_COPY_HTML_CHARS } = {}) {
  if (!rows || rows.length === 0) return null;
  const structuredPieces = clipboardPayloadPieces(rows);
  const structured = structuredPieces.join("");
  const plain = buildIndentedClipboardText(rows.map(({ topic, depth }) => ({ depth, text: outlineText(topic) })));
  // Each block once; the pictures are put in only for the full form.
  const blocks = new Map();
  let pictures = 0;
  let withPictures = false;
  for (const { topic } of rows) {
    if (blocks.has(topic)) continue;
    const pieces = topicBlockPieces(map, topic, alignOf(topic));
    blocks.set(topic, pieces);
    pictures += pictureChars(topic);
    withPictures ||= pieces[1] !== "";
  }
  const outline = buildNestedClipboardHtml(rows, ({ topic }) => {
    const [open, , rest] = blocks.get(topic);
    return open + rest;
  });
  const wrapperStyle = 'style="background:#ffffff;color:#111820"';
  if (structured.length + pictures + outline.length > outlineAbove) {
    return { plain, html: `<div ${wrapperStyle}>${outline}</div>`, structured, structuredPieces, count: rows.length, outlineOnly: true };
  }
  const list = !withPictures ? outline : buildNestedClipboardHtml(rows, ({ topic }) => blocks.get(topic).join(""));
  const html = `<div data-korvel-topic="${encodeTopicClipboardForHtml(structured)}" ${wrapperStyle}>${list}</div>`;
  return { plain, html, structured, count: rows.length, outlineOnly: false };
}

/** A payload with the editor's limits: {rows} or {error} ("size", "rows", "invalid"). */
export function readStructuredClipboard(map, text) {
  return readTopicClipboardPayload(text, {
    maxChars: MAX_HISTORY_SNAPSHOT_CHARS,
    maxRows: Math.max(0, MAX_PROJECT_NODES - Object.keys(map.nodes).length),
    maxDepth: MAX_PROJECT_DEPTH,
  });
}

/**
 * What a topic paste takes from the clipboard's flavours: `structured` (the private type's
 * text, from the event or the window), `html` and `plain`. {rows} of a valid payload: the
 * private type's when it is there, else the one inside the HTML; otherwise {text}, the
 * plain text when it is not blank; otherwise null. A foreign, damaged or too large payload,
 * or one with more rows than the map has room for, is no error: the plain text stands in.
 */
export function topicPasteSource(map, { structured = "", html = "", plain = "" } = {}) {
  const text = typeof plain === "string" ? plain : "";
  // An owner that answers every target with its text (xclip) gives the plain text under
  // the private type too: that is no private type at all.
  const own = typeof structured === "string" && structured !== text ? structured : "";
  // A private type that is there but refused keeps the HTML's payload out as well.
  const payload = own || decodeTopicClipboardFromHtml(typeof html === "string" ? html : "");
  const rows = payload ? readStructuredClipboard(map, payload).rows : undefined;
  if (rows) return { rows };
  return text.trim() === "" ? null : { text };
}

// --- pasting ------------------------------------------------------------------------------

const finiteOf = (value) => {
  if (typeof value === "number") return Number.isFinite(value) ? value : NaN;
  if (typeof value === "string" && value.trim() !== "") return readFinite(value);
  return NaN;
};

/** A new topic from a pasted snapshot, every value repaired rather than trusted. */
export function pastedNodeFromSource(map, source, id, parent) {
  const from = isRecord(source) ? source : {};
  let color = from.color;
  if (!isTopicColor(color)) color = parent.id !== map.rootId && isTopicColor(parent.color) ? parent.color : "graphite";
  const node = {
    id,
    parentId: parent.id,
    label: textOf(from.label),
    color,
    fillColor: normalizeHexColor(from.fillColor) || "#eceeef",
    textColor: normalizeHexColor(from.textColor) || DARK_TEXT_COLOR,
  };
  if (!isEmpty(from.borderColor)) {
    const border = normalizeHexColor(from.borderColor);
    if (border) node.borderColor = border;
  }
  node.note = textOf(from.note);
  node.link = textOf(from.link);
  node.bold = Boolean(from.bold);
  node.italic = Boolean(from.italic);
  node.underline = Boolean(from.underline);
  if (TEXT_ALIGNMENTS.includes(from.textAlign)) node.textAlign = from.textAlign;
  node.shape = SHAPES.includes(from.shape) ? from.shape : "default";
  const fontSize = finiteOf(from.fontSize);
  if (!Number.isNaN(fontSize)) node.fontSize = clamp(fontSize, MIN_FONT_SIZE, MAX_FONT_SIZE);
  const width = finiteOf(from.width);
  if (width > 0) node.width = clamp(width, MIN_TOPIC_WIDTH, MAX_MANUAL_TOPIC_WIDTH);
  node.markers = Array.isArray(from.markers) ? from.markers.slice(0, MAX_NODE_MARKERS).map(normalizeMarker) : [];
  const image = from.image === undefined ? null : normalizeNodeImage(from.image);
  if (image) node.image = image;
  node.collapsed = false;
  node.children = [];
  return node;
}

/**
 * Walks the rows with the parent slots: `place(row, parent)` makes the row's topic under
 * `parent` and answers it. A row of depth d goes under slot d, or under the topic made just
 * before when that slot is empty.
 */
function placeRows(rows, base, place) {
  const slots = [base];
  for (const row of rows) {
    const depth = Math.max(0, Math.trunc(Number(row.depth)) || 0);
    const parent = depth < slots.length && slots[depth] !== undefined ? slots[depth] : slots[slots.length - 1];
    const made = place(row, parent);
    if (slots.length > depth + 1) slots.length = depth + 1;
    while (slots.length < depth + 1) slots.push(undefined);
    slots.push(made);
  }
}

/** The topic pasted rows go under: the primary topic, else the central topic. */
export const pasteBaseOf = (map, selection) => nodeOf(map, selection.selectedId) || nodeOf(map, map.rootId);

/** Why pasting the rows under the base would be refused, or null. */
export function pasteRefusal(map, selection, rows) {
  if (rows.length > MAX_PROJECT_NODES - Object.keys(map.nodes).length) return TOPIC_LIMIT_MESSAGE;
  // Levels below the base that the rows reach, as the slots will place them.
  let height = 0;
  placeRows(rows, 0, (_row, level) => {
    height = Math.max(height, level + 1);
    return level + 1;
  });
  return fitsDepthLimit(map, pasteBaseOf(map, selection).id, height - 1) ? null : DEPTH_LIMIT_MESSAGE;
}

/**
 * Pastes rows {depth, node} under the base inside a commit; the base is expanded and becomes
 * the only selected topic. Answers the number of topics made.
 */
export function pasteRowsInto(map, selection, rows, makeId = () => uid(map)) {
  const base = pasteBaseOf(map, selection);
  const root = nodeOf(map, map.rootId);
  // Main branches per side, counted once and kept up to date: counting again for each row
  // would make a large paste under the central topic quadratic.
  let sides = null;
  const countSides = () => {
    const counts = { left: 0, right: 0 };
    for (const id of root.children) {
      if (!hasOwn(map.nodes, id)) continue;
      const side = branchSide(map, id);
      if (side === "left" || side === "right") counts[side] += 1;
    }
    return counts;
  };
  let count = 0;
  placeRows(rows, base, (row, parent) => {
    const node = pastedNodeFromSource(map, row.node, makeId(), parent);
    if (parent === root) {
      sides ??= countSides();
      node.side = sides.right <= sides.left ? "right" : "left";
      if (!isRecord(root.collapsedSides)) root.collapsedSides = { left: false, right: false };
      root.collapsedSides[node.side] = false;
    }
    map.nodes[node.id] = node;
    parent.children.push(node.id);
    if (parent === root) {
      const side = branchSide(map, node.id);
      if (side === "left" || side === "right") sides[side] += 1;
    }
    count += 1;
    return node;
  });
  base.collapsed = false;
  selection.selectedId = base.id;
  selection.selectedIds = new Set([base.id]);
  return count;
}
