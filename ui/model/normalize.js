// Repair of opened documents. Records are repaired in place, so members this editor does not
// know survive in canvases, maps and topics; summaries, markers, pictures, viewports and the
// small position records are rebuilt from scratch.
import {
  DARK_TEXT_COLOR,
  DEFAULT_IMAGE_HEIGHT,
  DEFAULT_IMAGE_NAME,
  DEFAULT_IMAGE_WIDTH,
  DEFAULT_LINE_COLOR,
  DEFAULT_LINE_WIDTH,
  DEFAULT_MARKER_COLOR,
  DEFAULT_SUMMARY_LABEL,
  LAYOUTS,
  LIGHT_TEXT_COLOR,
  LINE_STYLES,
  LINE_WIDTHS,
  MAX_CANVAS_NAME_CHARS,
  MAX_FONT_SIZE,
  MAX_MANUAL_TOPIC_WIDTH,
  MAX_MARKER_LABEL_CHARS,
  MAX_MARKER_SYMBOL_CHARS,
  MAX_NODE_IMAGE_NAME_CHARS,
  MAX_NODE_IMAGE_SIDE,
  MAX_NODE_IMAGE_SRC_CHARS,
  MAX_NODE_MARKERS,
  MAX_SCALE,
  MAX_SUMMARY_WIDTH,
  MAX_VIEWPORT_OFFSET,
  MIN_FONT_SIZE,
  MIN_MAIN_BRANCH_WIDTH,
  MIN_ROOT_WIDTH,
  MIN_SCALE,
  MIN_SUMMARY_WIDTH,
  MIN_TOPIC_WIDTH,
  PALETTE_NAMES,
  SHAPES,
  TEMPLATE_ID,
  TEMPLATE_REVISION,
  TEXT_ALIGNMENTS,
} from "./constants.js";
import { isTopicColor, normalizeHexColor, paletteOf, PALETTES, readableTextColor } from "./palettes.js";
import {
  clamp,
  cutChars,
  hasOwn,
  isEmpty,
  isRecord,
  memberText,
  nearestInteger,
  readFinite,
  readNumber,
  textOf,
} from "./read.js";

const oneOf = (value, allowed, fallback) => (allowed.includes(value) ? value : fallback);

export function normalizeViewport(value) {
  if (!isRecord(value) || Object.keys(value).length === 0) return null;
  const x = readFinite(value.x);
  const y = readFinite(value.y);
  const scale = readFinite(value.scale);
  if (Number.isNaN(x) || Number.isNaN(y) || Number.isNaN(scale)) return null;
  return {
    x: clamp(x, -MAX_VIEWPORT_OFFSET, MAX_VIEWPORT_OFFSET),
    y: clamp(y, -MAX_VIEWPORT_OFFSET, MAX_VIEWPORT_OFFSET),
    scale: clamp(scale, MIN_SCALE, MAX_SCALE),
  };
}

