// The property panel's and the top bar's style edits as named commands on the editor state:
// each click is one commit (one undo entry, none when nothing changed); the text fields and
// colour inputs are focus-bound edits. They touch no page element.
import { commit, focusEditInput, endFocusEdit, beginFocusEdit, showToast, state } from "./state.js";
import { selectedNodes } from "./commands.js";
import { nodeOf, nodeCollapsedState, setNodeCollapsed } from "../model/tree.js";
import { topicLabelForSave } from "./topic-text.js";
import { applyCustomFill, applyPaletteChange, applyPaletteColor } from "../model/topic-style.js";
import { PALETTE_LABELS, normalizeHexColor } from "../model/palettes.js";
import { markerEntry, toggledMarkers } from "../model/markers.js";
import { normalizedExternalUrl } from "../model/links.js";
import { LAYOUTS, LINE_STYLES, LINE_WIDTHS, PALETTE_NAMES, SHAPES, TEXT_ALIGNMENTS } from "../model/constants.js";

export const NOTE_SAVED_MESSAGE = "笔记已保存";
export const LINK_SAVED_MESSAGE = "链接已保存";
export const LINK_EMPTY_MESSAGE = "请输入链接地址";
export const LINK_INVALID_MESSAGE = "链接格式不正确";
export const HEX_INVALID_MESSAGE = "请输入 6 位十六进制颜色值";

const primaryNode = () => nodeOf(state.data, state.selectedId);
const idsOf = (nodes) => nodes.map((node) => node.id);

/**
 * Applies `mutator(node, map)` to every selected topic in one commit, in selection order.
 * Nothing selected: nothing happens. Answers whether the map changed.
 */
export function updateSelectedNodes(mutator, options = {}) {
  const ids = idsOf(selectedNodes());
  if (ids.length === 0) return false;
  return commit((map) => {
    for (const id of ids) mutator(map.nodes[id], map);
  }, options);
}

/** Bold, italic, underline: set everywhere unless every selected topic already has it. */
export function toggleTextFlag(flag) {
  const nodes = selectedNodes();
  if (nodes.length === 0) return false;
  const value = !nodes.every((node) => node[flag] === true);
  return updateSelectedNodes((node) => {
    node[flag] = value;
  });
}

export function setFontSize(size) {
  const value = Number(size);
  if (!Number.isFinite(value) || value <= 0) return false;
  return updateSelectedNodes((node) => {
    node.fontSize = value;
  });
}

export function setTextAlign(align) {
  if (!TEXT_ALIGNMENTS.includes(align)) return false;
  return updateSelectedNodes((node) => {
    node.textAlign = align;
  });
}

export function setShape(shape) {
  if (!SHAPES.includes(shape)) return false;
  return updateSelectedNodes((node) => {
    node.shape = shape;
  });
}

/** The collapse check box: only the primary topic, and only when it has children. */
export function setPrimaryCollapsed(collapsed) {
  const node = primaryNode();
  if (!node || !Array.isArray(node.children) || node.children.length === 0) return false;
  if (nodeCollapsedState(state.data, node) === Boolean(collapsed)) return false;
  return commit((map) => setNodeCollapsed(map, nodeOf(map, node.id), Boolean(collapsed)));
}

// Focus-bound text fields: the label and the note of the primary topic.
export function inputPrimaryLabel(text) {
  const id = state.selectedId;
  if (!primaryNode()) return false;
  return focusEditInput((map) => {
    map.nodes[id].label = topicLabelForSave(text, "");
  }, "fieldEditStart");
}

export function inputPrimaryNote(text) {
  const id = state.selectedId;
  if (!primaryNode()) return false;
  return focusEditInput((map) => {
    map.nodes[id].note = String(text ?? "");
  }, "fieldEditStart");
}

export const beginFieldEdit = () => beginFocusEdit("fieldEditStart");
export const finishFieldEdit = () => endFocusEdit("fieldEditStart");

/** Each intermediate colour of the text colour input. */
export function inputTextColor(value) {
  const color = normalizeHexColor(value);
  if (!color || selectedNodes().length === 0) return false;
  return focusEditInput(() => {
    for (const node of selectedNodes()) node.textColor = color;
  }, "colorEditStart");
}

