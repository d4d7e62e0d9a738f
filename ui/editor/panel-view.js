// What the property panel and the top bar's topic tools show for the editor state, as
// plain data; ui/panels/property-panel.js writes it to the page. `textAlignOf(node)` gives a
// topic's resolved alignment (it needs the text measurer, so the page passes it in).
import { nodeOf, nodeCollapsedState } from "../model/tree.js";
import { defaultFontSize } from "../layout/metrics.js";
import { paletteOf, textColor } from "../model/palettes.js";
import { CUSTOM_COLOR_KEY, DEFAULT_LINE_COLOR, DEFAULT_LINE_WIDTH } from "../model/constants.js";
import { currentFill } from "../model/topic-style.js";
import { hasMarker } from "../model/markers.js";
import { selectedNodesOf } from "./selection-model.js";

export const FONT_SIZES = Object.freeze([12, 14, 16, 18, 20, 24]);
const text = (value) => (typeof value === "string" ? value : "");

function structureView(map) {
  const width = typeof map.lineWidth === "number" && Number.isFinite(map.lineWidth) ? map.lineWidth : DEFAULT_LINE_WIDTH;
  return {
    palette: map.palette || "timeless",
    layout: map.layout || "balanced",
    lineStyle: map.lineStyle || "curve",
    lineWidth: String(width),
    lineColor: map.lineColor || DEFAULT_LINE_COLOR,
  };
}

function summaryHeading(state, map) {
  const count = state.selectedSummaryIds.size;
  const primary = state.selectedSummaryId !== null && count > 0
    ? (map.summaries || []).find((summary) => summary.id === state.selectedSummaryId)
    : null;
  if (count > 1) return { panel: `已选择 ${count} 个概要`, marker: `已选择 ${count} 个概要` };
  if (primary) return { panel: `概要：${text(primary.label)}`, marker: `已选择概要“${text(primary.label)}”` };
  return { panel: "未选择主题", marker: "未选择主题" };
}

/**
 * `countTopics: false` when the map is the one the panel was last refreshed for: its topic
 * count is then not walked again (`nodeCount` is null), which on a large map is most of the
 * refresh after a selection change.
 */
export function panelView(state, textAlignOf = () => "center", { countTopics = true } = {}) {
  const map = state.data;
  const nodes = selectedNodesOf(state, map);
  const primary = nodeOf(map, state.selectedId) || null;
  const rootSelected = nodes.some((node) => node.id === map.rootId);
  const summaryPrimary = state.selectedSummaryId !== null && state.selectedSummaryIds.size > 0;
  const view = {
    hasPrimary: Boolean(primary),
    nodeCount: countTopics ? `${Object.keys(map.nodes).length} 个主题` : null,
    palette: paletteOf(map),
    structure: structureView(map),
    tools: {
      add: Boolean(primary) || summaryPrimary,
      delete: state.selectedSummaryIds.size > 0 || nodes.some((node) => node.id !== map.rootId),
      summary: Boolean(primary) && !rootSelected,
      image: Boolean(primary) && state.selectedIds.size === 1,
    },
  };
  if (!primary) {
    const heading = summaryHeading(state, map);
    return {
      ...view,
      panelNodeName: heading.panel,
      markerNodeName: heading.marker,
      label: "",
      note: "",
      link: "",
      noteCount: "0",
      collapse: { checked: false, disabled: true, label: "请先选择一个主题" },
    };
  }
  const label = text(primary.label);
  const name = nodes.length > 1 ? `已选择 ${nodes.length} 个主题` : label || (primary.image ? "图片主题" : "未命名主题");
  const hasChildren = Array.isArray(primary.children) && primary.children.length > 0;
  const collapsed = nodeCollapsedState(map, primary);
  const size = typeof primary.fontSize === "number" ? primary.fontSize : defaultFontSize(map, primary);
  const activeMarkers = new Set();
  for (const node of nodes) {
    for (const marker of Array.isArray(node.markers) ? node.markers : []) {
      const key = `${marker.group}|${marker.id}`;
      if (!activeMarkers.has(key) && nodes.every((other) => hasMarker(other, marker.group, marker.id))) activeMarkers.add(key);
    }
    break; // a marker every topic carries is one the first carries
  }
  const rootId = map.rootId;
  return {
    ...view,
    panelNodeName: name,
    markerNodeName: name,
    label,
    note: text(primary.note),
    link: text(primary.link),
    noteCount: String(text(primary.note).length),
    collapse: {
      checked: collapsed,
      disabled: !hasChildren,
      label: hasChildren ? "折叠子主题" : "暂无子主题（请选择父主题）",
    },
    collapseButton: {
      text: collapsed ? "+" : "\u2212",
      label: !hasChildren ? "当前主题没有子主题" : collapsed ? "展开子主题" : "折叠子主题",
      ariaDisabled: hasChildren ? "false" : "true",
    },
    bold: primary.bold === true,
    italic: primary.italic === true,
    underline: primary.underline === true,
    fontSize: FONT_SIZES.includes(size) ? String(size) : "",
    textColor: textColor(primary),
    textAlign: textAlignOf(primary),
    shape: primary.shape || "default",
    colorKey: primary.color,
    customActive: primary.color === CUSTOM_COLOR_KEY,
    currentFill: currentFill(map, primary),
    fillEditable: nodes.length > 0 && nodes.every((node) => node.id === rootId || node.parentId === rootId),
    activeMarkers,
  };
}
