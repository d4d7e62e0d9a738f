// Queries over one map's tree: visibility, sides, depth, collapse state and new topic ids.
// Each takes the map it works on; the setters change it in place and belong inside a commit.
import { MAX_PROJECT_DEPTH } from "./constants.js";
import { hasOwn, isEmpty } from "./read.js";

export const nodeOf = (map, id) => (typeof id === "string" && hasOwn(map.nodes, id) ? map.nodes[id] : undefined);
export const rootOf = (map) => nodeOf(map, map.rootId);
export const isFreeTopic = (node) => Boolean(node) && !isEmpty(node.free);

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

// "n-", the time in base 36 and four random digits, drawn again while the id is taken by a
// topic or a summary, or its summary form is, so thousands drawn within one millisecond
// (a paste puts each topic in the map before drawing the next id) stay distinct.
export function uid(map, now = Date.now, random = Math.random) {
  const summaryIds = new Set((Array.isArray(map.summaries) ? map.summaries : []).map((summary) => summary.id));
  for (;;) {
    let id = `n-${now().toString(36)}`;
    for (let digit = 0; digit < 4; digit += 1) id += BASE36[Math.floor(random() * 36) % 36];
    if (!hasOwn(map.nodes, id) && !summaryIds.has(id) && !summaryIds.has(`summary-${id}`)) return id;
  }
}

export function branchSide(map, id) {
  if (map.layout === "right") return "right";
  if (map.layout === "left") return "left";
  if (map.layout === "org") return "down";
  let node = nodeOf(map, id);
  if (!node) return "right";
  // Bounded climb: a broken parent chain must not hang the page.
  for (let steps = 0; steps <= MAX_PROJECT_DEPTH; steps += 1) {
    const parent = nodeOf(map, node.parentId);
    if (!parent || node.parentId === map.rootId) break;
    node = parent;
  }
  return node.side === "left" || node.side === "right" ? node.side : "right";
}

export function rootSideCollapsed(map, side) {
  if (map.layout !== "balanced") return false;
  const root = rootOf(map);
  return Boolean(root && root.collapsedSides && root.collapsedSides[side]);
}

export function visibleRegularChildren(map, node) {
  if (!node || node.collapsed) return [];
  const isBalancedRoot = node.id === map.rootId && map.layout === "balanced";
  return node.children.filter((id) => {
    const child = nodeOf(map, id);
    if (!child || isFreeTopic(child)) return false;
    return !(isBalancedRoot && rootSideCollapsed(map, branchSide(map, id)));
  });
}

export function visibleIds(map) {
  const listed = new Set();
  const order = [];
  const walk = (startId) => {
    const stack = [startId];
    while (stack.length) {
      const id = stack.pop();
      if (listed.has(id)) continue;
      listed.add(id);
      order.push(id);
      const children = visibleRegularChildren(map, nodeOf(map, id));
      for (let index = children.length - 1; index >= 0; index -= 1) stack.push(children[index]);
    }
  };
  const root = rootOf(map);
  if (!root) return order;
  walk(root.id);
  for (const id of root.children) if (isFreeTopic(nodeOf(map, id))) walk(id);
  return order;
}

function rootIsBalanced(map, node) {
  return node.id === map.rootId && map.layout === "balanced";
}

export function nodeCollapsedState(map, node) {
  if (!node) return false;
  if (!rootIsBalanced(map, node)) return Boolean(node.collapsed);
  const sides = new Set();
  for (const id of node.children) {
    const child = nodeOf(map, id);
    if (child && !isFreeTopic(child)) sides.add(branchSide(map, id));
  }
  return sides.size > 0 && [...sides].every((side) => rootSideCollapsed(map, side));
}

export function setNodeCollapsed(map, node, value) {
  if (!node) return;
  if (rootIsBalanced(map, node)) {
    node.collapsed = false;
    if (!node.collapsedSides) node.collapsedSides = { left: false, right: false };
    node.collapsedSides.left = value;
    node.collapsedSides.right = value;
  } else {
    node.collapsed = value;
  }
}

export const toggleNodeCollapsed = (map, node) => setNodeCollapsed(map, node, !nodeCollapsedState(map, node));

export function setDescendantBranchesCollapsed(map, node, value) {
  if (!node) return;
  for (const id of node.children) {
    const child = nodeOf(map, id);
    if (!child) continue;
    if (child.children.length > 0) setNodeCollapsed(map, child, value);
    setDescendantBranchesCollapsed(map, child, value);
  }
}

export function isFreeTree(map, id) {
  let node = nodeOf(map, id);
  for (let steps = 0; node && node.id !== map.rootId && steps <= MAX_PROJECT_DEPTH; steps += 1) {
    if (isFreeTopic(node)) return true;
    node = nodeOf(map, node.parentId);
  }
  return false;
}

export function nodeDepth(map, id) {
  let node = nodeOf(map, id);
  let depth = 0;
  const limit = Object.keys(map.nodes).length;
  while (node && depth < limit) {
    const parent = nodeOf(map, node.parentId);
    if (!parent) break;
    depth += 1;
    node = parent;
  }
  return depth;
}

// Levels below a topic: 0 for a topic without children.
export function subtreeHeight(map, id) {
  const start = nodeOf(map, id);
  if (!start) return 0;
  let height = 0;
  const stack = [[start, 0]];
  const seen = new Set();
  while (stack.length) {
    const [node, level] = stack.pop();
    if (seen.has(node.id)) continue;
    seen.add(node.id);
    height = Math.max(height, level);
    for (const childId of node.children) {
      const child = nodeOf(map, childId);
      if (child) stack.push([child, level + 1]);
    }
  }
  return height;
}

// The one depth test for edits: may a subtree `height` levels tall hang below `parentId`?
// Adding (height 0), moving and pasting refuse what this refuses, so the editor never writes a
// map that opening would refuse.
export function fitsDepthLimit(map, parentId, height = 0) {
  return nodeDepth(map, parentId) + 1 + height <= MAX_PROJECT_DEPTH;
}
