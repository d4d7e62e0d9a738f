// The four tree layouts: every visible topic gets {x, y, side[, free]} in world
// coordinates (origin at the centre of the central topic, y downwards). `x` is the
// topic's anchor: its centre for "root" and "down", its left edge for "right", its right
// edge for "left". Band heights and unit widths are cached within one call.

export const SIBLING_ROW_GAP = 0;
export const PRIMARY_BRANCH_ROW_GAP = 6;
export const FREE_TOPIC_ROW_GAP = 0;
export const ORG_LEVEL_ROW_GAP = 26;
export const CENTRAL_GAP = 54;
export const LEVEL_GAP = 36;
export const ORG_MARGIN = 14;

/** Lays out the map of `index` (see tree-index.js) with `metrics` (see metrics.js). */
export function layoutMap(index, metrics) {
  const positions = new Map();
  const { root, rootId } = index;
  if (!root) return positions;
  const bands = new Map();

  const subtreeHeight = (id) => {
    let h = bands.get(id);
    if (h !== undefined) return h;
    const own = metrics.defaultNodeHeight(id);
    const children = index.collapsed(id) ? [] : index.regularChildren(id);
    if (children.length === 0) {
      h = own;
    } else {
      let sum = (children.length - 1) * SIBLING_ROW_GAP;
      for (const childId of children) sum += subtreeHeight(childId);
      h = Math.max(own, sum);
    }
    bands.set(id, h);
    return h;
  };

  const placeBand = (id, top, side, x) => {
    const h = subtreeHeight(id);
    positions.set(id, { x, y: top + h / 2, side });
    const children = index.collapsed(id) ? [] : index.regularChildren(id);
    if (children.length === 0) return;
    const w = metrics.estimatedNodeWidth(id);
    const childX = side === "left" ? x - w - LEVEL_GAP : x + w + LEVEL_GAP;
    if (children.length === 1) {
      placeBand(children[0], top + h / 2 - subtreeHeight(children[0]) / 2, side, childX);
      return;
    }
    let cursor = top;
    for (const childId of children) {
      placeBand(childId, cursor, side, childX);
      cursor += subtreeHeight(childId) + SIBLING_ROW_GAP;
    }
  };

  if (index.layout === "org") {
    layoutOrg(index, metrics, positions);
  } else {
    positions.set(rootId, { x: 0, y: 0, side: "root" });
    const branches = root.collapsed ? [] : index.regularChildren(rootId);
    for (const side of ["left", "right"]) {
      if (index.rootSideCollapsed(side)) continue;
      const list = branches.filter((id) => index.placementSide(id) === side);
      if (list.length === 0) continue;
      let total = (list.length - 1) * PRIMARY_BRANCH_ROW_GAP;
      for (const id of list) total += subtreeHeight(id);
      let top = -total / 2;
      const half = metrics.estimatedNodeWidth(rootId) / 2 + CENTRAL_GAP;
      const x = side === "left" ? -half : half;
      for (const id of list) {
        placeBand(id, top, side, x);
        top += subtreeHeight(id) + PRIMARY_BRANCH_ROW_GAP;
      }
    }
  }

  // Free-topic trees: from the stored left edge and centre, children always to the right
  // and always centred on their parent.
  const placeFree = (id, x, y) => {
    const children = index.collapsed(id) ? [] : index.regularChildren(id);
    if (children.length === 0) return;
    let total = (children.length - 1) * FREE_TOPIC_ROW_GAP;
    for (const childId of children) total += subtreeHeight(childId);
    let top = y - total / 2;
    const childX = x + metrics.estimatedNodeWidth(id) + LEVEL_GAP;
    for (const childId of children) {
      const h = subtreeHeight(childId);
      const cy = top + h / 2;
      positions.set(childId, { x: childX, y: cy, side: "right" });
      placeFree(childId, childX, cy);
      top += h + FREE_TOPIC_ROW_GAP;
    }
  };
  for (const freeId of index.freeTopics) {
    const node = index.node(freeId);
    const fp = node.freePosition || {};
    const x = Number.isFinite(fp.x) ? fp.x : 0;
    const y = Number.isFinite(fp.y) ? fp.y : 0;
    positions.set(freeId, { x, y, side: "right", free: true });
    placeFree(freeId, x, y);
  }
  return positions;
}

function layoutOrg(index, metrics, positions) {
  const { rootId } = index;
  const levelHeights = [];
  const record = (id, d) => {
    const h = metrics.defaultNodeHeight(id);
    if (!(levelHeights[d] >= h)) levelHeights[d] = h;
    if (index.collapsed(id)) return;
    for (const childId of index.regularChildren(id)) record(childId, d + 1);
  };
  record(rootId, 0);
  const centres = [0];
  for (let d = 1; d < levelHeights.length; d += 1) {
    centres[d] = centres[d - 1] + levelHeights[d - 1] / 2 + ORG_LEVEL_ROW_GAP + levelHeights[d] / 2;
  }

  const units = new Map();
  const unitWidth = (id) => {
    let u = units.get(id);
    if (u !== undefined) return u;
    const own = metrics.estimatedNodeWidth(id) + ORG_MARGIN;
    const children = index.collapsed(id) ? [] : index.regularChildren(id);
    if (children.length === 0) {
      u = own;
    } else {
      let sum = 0;
      for (const childId of children) sum += unitWidth(childId);
      u = Math.max(own, sum);
    }
    units.set(id, u);
    return u;
  };

  const place = (id, d, left, width) => {
    positions.set(id, { x: left + width / 2, y: centres[d], side: id === rootId ? "root" : "down" });
    if (index.collapsed(id)) return;
    const children = index.regularChildren(id);
    let sum = 0;
    for (const childId of children) sum += unitWidth(childId);
    let cursor = left + Math.max(0, (width - sum) / 2);
    for (const childId of children) {
      const u = unitWidth(childId);
      place(childId, d + 1, cursor, u);
      cursor += u;
    }
  };
  const total = unitWidth(rootId);
  place(rootId, 0, -total / 2, total);
}

/** The box of a placed topic from its placement and its drawn (or estimated) size. */
export function nodeRect(pos, width, height) {
  let left;
  if (pos.side === "left") left = pos.x - width;
  else if (pos.side === "right") left = pos.x;
  else left = pos.x - width / 2;
  const top = pos.y - height / 2;
  return { left, right: left + width, top, bottom: top + height, width, height };
}
