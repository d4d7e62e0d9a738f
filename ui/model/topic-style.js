// Colour changes of topics and maps as pure edits of a map: the palette swatches, custom
// fills and the palette change with its recolouring rule.
import { CUSTOM_COLOR_KEY } from "./constants.js";
import { PALETTES, colorValue, nodeFillColor, normalizeHexColor, readableTextColor } from "./palettes.js";
import { hasOwn } from "./read.js";

// The order of the palette swatches and of the "当前风格" swatches.
export const SWATCH_ORDER = Object.freeze(["red", "blue", "coral", "amber", "teal", "violet", "graphite"]);

export const CUSTOM_COLORS = Object.freeze([
  "#ffffff", "#f4f5f6", "#d9dbdd", "#b5b8bb", "#92969a", "#6d7277", "#494e53", "#24282c", "#000000",
  "#fff5cc", "#ff8a73", "#72dfaa", "#2dd4bf", "#7dd3fc", "#60a5fa", "#8b5cf6", "#c084fc", "#f472b6",
  "#ffbf20", "#ff5b57", "#2ecc71", "#14b8a6", "#38bdf8", "#2492ff", "#5559c9", "#a43ec3", "#df86b4",
  "#ff9800", "#ff4d00", "#22a02e", "#008b8b", "#058cae", "#0e75c9", "#3449a4", "#8128a6", "#c73b87",
  "#ff6f00", "#e9312b", "#1b7f32", "#087e68", "#09657c", "#0d5686", "#1f3f91", "#542286", "#aa3f75",
]);

const paletteNamed = (name) => (typeof name === "string" && hasOwn(PALETTES, name) ? PALETTES[name] : PALETTES.timeless);
const keyColor = (palette, key) => (typeof key === "string" && hasOwn(palette, key) ? palette[key] : palette.graphite);

/** Gives a topic a fill; the central topic's text follows its fill. */
function setFill(map, node, key, fill) {
  node.color = key;
  node.fillColor = fill;
  if (node.id === map.rootId) node.textColor = readableTextColor(fill);
}

/** A palette swatch: the key and its colour in the map's palette. */
export const applyPaletteColor = (map, node, key) => setFill(map, node, key, colorValue(map, key));

/** A fixed fill of the custom picker; false when `color` is no colour. */
export function applyCustomFill(map, node, color) {
  const hex = normalizeHexColor(color);
  if (!hex) return false;
  setFill(map, node, CUSTOM_COLOR_KEY, hex);
  return true;
}

/**
 * Switches the map's palette. Topics still showing the previous palette's colour for their
 * key (or no fill, or an old document's white graphite) take the new palette's colour; any
 * other fill was set apart from the palette and stays, as do custom colours.
 */
export function applyPaletteChange(map, name) {
  const previous = paletteNamed(map.palette);
  const next = paletteNamed(name);
  for (const node of Object.values(map.nodes)) {
    if (!node || node.color === CUSTOM_COLOR_KEY) continue;
    const key = typeof node.color === "string" && node.color ? node.color : "graphite";
    const fill = typeof node.fillColor === "string" ? node.fillColor.toLowerCase() : "";
    const expected = keyColor(previous, key).toLowerCase();
    if (fill === "" || fill === expected || (key === "graphite" && fill === "#ffffff")) {
      node.fillColor = keyColor(next, key);
      if (node.id === map.rootId) node.textColor = readableTextColor(node.fillColor);
    }
  }
  map.palette = name;
}

/** The fill the custom picker shows for a topic. */
export function currentFill(map, node) {
  return normalizeHexColor(node.fillColor) || normalizeHexColor(nodeFillColor(map, node)) || "#ff4d4f";
}
