// One walk over the active map per drawing pass. The layouts, metrics, topic views and
// connectors ask the same tree questions thousands of times per pass (depth, branch side,
// free-tree membership, subtree size); answering them from one table keeps a pass linear
// in the number of topics. The answers equal those of the tree queries on the map.

const own = Object.prototype.hasOwnProperty;

export function nodeOf(map, id) {
  return typeof id === "string" && own.call(map.nodes, id) ? map.nodes[id] : undefined;
}

export function buildTreeIndex(map) {
  const rootId = map.rootId;
  const root = nodeOf(map, rootId);
  const layout = map.layout;
  const balanced = layout === "balanced";
  const depth = new Map();
  const freeTree = new Set();
  const sideOf = new Map(); // the side a topic is placed on: root, left, right or down
  const size = new Map();
  const regular = new Map(); // id -> existing children that are not free topics

  function regularChildren(id) {
    let list = regular.get(id);
    if (list === undefined) {
      const node = nodeOf(map, id);
      list = [];
      if (node && Array.isArray(node.children)) {
        for (const childId of node.children) {
          const child = nodeOf(map, childId);
          if (child && !child.free) list.push(childId);
        }
      }
      regular.set(id, list);
    }
    return list;
  }

  function rootSideCollapsed(side) {
    return balanced && !!(root && root.collapsedSides && root.collapsedSides[side]);
  }

  // Main branches keep their own side only in the balanced layout; anything but "left"
  // stands on the right there, so every visible branch has a place.
  function mainSide(node) {
    if (layout === "right") return "right";
    if (layout === "left") return "left";
    if (layout === "org") return "down";
    return node.side === "left" ? "left" : "right";
  }

  // Depth, free-tree membership, branch sides and subtree sizes of every reachable topic.
  const visit = (id, d, side, inFree) => {
    if (depth.has(id)) return 0;
    const node = nodeOf(map, id);
    if (!node) return 0;
    depth.set(id, d);
    sideOf.set(id, side);
    if (inFree) freeTree.add(id);
    let count = 1;
    if (Array.isArray(node.children)) {
      for (const childId of node.children) {
        const child = nodeOf(map, childId);
        if (!child) continue;
        let childSide = side;
        let childFree = inFree;
        if (d === 0) {
          childFree = !!child.free;
          childSide = childFree ? "right" : mainSide(child);
        }
        count += visit(childId, d + 1, childSide, childFree);
      }
    }
    size.set(id, count);
    return count;
  };
  if (root) visit(rootId, 0, "root", false);

  function collapsed(id) {
    const node = nodeOf(map, id);
    return !!(node && node.collapsed);
  }

  // Children shown below a topic: none when collapsed; the central topic of a balanced map
  // also hides the branches of a collapsed side.
  function visibleChildren(id) {
    const node = nodeOf(map, id);
    if (!node || node.collapsed) return [];
    const list = regularChildren(id);
    if (id === rootId && balanced && (rootSideCollapsed("left") || rootSideCollapsed("right"))) {
      return list.filter((childId) => !rootSideCollapsed(sideOf.get(childId)));
    }
    return list;
  }

  const freeTopics = [];
  if (root && Array.isArray(root.children)) {
    for (const childId of root.children) {
      const child = nodeOf(map, childId);
      if (child && child.free && !freeTopics.includes(childId)) freeTopics.push(childId);
    }
  }

  const visible = [];
  const listed = new Set();
  const walk = (id) => {
    if (listed.has(id) || !nodeOf(map, id)) return;
    listed.add(id);
    visible.push(id);
    for (const childId of visibleChildren(id)) walk(childId);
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
    node: (id) => nodeOf(map, id),
    depth: (id) => (depth.has(id) ? depth.get(id) : climbDepth(map, id)),
    isFreeTree: (id) => freeTree.has(id),
    placementSide: (id) => sideOf.get(id) ?? "right",
    subtreeSize: (id) => size.get(id) ?? 0,
    regularChildren,
    visibleChildren,
    collapsed,
    rootSideCollapsed,
    isVisible: (id) => listed.has(id),
  };
}

function climbDepth(map, id) {
  let steps = 0;
  let node = nodeOf(map, id);
  const seen = new Set();
  while (node && node.parentId != null && !seen.has(node.id)) {
    seen.add(node.id);
    node = nodeOf(map, node.parentId);
    if (!node) break;
    steps += 1;
  }
  return steps;
}
