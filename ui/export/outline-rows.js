// The topic rows of the Word and Excel exports: every topic of a map, collapsed branches and
// free topics included, in the order of the child lists. Pure: no page access.
import { nodeOf } from "../model/tree.js";

const textOf = (value) => (typeof value === "string" ? value : "");

/** One row per topic: {order, label, depth, markers, note}. */
export function outlineRows(map) {
  const rows = [];
  const root = nodeOf(map, map.rootId);
  if (!root) return rows;
  // An explicit stack: maps may nest 256 levels, and a walk must not depend on the call stack.
  const stack = [[root, 0]];
  while (stack.length) {
    const [node, depth] = stack.pop();
    rows.push({
      order: rows.length + 1,
      label: textOf(node.label),
      depth,
      markers: (Array.isArray(node.markers) ? node.markers : []).map((marker) => textOf(marker?.label)).join("、"),
      note: textOf(node.note),
    });
    const children = Array.isArray(node.children) ? node.children : [];
    for (let i = children.length - 1; i >= 0; i -= 1) {
      const child = nodeOf(map, children[i]);
      if (child) stack.push([child, depth + 1]);
    }
  }
  return rows;
}
