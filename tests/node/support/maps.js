// Small maps for the layout tests. `tree` takes an outline (two spaces per level) whose
// lines are "id" or "id {json of extra members}"; the first line is the central topic.
import { buildTreeIndex } from "../../../ui/layout/tree-index.js";
import { createMetrics } from "../../../ui/layout/metrics.js";
import { layoutMap } from "../../../ui/layout/layout.js";

export function tree(outline, mapMembers = {}) {
  const nodes = {};
  const stack = [];
  let rootId = null;
  for (const raw of outline.split("\n")) {
    if (!raw.trim()) continue;
    const depth = (raw.length - raw.trimStart().length) / 2;
    const text = raw.trim();
    const space = text.indexOf(" ");
    const id = space < 0 ? text : text.slice(0, space);
    const extra = space < 0 ? {} : JSON.parse(text.slice(space + 1));
    stack.length = depth;
    const parentId = depth === 0 ? null : stack[depth - 1];
    nodes[id] = { id, parentId, label: id, children: [], ...extra };
    if (parentId) nodes[parentId].children.push(id);
    else rootId = id;
    stack.push(id);
  }
  return { layout: "balanced", lineStyle: "curve", lineWidth: 1.5, lineColor: "#5f6670", palette: "timeless", rootId, nodes, summaries: [], ...mapMembers };
}

// Every code point is as wide as half the font size (CJK: the whole size).
export function fakeMeasure(font, text) {
  const size = Number(/(\d+(?:\.\d+)?)px/.exec(font)[1]);
  let w = 0;
  for (const ch of text) w += ch.charCodeAt(0) > 0x2e80 ? size : size / 2;
  return w;
}

export function laidOut(map, heights = {}) {
  const index = buildTreeIndex(map);
  const metrics = createMetrics(map, { measure: fakeMeasure, measuredHeights: new Map(Object.entries(heights)), index });
  return { index, metrics, positions: layoutMap(index, metrics) };
}
