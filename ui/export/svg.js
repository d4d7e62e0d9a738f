// The picture of one canvas as a self-contained SVG document, and several of them stacked
// into one. Pure: the page hands in the last drawing's placement, the topic sizes, the
// metrics and a text measurer, so Node tests build the same document the page does.
//
// No foreignObject anywhere: an SVG holding one taints the canvas it is drawn on in
// WebKitGTK, and every raster export draws this document onto a canvas.
import { escapeXml } from "./bytes.js";
import { planConnections } from "../layout/connectors.js";
import { nodeRect } from "../layout/layout.js";
import { LINE_HEIGHT } from "../layout/metrics.js";
import { colorValue, connectionColor, connectionStrokeWidth, nodeFillColor, nodeUsesFill, textColor } from "../model/palettes.js";
import { nodeOf } from "../model/tree.js";
import { summaryLabelText } from "../layout/summary-geometry.js";

const SVG_NS = "http://www.w3.org/2000/svg";
export const SVG_MARGIN = 32;
export const EXPORT_FONT_FAMILY = "Microsoft YaHei, sans-serif";
const MARKER_FONT_FAMILY = "Arial, 'Microsoft YaHei', sans-serif";
const MARKER_RADIUS = 9;
const MARKER_STEP = 21;
const SYMBOL_STEP = 18;
const SEGMENT_GAP = 5;
const NOTE_SYMBOL = { text: "▤", fill: "#68717c", size: 10 };
const LINK_SYMBOL = { text: "↗", fill: "#4770d9", size: 14 };
const SUMMARY_FONT_SIZE = 13;
const SUMMARY_LINE_HEIGHT = 17.55;

// Sections of a combined document.
export const STACK_MARGIN = 40;
export const STACK_TITLE_BAND = 46;
export const STACK_GAP = 28;

/** Shortest round-trip decimal form; whole numbers without a point. */
export const num = (value) => (Object.is(value, -0) ? "0" : String(value));

const hasText = (value) => typeof value === "string" && value !== "";

// One attribute; the per-topic elements are written with it directly, as a 10,000-topic map
// makes hundreds of thousands of them.
const at = (name, value) => ` ${name}="${typeof value === "number" ? num(value) : escapeXml(value)}"`;

const TOPIC_FAMILY = at("font-family", EXPORT_FONT_FAMILY);

function attrs(list) {
  let out = "";
  for (const [name, value] of list) out += at(name, value);
  return out;
}

const element = (name, list, content = null) =>
  content === null ? `<${name}${attrs(list)}/>` : `<${name}${attrs(list)}>${content}</${name}>`;

/**
 * The lines of a label: breaks at line feeds, then between code points where the measured
 * width would pass `maxWidth`; a blank that falls on a break is dropped. `measure(text)`
 * answers the width of a text. Never an empty list.
 */
export function wrapLines(value, maxWidth, measure) {
  const text = typeof value === "string" ? value : "";
  const lines = [];
  for (const paragraph of text.split("\n")) {
    if (paragraph === "") {
      lines.push("");
      continue;
    }
    // Most labels fit on one line: one measurement instead of one per character.
    if (measure(paragraph) <= maxWidth) {
      lines.push(paragraph);
      continue;
    }
    let line = "";
    for (const character of paragraph) {
      if (line === "" || measure(line + character) <= maxWidth) line += character;
      else {
        lines.push(line);
        line = character.trimStart();
      }
    }
    lines.push(line);
  }
  return lines.length ? lines : [""];
}

const fontOf = (size, weight, italic, family) => `${italic ? "italic " : ""}${weight} ${size}px ${family}`;
const hundredths = (value) => Math.round(value * 100) / 100;

/**
 * The baselines of `count` lines of `lineHeight` centred on `centre`, placed the way a CSS
 * line box places its text: the line's content area (ascent + descent) in its middle, the
 * leading above it cut to whole pixels as both engines cut it (ui/engine.js). Every reader
 * of the SVG then draws the lines where the screen does; `dominant-baseline` is read
 * differently by each of them.
 */
export function lineBaselines(count, centre, lineHeight, { ascent, descent }) {
  const top = centre - (count * lineHeight) / 2 + Math.floor((lineHeight - ascent - descent) / 2) + ascent;
  const baselines = [];
  for (let i = 0; i < count; i += 1) baselines.push(hundredths(top + i * lineHeight));
  return baselines;
}

