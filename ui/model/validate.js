// Structural tests for opened values. They change nothing; repair comes afterwards and relies
// on what they guarantee (one tree from an existing central topic, within the limits).
import {
  MAP_VERSION,
  MAX_PROJECT_CANVASES,
  MAX_PROJECT_DEPTH,
  MAX_PROJECT_NODES,
  PROJECT_VERSION,
} from "./constants.js";
import { hasOwn, isRecord } from "./read.js";

export function isValidMap(value) {
  if (!isRecord(value) || value.version !== MAP_VERSION || typeof value.title !== "string") return false;
  const { nodes, rootId } = value;
  if (!isRecord(nodes) || typeof rootId !== "string") return false;
  const count = Object.keys(nodes).length;
  if (count < 1 || count > MAX_PROJECT_NODES || !hasOwn(nodes, rootId)) return false;

  // Depth first with an explicit stack; a topic seen twice means a cycle or a second parent.
  const visited = new Set();
  const stack = [[rootId, null, 0]];
  while (stack.length) {
    const [id, expectedParent, depth] = stack.pop();
    if (depth > MAX_PROJECT_DEPTH) return false;
    if (visited.has(id)) return false;
    const node = nodes[id];
    if (!isRecord(node) || node.id !== id || typeof node.label !== "string") return false;
    if (!Array.isArray(node.children) || !hasOwn(node, "parentId") || node.parentId !== expectedParent) return false;
    visited.add(id);
    const seen = new Set();
    for (const child of node.children) {
      if (typeof child !== "string" || !hasOwn(nodes, child) || seen.has(child)) return false;
      seen.add(child);
    }
    for (let index = node.children.length - 1; index >= 0; index -= 1) {
      stack.push([node.children[index], id, depth + 1]);
    }
  }
  return visited.size === count;
}

export function isValidProject(value) {
  if (!isRecord(value) || value.version !== PROJECT_VERSION) return false;
  const { canvases } = value;
  if (!Array.isArray(canvases) || canvases.length < 1 || canvases.length > MAX_PROJECT_CANVASES) return false;
  const ids = new Set();
  for (const canvas of canvases) {
    if (!isRecord(canvas) || typeof canvas.id !== "string" || canvas.id === "" || ids.has(canvas.id)) return false;
    ids.add(canvas.id);
    if (typeof canvas.name !== "string" || !isValidMap(canvas.map)) return false;
  }
  return true;
}
