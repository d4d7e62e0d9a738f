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

const EMPTY = Object.freeze([]);

/** Lays out the map of `index` (see tree-index.js) with `metrics` (see metrics.js). */
export function layoutMap(index, metrics) {
  const positions = new Map();
  const rootEntry = index.rootEntry;
  if (!rootEntry) return positions;
  const stamp = {}; // band heights and unit widths are cached on the entries for this call
  const childrenOf = (e) => (e.node.collapsed ? EMPTY : e.regularEntries);

  const subtreeHeight = (e) => {
    if (e.bandStamp === stamp) return e.band;
    const own = metrics.heightOf(e);
    const children = childrenOf(e);
    let h = own;
    if (children.length > 0) {
      let sum = (children.length - 1) * SIBLING_ROW_GAP;
      for (let i = 0; i < children.length; i += 1) sum += subtreeHeight(children[i]);
      if (sum > h) h = sum;
    }
    e.band = h;
    e.bandStamp = stamp;
    return h;
  };

  const placeBand = (e, top, side, x) => {
    const h = subtreeHeight(e);
    positions.set(e.id, { x, y: top + h / 2, side });
    const children = childrenOf(e);
    if (children.length === 0) return;
    const w = metrics.widthOf(e);
    const childX = side === "left" ? x - w - LEVEL_GAP : x + w + LEVEL_GAP;
    if (children.length === 1) {
      placeBand(children[0], top + h / 2 - subtreeHeight(children[0]) / 2, side, childX);
      return;
    }
    let cursor = top;
    for (let i = 0; i < children.length; i += 1) {
      placeBand(children[i], cursor, side, childX);
      cursor += subtreeHeight(children[i]) + SIBLING_ROW_GAP;
    }
  };

  if (index.layout === "org") {
    layoutOrg(index, metrics, positions, stamp, childrenOf);
  } else {
    positions.set(rootEntry.id, { x: 0, y: 0, side: "root" });
    const branches = childrenOf(rootEntry);
    for (const side of ["left", "right"]) {
      if (index.rootSideCollapsed(side)) continue;
      const list = branches.filter((e) => e.side === side);
      if (list.length === 0) continue;
      let total = (list.length - 1) * PRIMARY_BRANCH_ROW_GAP;
      for (const e of list) total += subtreeHeight(e);
      let top = -total / 2;
      const half = metrics.widthOf(rootEntry) / 2 + CENTRAL_GAP;
      const x = side === "left" ? -half : half;
      for (const e of list) {
        placeBand(e, top, side, x);
        top += subtreeHeight(e) + PRIMARY_BRANCH_ROW_GAP;
      }
    }
  }

  // Free-topic trees: from the stored left edge and centre, children always to the right
  // and always centred on their parent.
  const placeFree = (e, x, y) => {
    const children = childrenOf(e);
    if (children.length === 0) return;
    let total = (children.length - 1) * FREE_TOPIC_ROW_GAP;
    for (const child of children) total += subtreeHeight(child);
    let top = y - total / 2;
    const childX = x + metrics.widthOf(e) + LEVEL_GAP;
    for (const child of children) {
      const h = subtreeHeight(child);
      const cy = top + h / 2;
      positions.set(child.id, { x: childX, y: cy, side: "right" });
      placeFree(child, childX, cy);
      top += h + FREE_TOPIC_ROW_GAP;
    }
  };
  for (const e of index.freeEntries) {
    const fp = e.node.freePosition || {};
    const x = Number.isFinite(fp.x) ? fp.x : 0;
    const y = Number.isFinite(fp.y) ? fp.y : 0;
    positions.set(e.id, { x, y, side: "right", free: true });
    placeFree(e, x, y);
  }
  return positions;
}

function layoutOrg(index, metrics, positions, stamp, childrenOf) {
  const rootEntry = index.rootEntry;
  const levelHeights = [];
  const record = (e, d) => {
    const h = metrics.heightOf(e);
    if (!(levelHeights[d] >= h)) levelHeights[d] = h;
    for (const child of childrenOf(e)) record(child, d + 1);
  };
  record(rootEntry, 0);
  const centres = [0];
  for (let d = 1; d < levelHeights.length; d += 1) {
    centres[d] = centres[d - 1] + levelHeights[d - 1] / 2 + ORG_LEVEL_ROW_GAP + levelHeights[d] / 2;
  }

  const unitWidth = (e) => {
    if (e.unitStamp === stamp) return e.unit;
    const own = metrics.widthOf(e) + ORG_MARGIN;
    let u = own;
    const children = childrenOf(e);
    if (children.length > 0) {
      let sum = 0;
      for (const child of children) sum += unitWidth(child);
      if (sum > u) u = sum;
    }
    e.unit = u;
    e.unitStamp = stamp;
    return u;
  };

  const place = (e, d, left, width) => {
    positions.set(e.id, { x: left + width / 2, y: centres[d], side: e === rootEntry ? "root" : "down" });
    const children = childrenOf(e);
    if (children.length === 0) return;
    let sum = 0;
    for (const child of children) sum += unitWidth(child);
    let cursor = left + Math.max(0, (width - sum) / 2);
    for (const child of children) {
      const u = unitWidth(child);
      place(child, d + 1, cursor, u);
      cursor += u;
    }
  };
  const total = unitWidth(rootEntry);
  place(rootEntry, 0, -total / 2, total);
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