export const finishColorEdit = () => endFocusEdit("colorEditStart");

/** Colour fills work only on the central topic and its direct children. */
export function fillEditable(nodes = selectedNodes()) {
  const rootId = state.data.rootId;
  return nodes.length > 0 && nodes.every((node) => node.id === rootId || node.parentId === rootId);
}

export function applyPaletteSwatch(key) {
  if (!fillEditable()) return false;
  return updateSelectedNodes((node, map) => applyPaletteColor(map, node, key));
}

/** A custom fill on every selected topic; false when `color` is no colour. */
export function applyCustomNodeColor(color, options = {}) {
  const hex = normalizeHexColor(color);
  if (!hex) return false;
  if (fillEditable()) updateSelectedNodes((node, map) => applyCustomFill(map, node, hex), options);
  return true;
}

export function inputCustomFill(value) {
  const hex = normalizeHexColor(value);
  if (!hex || !fillEditable()) return false;
  return focusEditInput((map) => {
    for (const node of selectedNodes()) applyCustomFill(map, node, hex);
  }, "nodeFillColorEditStart");
}

export const finishNodeFillColorEdit = () => endFocusEdit("nodeFillColorEditStart");

// Map style: the structure page.
export function changePalette(name) {
  if (!PALETTE_NAMES.includes(name)) return false;
  const changed = commit((map) => applyPaletteChange(map, name));
  showToast(`已切换为${PALETTE_LABELS[name]}`);
  return changed;
}

export function changeLayout(layout) {
  if (!LAYOUTS.includes(layout)) return false;
  return commit((map) => {
    map.layout = layout;
  });
}

export function changeLineStyle(style) {
  if (!LINE_STYLES.includes(style)) return false;
  return commit((map) => {
    map.lineStyle = style;
  });
}

export function changeLineWidth(width) {
  const value = Number(width);
  if (!LINE_WIDTHS.includes(value)) return false;
  return commit((map) => {
    map.lineWidth = value;
  });
}

export function inputLineColor(value) {
  const color = normalizeHexColor(value);
  if (!color) return false;
  return focusEditInput((map) => {
    map.lineColor = color;
  }, "lineColorEditStart");
}

export const finishLineColorEdit = () => endFocusEdit("lineColorEditStart");

// Markers.
export function toggleMarker(groupId, itemId) {
  const entry = markerEntry(groupId, itemId);
  const nodes = selectedNodes();
  if (!entry || nodes.length === 0) return false;
  const { lists, refusal } = toggledMarkers(nodes, groupId, entry);
  if (refusal) {
    showToast(refusal);
    return false;
  }
  const ids = idsOf(nodes);
  return commit((map) => {
    ids.forEach((id, i) => {
      map.nodes[id].markers = lists[i];
    });
  });
}

export function clearMarkers() {
  return updateSelectedNodes((node) => {
    // An absent list already means no markers.
    if (Array.isArray(node.markers) && node.markers.length > 0) node.markers = [];
  });
}

// Notes and links of the primary topic, stored with an explicit "保存".
export function savePrimaryNote(text) {
  const id = state.selectedId;
  if (!primaryNode()) return false;
  commit((map) => {
    map.nodes[id].note = String(text ?? "");
  });
  showToast(NOTE_SAVED_MESSAGE);
  return true;
}

export function clearPrimaryNote() {
  const id = state.selectedId;
  if (!primaryNode()) return false;
  commit((map) => {
    map.nodes[id].note = "";
  });
  return true;
}

/** Answers the stored link, or null when it was refused (the message is shown). */
export function savePrimaryLink(text) {
  const id = state.selectedId;
  if (!primaryNode()) return null;
  const trimmed = String(text ?? "").trim();
  if (trimmed === "") {
    showToast(LINK_EMPTY_MESSAGE);
    return null;
  }
  const url = normalizedExternalUrl(trimmed);
  if (url === "") {
    showToast(LINK_INVALID_MESSAGE);
    return null;
  }
  commit((map) => {
    map.nodes[id].link = url;
  });
  showToast(LINK_SAVED_MESSAGE);
  return url;
}

export function clearPrimaryLink() {
  const id = state.selectedId;
  if (!primaryNode()) return false;
  commit((map) => {
    map.nodes[id].link = "";
  });
  return true;
}