const DATA_URL = /^data:(image\/(?:png|jpeg|webp|gif|bmp));base64,[A-Za-z0-9+/=]+$/i;
// Control characters and the characters file systems refuse in names.
const IMAGE_NAME_REFUSED = /[\u0000-\u001f<>:"/\\|?*]/g;

function imageSide(value, fallback) {
  const number = readFinite(value);
  const side = Number.isNaN(number) || number === 0 ? fallback : number;
  return clamp(nearestInteger(side), 1, MAX_NODE_IMAGE_SIDE);
}

export function normalizeNodeImage(value) {
  let src = "";
  if (typeof value === "string") src = value;
  else if (isRecord(value)) src = memberText(value.src) || memberText(value.dataUrl) || memberText(value.data);
  if (src.length > MAX_NODE_IMAGE_SRC_CHARS) return null;
  const match = DATA_URL.exec(src);
  if (!match) return null;
  const source = isRecord(value) ? value : {};
  const name = cutChars((memberText(source.name) || DEFAULT_IMAGE_NAME).replace(IMAGE_NAME_REFUSED, ""), MAX_NODE_IMAGE_NAME_CHARS);
  return {
    src,
    type: match[1].toLowerCase(),
    name: name || DEFAULT_IMAGE_NAME,
    width: imageSide(source.width, DEFAULT_IMAGE_WIDTH),
    height: imageSide(source.height, DEFAULT_IMAGE_HEIGHT),
  };
}

export function normalizeMarker(value) {
  const source = isRecord(value) ? value : {};
  return {
    group: memberText(source.group),
    id: memberText(source.id),
    symbol: cutChars(memberText(source.symbol), MAX_MARKER_SYMBOL_CHARS),
    color: normalizeHexColor(source.color) || DEFAULT_MARKER_COLOR,
    label: cutChars(memberText(source.label), MAX_MARKER_LABEL_CHARS),
  };
}

// Members this editor does not know keep their place, but a number that is not finite has no
// JSON form other than null; it is dropped like any other unusable value.
function dropNonFinite(value, skipKey) {
  // An explicit stack: members this editor does not know may nest deeper than calls can.
  // Only the value itself skips `skipKey`.
  const stack = [value];
  while (stack.length) {
    const item = stack.pop();
    if (Array.isArray(item)) {
      for (const member of item) if (member !== null && typeof member === "object") stack.push(member);
      continue;
    }
    const skip = item === value ? skipKey : undefined;
    for (const key of Object.keys(item)) {
      if (key === skip) continue;
      const member = item[key];
      if (typeof member === "number" && !Number.isFinite(member)) delete item[key];
      else if (member !== null && typeof member === "object") stack.push(member);
    }
  }
}

function migrateTemplate(map) {
  const previous = isEmpty(map.templateRevision) ? 0 : readNumber(map.templateRevision);
  if (Number.isNaN(previous)) return;
  // An infinite revision ("1e999") is as good as none: migrate and store the current one.
  const revision = Number.isFinite(previous) ? previous : 0;
  if (revision >= TEMPLATE_REVISION) return;
  for (const node of Object.values(map.nodes)) {
    if (node.id === map.rootId) continue;
    node.bold = false;
    if (map.palette === "timeless" && isEmpty(node.fillColor)) node.color = "graphite";
    if (map.templateId === TEMPLATE_ID && node.color === "graphite" && node.fillColor === "#ffffff") {
      node.fillColor = PALETTES.timeless.graphite;
    }
  }
  if (revision < 8 && map.lineWidth === 2.2) map.lineWidth = DEFAULT_LINE_WIDTH;
  map.templateRevision = TEMPLATE_REVISION;
}

function widthMinimum(map, node) {
  if (node.id === map.rootId) return MIN_ROOT_WIDTH;
  return node.parentId === map.rootId ? MIN_MAIN_BRANCH_WIDTH : MIN_TOPIC_WIDTH;
}

function normalizeTopic(map, node) {
  const isRoot = node.id === map.rootId;
  const palette = paletteOf(map);
  node.note = memberText(node.note);
  node.link = memberText(node.link);
  const image = normalizeNodeImage(node.image);
  if (image) node.image = image;
  else delete node.image;
  if (!isTopicColor(node.color)) node.color = "graphite";
  node.fillColor = normalizeHexColor(node.fillColor) || (isRoot ? palette.red : palette.graphite);
  node.textColor = normalizeHexColor(node.textColor) || (isRoot ? readableTextColor(node.fillColor) : DARK_TEXT_COLOR);
  if (!isEmpty(node.borderColor)) {
    const border = normalizeHexColor(node.borderColor);
    if (border) node.borderColor = border;
    else delete node.borderColor;
  }
  node.shape = oneOf(node.shape, SHAPES, "default");
  if (!TEXT_ALIGNMENTS.includes(node.textAlign)) delete node.textAlign;
  const fontSize = readFinite(node.fontSize);
  if (Number.isNaN(fontSize)) delete node.fontSize;
  else node.fontSize = clamp(fontSize, MIN_FONT_SIZE, MAX_FONT_SIZE);
  node.markers = Array.isArray(node.markers) ? node.markers.slice(0, MAX_NODE_MARKERS).map(normalizeMarker) : [];
  const width = readFinite(node.width);
  if (width > 0) node.width = clamp(width, widthMinimum(map, node), MAX_MANUAL_TOPIC_WIDTH);
  else delete node.width;
  if (map.palette === "timeless" && node.color === "blue" && node.fillColor === "#bed5ee") {
    node.fillColor = PALETTES.timeless.blue;
    if (isRoot) node.textColor = readableTextColor(node.fillColor);
  }
  if (!isEmpty(node.free)) {
    const position = isRecord(node.freePosition) ? node.freePosition : {};
    node.freePosition = { x: readFinite(position.x) || 0, y: readFinite(position.y) || 0 };
  }
}

function normalizeRootCollapse(map) {
  const root = map.nodes[map.rootId];
  let olderForm = false;
  if (map.layout === "balanced" && !isEmpty(root.collapsed)) {
    olderForm = true;
    root.collapsed = false;
  }
  const previous = isRecord(root.collapsedSides) ? root.collapsedSides : {};
  root.collapsedSides = { left: olderForm || !isEmpty(previous.left), right: olderForm || !isEmpty(previous.right) };
}

// Ids stay unique: a repeated id, like a missing one, gets "summary-" and the position, and a
// generated id steps past every id the file already uses.
function summaryIds(entries) {
  const taken = new Set();
  for (const entry of entries) {
    const id = memberText(entry.id);
    if (id) taken.add(id);
  }
  const used = new Set();
  return entries.map((entry, index) => {
    let id = memberText(entry.id);
    if (!id || used.has(id)) {
      const base = `summary-${index + 1}`;
      id = base;
      for (let suffix = 2; taken.has(id) || used.has(id); suffix += 1) id = `${base}-${suffix}`;
    }
    used.add(id);
    return id;
  });
}

export function normalizeSummaries(map) {
  const entries = (Array.isArray(map.summaries) ? map.summaries : []).map((entry) => (isRecord(entry) ? entry : {}));
  const ids = summaryIds(entries);
  const rebuilt = entries.map((entry, index) => {
    const summary = {
      id: ids[index],
      label: entry.label === undefined || entry.label === null ? DEFAULT_SUMMARY_LABEL : textOf(entry.label),
      color: normalizeHexColor(entry.color) || map.lineColor,
      parentSummaryId: memberText(entry.parentSummaryId) || null,
      offsetX: readFinite(entry.offsetX) || 0,
      offsetY: readFinite(entry.offsetY) || 0,
    };
    const width = readFinite(entry.width);
    if (width > 0) summary.width = clamp(nearestInteger(width), MIN_SUMMARY_WIDTH, MAX_SUMMARY_WIDTH);
    const nodeIds = [];
    if (Array.isArray(entry.nodeIds)) {
      for (const id of entry.nodeIds) {
        if (typeof id === "string" && id !== map.rootId && hasOwn(map.nodes, id) && !nodeIds.includes(id)) nodeIds.push(id);
      }
    }
    summary.nodeIds = nodeIds;
    return summary;
  });
  const known = new Set(ids);
  for (const summary of rebuilt) {
    if (summary.parentSummaryId === summary.id || !known.has(summary.parentSummaryId)) summary.parentSummaryId = null;
  }
  const valid = new Set(rebuilt.filter((s) => s.parentSummaryId === null && s.nodeIds.length > 0).map((s) => s.id));
  for (let grew = true; grew; ) {
    grew = false;
    for (const summary of rebuilt) {
      if (!valid.has(summary.id) && summary.parentSummaryId !== null && valid.has(summary.parentSummaryId)) {
        valid.add(summary.id);
        grew = true;
      }
    }
  }
  map.summaries = rebuilt.filter((summary) => valid.has(summary.id));
}

// Main branches and free topics without a usable side alternate right, left, ... by position.
// A side other than "left" or "right" has no place in the balanced layout, so it counts as missing.
export function assignMissingSides(map) {
  const root = map.nodes[map.rootId];
  root.children.forEach((id, index) => {
    const child = map.nodes[id];
    if (child && child.side !== "left" && child.side !== "right") child.side = index % 2 === 0 ? "right" : "left";
  });
}

export function normalizeMap(map) {
  dropNonFinite(map);
  map.palette = oneOf(map.palette, PALETTE_NAMES, "timeless");
  map.layout = oneOf(map.layout, LAYOUTS, "balanced");
  map.lineStyle = oneOf(map.lineStyle, LINE_STYLES, "curve");
  const lineWidth = readNumber(map.lineWidth);
  map.lineWidth = LINE_WIDTHS.includes(lineWidth) ? lineWidth : DEFAULT_LINE_WIDTH;
  map.lineColor = normalizeHexColor(map.lineColor) || DEFAULT_LINE_COLOR;
  migrateTemplate(map);
  for (const node of Object.values(map.nodes)) normalizeTopic(map, node);
  normalizeRootCollapse(map);
  if (map.templateId === TEMPLATE_ID && isEmpty(map.templateEdited)) {
    const root = map.nodes[map.rootId];
    root.color = "red";
    root.fillColor = PALETTES.timeless.red;
    root.textColor = LIGHT_TEXT_COLOR;
  }
  normalizeSummaries(map);
  assignMissingSides(map);
  return map;
}

export function normalizeProject(project) {
  project.canvases.forEach((canvas, index) => {
    dropNonFinite(canvas, "map");
    canvas.name = cutChars(memberText(canvas.name) || `画布 ${index + 1}`, MAX_CANVAS_NAME_CHARS);
    normalizeMap(canvas.map);
    const viewport = normalizeViewport(canvas.viewport);
    if (viewport) canvas.viewport = viewport;
    else delete canvas.viewport;
  });
  if (!project.canvases.some((canvas) => canvas.id === project.activeCanvasId)) {
    project.activeCanvasId = project.canvases[0].id;
  }
  return project;
}
