// One walk over the active map per drawing pass. The layouts, metrics, topic views and
// connectors ask the same tree questions thousands of times per pass (depth, side,
// free-tree membership, subtree size); answering them from one table keeps a pass linear
// in the number of topics. The answers equal those of the tree queries on the map.

const own = Object.prototype.hasOwnProperty;

export function nodeOf(map, id) {
  return typeof id === "string" && own.call(map.nodes, id) ? map.nodes[id] : undefined;
}

const EMPTY = Object.freeze([]);

export function buildTreeIndex(map) {
  const nodes = map.nodes;
  const rootId = map.rootId;
  const root = nodeOf(map, rootId);
  const layout = map.layout;
  const balanced = layout === "balanced";
  // id -> {node, depth, side, free, size, regular}; side is where the topic is placed:
  // "root", "left", "right" or "down" (free-topic trees always "right").
  const info = new Map();
  const sideCollapsed = {
    left: balanced && !!(root && root.collapsedSides && root.collapsedSides.left),
    right: balanced && !!(root && root.collapsedSides && root.collapsedSides.right),
  };
  const mainSide = (node) => {
    if (layout === "right" || layout === "left") return layout;
    if (layout === "org") return "down";
    // In the balanced layout anything but "left" stands on the right, so every branch has a place.
    return node.side === "left" ? "left" : "right";
  };

  const visit = (id, node, depth, side, free) => {
    const entry = { node, depth, side, free, size: 1, regular: EMPTY };
    info.set(id, entry);
    const children = node.children;
    if (!Array.isArray(children) || children.length === 0) return 1;
    let regular = null;
    let size = 1;
    for (let i = 0; i < children.length; i += 1) {
      const childId = children[i];
      if (typeof childId !== "string" || !own.call(nodes, childId) || info.has(childId)) continue;
      const child = nodes[childId];
      const childFree = depth === 0 ? !!child.free : free;
      if (!child.free) (regular ??= []).push(childId);
      size += visit(childId, child, depth + 1, depth === 0 ? (child.free ? "right" : mainSide(child)) : side, childFree);
    }
    if (regular) entry.regular = regular;
    entry.size = size;
    return size;
  };
  if (root) visit(rootId, root, 0, "root", false);

  const regularChildren = (id) => info.get(id)?.regular ?? EMPTY;
  const collapsed = (id) => !!info.get(id)?.node.collapsed;

  // Children shown below a topic: none when collapsed; the central topic of a balanced map
  // also hides the branches of a collapsed side.
  const visibleChildren = (id) => {
    const entry = info.get(id);
    if (!entry || entry.node.collapsed) return EMPTY;
    if (id === rootId && (sideCollapsed.left || sideCollapsed.right)) {
      return entry.regular.filter((childId) => !sideCollapsed[info.get(childId).side]);
    }
    return entry.regular;
  };

  const freeTopics = [];
  if (root && Array.isArray(root.children)) {
    for (const childId of root.children) {
      const entry = info.get(childId);
      if (entry && entry.free && entry.depth === 1 && !freeTopics.includes(childId)) freeTopics.push(childId);
    }
  }

  const visible = [];
  const listed = new Set();
  const walk = (id) => {
    if (listed.has(id)) return;
    listed.add(id);
    visible.push(id);
    const children = visibleChildren(id);
    for (let i = 0; i < children.length; i += 1) walk(children[i]);
  };
  if (root) {
    walk(rootId);
    for (const freeId of freeTopics) walk(freeId);
  }

  return {
    map,
    rootId,
    root,
    layout,
    visible,
    freeTopics,
    info,
    node: (id) => info.get(id)?.node ?? nodeOf(map, id),
    depth: (id) => info.get(id)?.depth ?? climbDepth(map, id),
    isFreeTree: (id) => !!info.get(id)?.free,
    placementSide: (id) => info.get(id)?.side ?? "right",
    subtreeSize: (id) => info.get(id)?.size ?? 0,
    regularChildren,
    visibleChildren,
    collapsed,
    rootSideCollapsed: (side) => !!sideCollapsed[side],
    isVisible: (id) => listed.has(id),
  };
}

function climbDepth(map, id) {
  let steps = 0;
  let node = nodeOf(map, id);
  while (node && node.parentId != null && steps <= 10000) {
    node = nodeOf(map, node.parentId);
    if (!node) break;
    steps += 1;
  }
  return steps;
}