// One text element with a tspan per line, each at its own baseline; `rest`: its other
// attributes, written; `lineRest`: those of each line.
function textBlock(lines, x, baselines, rest, lineRest = "") {
  const xs = at("x", x);
  let spans = "";
  for (let i = 0; i < lines.length; i += 1) spans += `<tspan${xs}${at("y", baselines[i])}${lineRest}>${escapeXml(lines[i])}</tspan>`;
  return `<text${xs}${at("y", baselines[0])}${rest}>${spans}</text>`;
}

// An underline stands on each line: librsvg draws a decoration only on the tspan that names
// it, and Chromium draws one named on both the text and its tspans twice.
const UNDERLINED_LINE = ' text-decoration="underline"';

// A one-line text centred on (x, centre).
const centredText = (x, centre, size, box, rest, text) =>
  `<text${at("x", x)}${at("y", lineBaselines(1, centre, size, box)[0])} text-anchor="middle"${rest}>${text}</text>`;

function topicElements(out, { map, node, box, metrics, wrap, fontBox }) {
  const { left, top, right, bottom, width: w, height: h } = box;
  const shape = node.shape || "default";
  if (shape === "underline") {
    out.push(`<line${at("x1", left)}${at("y1", bottom)}${at("x2", right)}${at("y2", bottom)}${at("stroke", colorValue(map, node.color))} stroke-width="3"/>`);
  } else if (shape !== "plain" && nodeUsesFill(map, node)) {
    let radius = node.id === map.rootId ? 6 : 7;
    if (shape === "pill") radius = h / 2;
    else if (shape === "rect") radius = 1;
    out.push(
      `<rect${at("x", left)}${at("y", top)}${at("width", w)}${at("height", h)}${at("rx", radius)}` +
        `${at("fill", nodeFillColor(map, node))}${at("stroke", hasText(node.borderColor) ? node.borderColor : "none")}/>`,
    );
  }
  let centre = top + h / 2;
  const picture = node.image ? metrics.nodeImageDisplaySize(node, w) : { width: 0, height: 0 };
  if (node.image && picture.width > 0 && picture.height > 0) {
    const imageTop = top + 5;
    out.push(
      element("image", [
        ["href", String(node.image.src ?? "")], ["x", left + (w - picture.width) / 2], ["y", imageTop],
        ["width", picture.width], ["height", picture.height], ["preserveAspectRatio", "xMidYMid meet"],
      ]),
    );
    centre = (imageTop + picture.height + 4 + (bottom - 4)) / 2;
  }
  const padding = metrics.nodeHorizontalPadding(node);
  const sidePadding = padding / 2;
  const markers = Array.isArray(node.markers) ? node.markers : [];
  markers.forEach((marker, i) => {
    const cx = left + sidePadding + MARKER_RADIUS + MARKER_STEP * i;
    out.push(`<circle${at("cx", cx)}${at("cy", centre)}${at("r", MARKER_RADIUS)}${at("fill", String(marker?.color ?? ""))}/>`);
    out.push(
      centredText(
        cx, centre + 0.5, 10, fontBox(fontOf(10, 700, false, MARKER_FONT_FAMILY)),
        attrs([["font-family", MARKER_FONT_FAMILY], ["font-size", 10], ["font-weight", 700], ["fill", "#ffffff"]]),
        escapeXml(marker?.symbol ?? ""),
      ),
    );
  });
  const markerSpace = markers.length ? MARKER_STEP * markers.length + SEGMENT_GAP : 0;
  const symbols = [];
  if (hasText(node.note)) symbols.push(NOTE_SYMBOL);
  if (hasText(node.link)) symbols.push(LINK_SYMBOL);
  const symbolSpace = symbols.length ? SYMBOL_STEP * symbols.length + SEGMENT_GAP : 0;

  const size = metrics.nodeFontSize(node);
  const weight = metrics.nodeFontWeight(node);
  const italic = Boolean(node.italic);
  const room = w - padding - markerSpace - symbolSpace;
  const lines = wrap(node.label, Math.max(16, room), size, weight, italic);
  const align = metrics.resolvedNodeTextAlign(node, lines.length);
  let x;
  let anchor;
  if (align === "left") {
    x = left + sidePadding + markerSpace;
    anchor = "start";
  } else if (align === "right") {
    x = right - sidePadding - symbolSpace;
    anchor = "end";
  } else {
    x = left + sidePadding + markerSpace + room / 2;
    anchor = "middle";
  }
  const baselines = lineBaselines(lines.length, centre, LINE_HEIGHT * size, fontBox(fontOf(size, weight, italic, EXPORT_FONT_FAMILY)));
  out.push(
    textBlock(
      lines, x, baselines,
      `${at("text-anchor", anchor)} xml:space="preserve"${TOPIC_FAMILY}${at("font-size", size)}${at("font-weight", weight)}` +
        `${at("font-style", italic ? "italic" : "normal")}${node.underline ? "" : ' text-decoration="none"'}${at("fill", textColor(node))}`,
      node.underline ? UNDERLINED_LINE : "",
    ),
  );
  symbols.forEach((symbol, j) => {
    const cx = right - sidePadding - SYMBOL_STEP * symbols.length + SYMBOL_STEP * j + SYMBOL_STEP / 2;
    out.push(
      centredText(
        cx, centre + 0.5, symbol.size, fontBox(fontOf(symbol.size, 600, false, EXPORT_FONT_FAMILY)),
        attrs([["font-family", EXPORT_FONT_FAMILY], ["font-size", symbol.size], ["font-weight", 600], ["fill", symbol.fill]]),
        symbol.text,
      ),
    );
  });
}

