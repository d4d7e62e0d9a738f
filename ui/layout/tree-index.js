// One walk over the active map per drawing pass. The layouts, metrics, topic views and
// connectors ask the same tree questions thousands of times per pass (depth, side,
// free-tree membership, subtree size); answering them from one table keeps a pass linear
// in the number of topics. The answers equal those of the tree queries on the map.

import { nodeOf } from "../model/tree.js";

export { nodeOf };

const own = Object.prototype.hasOwnProperty;

const EMPTY = Object.freeze([]);

/**
 * `previous` (optional): the index of the last pass, whose entry objects are reused (and
 * overwritten), so that a pass does not allocate one object per topic. It must not be
 * used afterwards.
 */
export function buildTreeIndex(map, previous = null) {
  // The answers are closures, made where the last index was never in scope: WebKitGTK's
  // engine keeps a strict function's arguments alive for the closures it makes, even once
  // set to null, so each index would keep the one before it, and through their entries
  // the element of every topic drawn since.
  return answersOf(map, walkEntries(map, previous ? previous.info : null));
}

// The entries of every topic reachable from the central topic, reusing `recycled` (id ->
// entry) where it has them; the visible ones in drawing order.
function walkEntries(map, recycled) {
  const nodes = map.nodes;
  const rootId = map.rootId;
  const root = nodeOf(map, rootId);
  const layout = map.layout;
  const balanced = layout === "balanced";
  // id -> entry {id, node, parent, depth, side, free, size, regular, regularEntries, visible};
  // side is where the topic is placed: "root", "left", "right" or "down" (free-topic trees
  // always "right"). The metrics and the layout keep their per-pass values on the entries.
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

  const visit = (id, node, depth, side, free, parent) => {
    let entry = recycled ? recycled.get(id) : undefined;
    if (entry) {
      entry.node = node;
      entry.parent = parent;
      entry.depth = depth;
      entry.side = side;
      entry.free = free;
      entry.size = 1;
      entry.regular = EMPTY;
      entry.regularEntries = EMPTY;
      entry.visible = false;
      entry.listedFree = false;
      entry.w = entry.lc = entry.est = entry.mh = entry.band = entry.unit = entry.rec = undefined;
      entry.bandStamp = entry.unitStamp = null;
    } else {
      entry = {
        id, node, parent, depth, side, free, size: 1, regular: EMPTY, regularEntries: EMPTY, visible: false, listedFree: false,
        w: undefined, lc: undefined, est: undefined, mh: undefined, band: undefined, unit: undefined, rec: undefined,
        bandStamp: null, unitStamp: null,
      };
    }
    info.set(id, entry);
    const children = node.children;
    if (!Array.isArray(children) || children.length === 0) return entry;
    let regular = null;
    let regularEntries = null;
    let size = 1;
    for (let i = 0; i < children.length; i += 1) {
      const childId = children[i];
      if (typeof childId !== "string" || !own.call(nodes, childId) || info.has(childId)) continue;
      const child = nodes[childId];
      const childFree = depth === 0 ? !!child.free : free;
      const childEntry = visit(childId, child, depth + 1, depth === 0 ? (child.free ? "right" : mainSide(child)) : side, childFree, entry);
      if (!child.free) {
        (regular ??= []).push(childId);
        (regularEntries ??= []).push(childEntry);
      }
      size += childEntry.size;
    }
    if (regular) {
      entry.regular = regular;
      entry.regularEntries = regularEntries;
    }
    entry.size = size;
    return entry;
  };
  const rootEntry = root ? visit(rootId, root, 0, "root", false, null) : null;

  const freeTopics = [];
  const freeEntries = [];
  if (root && Array.isArray(root.children)) {
    for (const childId of root.children) {
      const entry = info.get(childId);
      if (entry && entry.free && entry.depth === 1 && !entry.listedFree) {
        entry.listedFree = true;
        freeTopics.push(childId);
        freeEntries.push(entry);
      }
    }
  }

  const visible = [];
  const visibleEntries = [];
  const walk = (entry) => {
    if (entry.visible) return;
    entry.visible = true;
    visible.push(entry.id);
    visibleEntries.push(entry);
    const children = visibleChildEntriesOf(entry, rootEntry, sideCollapsed);
    for (let i = 0; i < children.length; i += 1) walk(children[i]);
  };
  if (rootEntry) {
    walk(rootEntry);
    for (const entry of freeEntries) walk(entry);
  }
  return { rootId, root, rootEntry, layout, sideCollapsed, visible, visibleEntries, freeTopics, freeEntries, info };
}

// Children shown below a topic: none when collapsed; the central topic of a balanced map
// also hides the branches of a collapsed side.
function visibleChildEntriesOf(entry, rootEntry, sideCollapsed) {
  if (entry.node.collapsed) return EMPTY;
  if (entry === rootEntry && (sideCollapsed.left || sideCollapsed.right)) {
    return entry.regularEntries.filter((child) => !sideCollapsed[child.side]);
  }
  return entry.regularEntries;
}

function answersOf(map, walked) {
  const { rootId, root, rootEntry, layout, sideCollapsed, visible, visibleEntries, freeTopics, freeEntries, info } = walked;
  const regularChildren = (id) => info.get(id)?.regular ?? EMPTY;
  const collapsed = (id) => !!info.get(id)?.node.collapsed;
  const visibleChildEntries = (entry) => visibleChildEntriesOf(entry, rootEntry, sideCollapsed);
  const visibleChildren = (id) => {
    const entry = info.get(id);
    return entry ? visibleChildEntries(entry).map((child) => child.id) : EMPTY;
  };
  return {
    map,
    rootId,
    root,
    rootEntry,
    layout,
    visible,
    visibleEntries,
    freeTopics,
    freeEntries,
    info,
    visibleChildEntries,
    node: (id) => info.get(id)?.node ?? nodeOf(map, id),
    depth: (id) => info.get(id)?.depth ?? climbDepth(map, id),
    isFreeTree: (id) => !!info.get(id)?.free,
    placementSide: (id) => info.get(id)?.side ?? "right",
    subtreeSize: (id) => info.get(id)?.size ?? 0,
    regularChildren,
    visibleChildren,
    collapsed,
    rootSideCollapsed: (side) => !!sideCollapsed[side],
    isVisible: (id) => !!info.get(id)?.visible,
  };
}

/** Depth of a topic by walking up its parents, for maps without an index. */
export function climbDepth(map, id) {
  let steps = 0;
  let node = nodeOf(map, id);
  while (node && node.parentId != null && steps <= 10000) {
    node = nodeOf(map, node.parentId);
    if (!node) break;
    steps += 1;
  }
  return steps;
}
