// Palettes and the colour and width rules shared by the canvas, the clipboard and the exports.
// Every function takes the map it resolves against, so callers pass the active map.
import {
  CUSTOM_COLOR_KEY,
  DARK_TEXT_COLOR,
  DEFAULT_LINE_COLOR,
  DEFAULT_LINE_WIDTH,
  LIGHT_TEXT_COLOR,
  ORG_DEFAULT_LINE_COLOR,
} from "./constants.js";
import { hasOwn, isEmpty, readNumber } from "./read.js";

export const PALETTES = Object.freeze({
  timeless: Object.freeze({
    red: "#ff4d4f", coral: "#f4c3bd", amber: "#f3dfa8", teal: "#b9ddd3",
    blue: "#3f51b5", violet: "#d6cae8", graphite: "#eceeef",
  }),
  natural: Object.freeze({
    red: "#e97870", coral: "#e8a58d", amber: "#e6c878", teal: "#8bbfa3",
    blue: "#8dbac2", violet: "#b6a9c6", graphite: "#aab2ad",
  }),
  vivid: Object.freeze({
    red: "#ff4d4f", coral: "#fb707d", amber: "#ffbf63", teal: "#61c5aa",
    blue: "#69b9ec", violet: "#b18de2", graphite: "#9aa6b4",
  }),
});

export const PALETTE_LABELS = Object.freeze({ timeless: "经典永恒", natural: "自然清新", vivid: "明快活力" });

export const isColorKey = (key) => typeof key === "string" && hasOwn(PALETTES.timeless, key);
export const isTopicColor = (key) => isColorKey(key) || key === CUSTOM_COLOR_KEY;

export function paletteOf(map) {
  const name = map && map.palette;
  return typeof name === "string" && hasOwn(PALETTES, name) ? PALETTES[name] : PALETTES.timeless;
}

const HEX3 = /^[0-9a-f]{3}$/i;
const HEX6 = /^[0-9a-f]{6}$/i;
const NORMAL_HEX = /^#[0-9a-f]{6}$/;

// "#ABC", "abc" and " #A0B1C2 " become "#aabbcc" and "#a0b1c2"; anything else gives null.
export function normalizeHexColor(value) {
  // Most colours of an opened document are already in that form.
  if (typeof value === "string" && value.length === 7 && NORMAL_HEX.test(value)) return value;
  let text = isEmpty(value) ? "" : typeof value === "number" ? String(value) : typeof value === "string" ? value : "";
  text = text.trim();
  if (text.startsWith("#")) text = text.slice(1);
  if (HEX3.test(text)) return `#${[...text].map((digit) => digit + digit).join("")}`.toLowerCase();
  if (HEX6.test(text)) return `#${text}`.toLowerCase();
  return null;
}

export function colorBrightness(color) {
  const hex = normalizeHexColor(color);
  if (!hex) return null;
  const red = parseInt(hex.slice(1, 3), 16);
  const green = parseInt(hex.slice(3, 5), 16);
  const blue = parseInt(hex.slice(5, 7), 16);
  return (299 * red + 587 * green + 114 * blue) / 1000;
}

// White text below brightness 150, dark text from 150 up and for unusable colours.
export function readableTextColor(color) {
  const brightness = colorBrightness(color);
  if (brightness === null) return DARK_TEXT_COLOR;
  return brightness < 150 ? LIGHT_TEXT_COLOR : DARK_TEXT_COLOR;
}

export function colorValue(map, key) {
  const palette = paletteOf(map);
  return typeof key === "string" && hasOwn(palette, key) ? palette[key] : PALETTES.timeless.graphite;
}

export const nodeFillColor = (map, node) => (isEmpty(node.fillColor) ? colorValue(map, node.color) : node.fillColor);

// Only the central topic and its direct children are drawn with a filled box.
export const nodeUsesFill = (map, node) => node.id === map.rootId || node.parentId === map.rootId;

export const textColor = (node) => (isEmpty(node.textColor) ? DARK_TEXT_COLOR : node.textColor);

export function connectionColor(map) {
  const color = isEmpty(map.lineColor) ? DEFAULT_LINE_COLOR : map.lineColor;
  return map.layout === "org" && color === DEFAULT_LINE_COLOR ? ORG_DEFAULT_LINE_COLOR : color;
}

function baseLineWidth(map) {
  if (isEmpty(map.lineWidth)) return DEFAULT_LINE_WIDTH;
  const width = readNumber(map.lineWidth);
  return Number.isFinite(width) ? width : DEFAULT_LINE_WIDTH;
}

// The connector ending at `node` (its child end). Results are raw sums: 1.2 + 0.35 gives
// 1.5499999999999998, which SVG and canvas draw the same as 1.55.
export function connectionWidth(map, node, highlighted = false) {
  let width = baseLineWidth(map);
  if (node && node.parentId === map.rootId) width += 0.35;
  if (highlighted) width += 0.25;
  return width;
}

export function connectionStrokeWidth(map, node, highlighted = false) {
  if (map.layout === "org" && baseLineWidth(map) === 1.5) return highlighted ? 1.35 : 1.2;
  return connectionWidth(map, node, highlighted);
}