function summaryElements(under, over, { map, geometry, dx, dy, wrap, fontBox }) {
  const summary = geometry.summary || {};
  const color = hasText(summary.color) ? summary.color : connectionColor(map);
  under.push(
    element("path", [
      ["d", geometry.path], ["transform", `translate(${num(dx)} ${num(dy)})`], ["fill", "none"], ["stroke", color],
      ["stroke-width", 1.5], ["stroke-linecap", "round"], ["stroke-linejoin", "round"],
    ]),
  );
  const isChild = hasText(summary.parentSummaryId);
  const weight = isChild ? 400 : 600;
  const cx = geometry.labelX + dx;
  const cy = geometry.labelY + dy;
  const lines = wrap(summaryLabelText(summary.label), Math.max(30, geometry.labelWidth - 22), SUMMARY_FONT_SIZE, weight, false);
  if (!isChild) {
    over.push(
      element("rect", [
        ["x", cx - geometry.labelWidth / 2], ["y", cy - geometry.labelHeight / 2], ["width", geometry.labelWidth],
        ["height", geometry.labelHeight], ["rx", 7], ["fill", "#ffffff"], ["stroke", color], ["stroke-width", 1.5],
      ]),
    );
  }
  over.push(
    textBlock(
      lines, cx, lineBaselines(lines.length, cy, SUMMARY_LINE_HEIGHT, fontBox(fontOf(SUMMARY_FONT_SIZE, weight, false, EXPORT_FONT_FAMILY))),
      attrs([
        ["text-anchor", "middle"], ["xml:space", "preserve"], ["font-family", EXPORT_FONT_FAMILY],
        ["font-size", SUMMARY_FONT_SIZE], ["font-weight", weight], ["fill", "#27303a"],
      ]),
    ),
  );
}

// The language picks the Chinese forms of the CJK fallback font, as the page's own does;
// without it readers fall back to another face with other glyphs.
const svgHead = (width, height) =>
  `<svg xmlns="${SVG_NS}" width="${num(width)}" height="${num(height)}" viewBox="0 0 ${num(width)} ${num(height)}" xml:lang="zh-CN">` +
  '<rect width="100%" height="100%" fill="#ffffff"/>';
const SVG_TAIL = "</svg>";
const svgDocument = (width, height, body) => svgHead(width, height) + body + SVG_TAIL;

/**
 * The SVG of one drawn canvas: {svg, parts, width, height}; `parts` joined are `svg`.
 * - `map`: the drawn map; `index`: its tree index (visibleEntries in drawing order);
 * - `positions`: topic id -> anchor {x, y, side}, as the last drawing placed it;
 * - `sizeOf(id)`: the drawn {width, height} of a topic, else its estimate;
 * - `metrics`: the map's metrics (fonts, padding, picture size, text alignment);
 * - `summaries`: the summary geometries in the order they were laid out;
 * - `wrap(text, maxWidth, fontSize, fontWeight, italic)`: the lines of a label;
 * - `fontBox(font)`: the {ascent, descent} in px the engine lays lines of a CSS font out with.
 */
export function buildSvgDocument({ map, index, positions, sizeOf, metrics, summaries = [], wrap, fontBox }) {
  const entries = index.visibleEntries.filter((entry) => positions.has(entry.id));
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  const grow = (box) => {
    left = Math.min(left, box.left);
    top = Math.min(top, box.top);
    right = Math.max(right, box.right);
    bottom = Math.max(bottom, box.bottom);
  };
  const sizes = new Map();
  for (const entry of entries) {
    const size = sizeOf(entry.id);
    sizes.set(entry.id, size);
    grow(nodeRect(positions.get(entry.id), size.width, size.height));
  }
  for (const geometry of summaries) if (geometry && geometry.bounds) grow(geometry.bounds);
  if (left === Infinity) left = top = right = bottom = 0;
  const width = Math.ceil(right - left + 2 * SVG_MARGIN);
  const height = Math.ceil(bottom - top + 2 * SVG_MARGIN);
  const dx = SVG_MARGIN - left;
  const dy = SVG_MARGIN - top;

  // Everything is placed in the document's own coordinates.
  const shifted = new Map();
  for (const [id, pos] of positions) shifted.set(id, { ...pos, x: pos.x + dx, y: pos.y + dy });
  const under = [];
  const over = [];
  const plan = planConnections({
    index,
    positions: shifted,
    size: (id) => sizes.get(id) || null,
    selectedIds: new Set(),
    fallbackHeight: (id) => metrics.defaultNodeHeight(id),
    lineStyle: map.lineStyle,
  });
  const stroke = connectionColor(map);
  const strokeColor = at("stroke", stroke);
  for (const item of plan) {
    under.push(
      `<path${at("d", item.d)} fill="none"${strokeColor}${at("stroke-width", connectionStrokeWidthOf(map, item.forId))}` +
        ' stroke-linecap="round" stroke-linejoin="round"/>',
    );
  }
  for (const entry of entries) {
    const node = nodeOf(map, entry.id);
    if (!node) continue;
    const size = sizes.get(entry.id);
    topicElements(over, { map, node, box: nodeRect(shifted.get(entry.id), size.width, size.height), metrics, wrap, fontBox });
  }
  for (const geometry of summaries) if (geometry) summaryElements(under, over, { map, geometry, dx, dy, wrap, fontBox });
  // The text in parts, as a Blob takes it: a 10,000-topic document joined into one string
  // is tens of megabytes the engine copies again to encode it. `svg` joins them when asked.
  const parts = [svgHead(width, height)].concat(under, over, [SVG_TAIL]);
  let text = null;
  return {
    parts,
    width,
    height,
    get svg() {
      text ??= parts.join("");
      return text;
    },
  };
}

const connectionStrokeWidthOf = (map, id) => connectionStrokeWidth(map, nodeOf(map, id));

/** The inside of an SVG document: its content without the outer svg tags. */
export function svgBody(svg) {
  const start = svg.indexOf(">");
  const end = svg.lastIndexOf("</svg>");
  return start >= 0 && end > start ? svg.slice(start + 1, end) : "";
}

/** Width and height of the stacked document of entries with these sizes. */
export function stackedSize(sizes) {
  let widest = 0;
  let height = STACK_MARGIN;
  for (const size of sizes) {
    widest = Math.max(widest, size.width);
    height += STACK_TITLE_BAND + size.height + STACK_GAP;
  }
  return { width: widest + 2 * STACK_MARGIN, height };
}

/**
 * The combined SVG text of several canvases: entries {title, vector: {svg, width, height}};
 * `fontBox` as for `buildSvgDocument`.
 */
export function combinedSvgText(entries, fontBox) {
  const { width, height } = stackedSize(entries.map((entry) => entry.vector));
  const parts = [];
  let y = STACK_MARGIN;
  entries.forEach((entry, i) => {
    parts.push(
      centredText(
        width / 2, y + STACK_TITLE_BAND / 2, 24, fontBox(fontOf(24, 600, false, EXPORT_FONT_FAMILY)),
        attrs([["font-family", EXPORT_FONT_FAMILY], ["font-size", 24], ["font-weight", 600], ["fill", "#24282e"]]),
        escapeXml(entry.title),
      ),
    );
    y += STACK_TITLE_BAND;
    parts.push(`<g transform="translate(${num((width - entry.vector.width) / 2)} ${num(y)})">${svgBody(entry.vector.svg)}</g>`);
    y += entry.vector.height;
    if (i < entries.length - 1) {
      parts.push(element("line", [["x1", STACK_MARGIN], ["y1", y + 14], ["x2", width - STACK_MARGIN], ["y2", y + 14], ["stroke", "#e2e4e8"], ["stroke-width", 1]]));
    }
    y += STACK_GAP;
  });
  return svgDocument(width, height, parts.join(""));
}
