// Connector shapes as SVG path data, and the plan of which connectors a map draws.
// Numbers are written in the default number form of the language (the shortest decimal
// that reads back to the same value); commands and numbers are separated by single spaces.

const n = (value) => String(value);

export function connectionPath(lineStyle, x1, y1, x2, y2) {
  if (lineStyle === "straight") return `M ${n(x1)} ${n(y1)} L ${n(x2)} ${n(y2)}`;
  if (lineStyle === "elbow") {
    const middle = (x1 + x2) / 2;
    return `M ${n(x1)} ${n(y1)} L ${n(middle)} ${n(y1)} L ${n(middle)} ${n(y2)} L ${n(x2)} ${n(y2)}`;
  }
  if (Math.abs(y2 - y1) < 1) return `M ${n(x1)} ${n(y1)} L ${n(x2)} ${n(y2)}`;
  const direction = x2 >= x1 ? 1 : -1;
  const v = y2 >= y1 ? 1 : -1;
  const turnX = x1 + direction * Math.min(22, Math.abs(x2 - x1) * 0.42);
  const r = Math.min(8, Math.abs(y2 - y1) / 2, Math.abs(x2 - turnX) / 2);
  return [
    `M ${n(x1)} ${n(y1)}`,
    `H ${n(turnX - direction * r)}`,
    `Q ${n(turnX)} ${n(y1)} ${n(turnX)} ${n(y1 + v * r)}`,
    `V ${n(y2 - v * r)}`,
    `Q ${n(turnX)} ${n(y2)} ${n(turnX + direction * r)} ${n(y2)}`,
    `H ${n(x2)}`,
  ].join(" ");
}

export function compactBranchPath(x1, y1, endpoints) {
  if (!endpoints || endpoints.length === 0) return "";
  const points = [...endpoints].sort((a, b) => a.y - b.y);
  if (points.length === 1) return `M ${n(x1)} ${n(y1)} H ${n(points[0].x)}`;
  const first = points[0];
  const last = points[points.length - 1];
  const direction = first.x >= x1 ? 1 : -1;
  let room = Infinity;
  for (const p of points) room = Math.min(room, Math.abs(p.x - x1));
  const offset = Math.min(22, Math.max(14, room * 0.42));
  const trunkX = x1 + direction * offset;
  const r = Math.min(9, Math.max(5, (last.y - first.y) / 6), Math.max(5, (room - offset) / 2));
  const parts = [`M ${n(x1)} ${n(y1)} H ${n(trunkX)}`, `M ${n(trunkX)} ${n(first.y + r)} V ${n(last.y - r)}`];
  points.forEach((p, i) => {
    const arm = `Q ${n(trunkX)} ${n(p.y)} ${n(trunkX + direction * r)} ${n(p.y)} H ${n(p.x)}`;
    if (i === 0) parts.push(`M ${n(trunkX)} ${n(p.y + r)} ${arm}`);
    else if (i === points.length - 1) parts.push(`M ${n(trunkX)} ${n(p.y - r)} ${arm}`);
    else parts.push(`M ${n(trunkX)} ${n(p.y)} H ${n(p.x)}`);
  });
  return parts.join(" ");
}

export function orgBranchPath(x1, y1, endpoints, rounded = false) {
  if (!endpoints || endpoints.length === 0) return "";
  const points = [...endpoints].sort((a, b) => a.x - b.x);
  if (points.length === 1) {
    const { x, y } = points[0];
    if (Math.abs(x - x1) < 1) return `M ${n(x1)} ${n(y1)} V ${n(y)}`;
    const middle = (y1 + y) / 2;
    if (!rounded) return `M ${n(x1)} ${n(y1)} V ${n(middle)} H ${n(x)} V ${n(y)}`;
    const s = Math.sign(x - x1);
    return [
      `M ${n(x1)} ${n(y1)}`,
      `V ${n(middle - 6)}`,
      `Q ${n(x1)} ${n(middle)} ${n(x1 + 6 * s)} ${n(middle)}`,
      `H ${n(x - 6 * s)}`,
      `Q ${n(x)} ${n(middle)} ${n(x)} ${n(middle + 6)}`,
      `V ${n(y)}`,
    ].join(" ");
  }
  let top = Infinity;
  for (const p of points) top = Math.min(top, p.y);
  const first = points[0];
  const last = points[points.length - 1];
  const busY = y1 + Math.max(14, Math.min(34, (top - y1) * 0.48));
  const r = rounded ? Math.min(7, Math.max(4, (top - busY) / 4), Math.max(4, (last.x - first.x) / 10)) : 0;
  const parts = [`M ${n(x1)} ${n(y1)} V ${n(busY)}`];
  if (r > 0) {
    parts.push(`M ${n(first.x + r)} ${n(busY)} H ${n(last.x - r)}`);
    parts.push(`M ${n(first.x + r)} ${n(busY)} Q ${n(first.x)} ${n(busY)} ${n(first.x)} ${n(busY + r)} V ${n(first.y)}`);
    parts.push(`M ${n(last.x - r)} ${n(busY)} Q ${n(last.x)} ${n(busY)} ${n(last.x)} ${n(busY + r)} V ${n(last.y)}`);
    for (let i = 1; i < points.length - 1; i += 1) parts.push(`M ${n(points[i].x)} ${n(busY)} V ${n(points[i].y)}`);
  } else {
    parts.push(`M ${n(first.x)} ${n(busY)} H ${n(last.x)}`);
    for (const p of points) parts.push(`M ${n(p.x)} ${n(busY)} V ${n(p.y)}`);
  }
  return parts.join(" ");
}

/**
 * Which connectors the map draws, in drawing order: [{forId, d, highlighted, kind, nums}].
 * `previous` (optional): a Map forId -> an item of an earlier plan, whose text is reused
 * when its kind and end points are the same.
 * `size(id)` gives the drawn element's {width, height}, or null when it is not drawn;
 * `fallbackHeight(id)` is the estimated height used for a child without an element;
 * `sizeOf(entry)` may answer the same for an entry of the tree index.
 * Each path lists the `members` whose selection highlights it.
 */
export function planConnections({ index, positions, size, sizeOf, selectedIds, fallbackHeight, lineStyle, previous }) {
  const out = [];
  // A path whose end points equal those of the previous plan keeps its text.
  const memo = (forId, kind, nums, build) => {
    const before = previous && previous.get(forId);
    if (before && before.kind === kind && before.nums.length === nums.length) {
      let same = true;
      for (let i = 0; i < nums.length && same; i += 1) same = before.nums[i] === nums[i];
      if (same) return { d: before.d, nums, kind };
    }
    return { d: build(), nums, kind };
  };
  const flat = (x1, y1, ends) => {
    const nums = [x1, y1];
    for (const p of ends) nums.push(p.x, p.y);
    return nums;
  };
  const { rootEntry, layout } = index;
  const grouped = new Set();
  const memberIds = (parent, children) => {
    const ids = [parent.id];
    for (const c of children) ids.push(c.id);
    return ids;
  };
  const selected = (e) => selectedIds.has(e.id);
  // Sizes and places by entry; `sizeOf` spares the renderer a lookup per topic.
  const boxOf = sizeOf || ((e) => size(e.id));
  const placedChildren = (e) => {
    const list = [];
    for (const c of e.regularEntries) if (positions.has(c.id)) list.push(c);
    return list;
  };

  if (layout === "org" && (lineStyle === "elbow" || lineStyle === "curve")) {
    for (const e of index.visibleEntries) {
      if (e.free || e.node.collapsed) continue;
      const box = boxOf(e);
      if (!box || e.regularEntries.length === 0) continue;
      const children = placedChildren(e);
      if (children.length === 0) continue;
      const p = positions.get(e.id);
      const ends = children.map((c) => {
        const cp = positions.get(c.id);
        const cb = boxOf(c);
        return { x: cp.x, y: cp.y - (cb ? cb.height : fallbackHeight(c.id)) / 2 };
      });
      const x1 = p.x;
      const y1 = p.y + box.height / 2;
      const kind = lineStyle === "curve" ? "org-round" : "org-square";
      const path = memo(children[0].id, kind, flat(x1, y1, ends), () => orgBranchPath(x1, y1, ends, lineStyle === "curve"));
      out.push({ forId: children[0].id, ...path, highlighted: selected(e) || children.some(selected), members: memberIds(e, children) });
      for (const c of children) grouped.add(c);
    }
  } else if (layout !== "org" && lineStyle === "curve") {
    const trunk = (e, x1, y1, children) => {
      const ends = children.map((c) => positions.get(c.id));
      const path = memo(children[0].id, "trunk", flat(x1, y1, ends), () => compactBranchPath(x1, y1, ends));
      out.push({ forId: children[0].id, ...path, highlighted: selected(e) || children.some(selected), members: memberIds(e, children) });
      for (const c of children) grouped.add(c);
    };
    const rootBox = rootEntry && boxOf(rootEntry);
    const rootPos = rootEntry && positions.get(rootEntry.id);
    if (rootBox && rootPos) {
      for (const side of ["left", "right"]) {
        const children = placedChildren(rootEntry).filter((c) => c.side === side);
        if (children.length === 0) continue;
        const x1 = side === "left" ? rootPos.x - rootBox.width / 2 : rootPos.x + rootBox.width / 2;
        trunk(rootEntry, x1, rootPos.y, children);
      }
    }
    for (const e of index.visibleEntries) {
      if (e === rootEntry || e.regularEntries.length === 0) continue;
      const box = boxOf(e);
      if (!box) continue;
      const children = placedChildren(e);
      if (children.length === 0) continue;
      const p = positions.get(e.id);
      trunk(e, p.side === "left" ? p.x - box.width : p.x + box.width, p.y, children);
    }
  }

  for (const e of index.visibleEntries) {
    if (e === rootEntry || grouped.has(e) || e.node.free || !e.parent) continue;
    const parent = e.parent;
    const parentPos = positions.get(parent.id);
    const childPos = positions.get(e.id);
    const parentBox = boxOf(parent);
    const childBox = boxOf(e);
    if (!parentPos || !childPos || !parentBox || !childBox) continue;
    let x1;
    let y1;
    let y2 = childPos.y;
    if (layout === "org" && !e.free) {
      x1 = parentPos.x;
      y1 = parentPos.y + parentBox.height / 2;
      y2 = childPos.y - childBox.height / 2;
    } else {
      const reach = parent === rootEntry ? parentBox.width / 2 : parentBox.width;
      x1 = childPos.side === "left" ? parentPos.x - reach : parentPos.x + reach;
      y1 = parentPos.y;
    }
    const x2 = childPos.x;
    const path = memo(e.id, lineStyle, [x1, y1, x2, y2], () => connectionPath(lineStyle, x1, y1, x2, y2));
    out.push({ forId: e.id, ...path, highlighted: selected(e), members: [e.id] });
  }
  return out;
}

// The extent of the end points of every path of `plan`: [left, top, right, bottom].
function extentOf(plan) {
  let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const { nums } of plan) {
    for (let i = 0; i + 1 < nums.length; i += 2) {
      if (nums[i] < left) left = nums[i];
      if (nums[i] > right) right = nums[i];
      if (nums[i + 1] < top) top = nums[i + 1];
      if (nums[i + 1] > bottom) bottom = nums[i + 1];
    }
  }
  return [left, top, right, bottom];
}

/**
 * The extent of `plan` as a plan of its own, for which `connectorBox` gives the same box:
 * kept beside a plan, it spares walking every path again while the plan holds (a change of
 * the selection alone widens or narrows strokes, which the margin already covers).
 */
export function planExtent(plan) {
  const nums = extentOf(plan);
  return Number.isFinite(nums[0]) ? [{ nums }] : [];
}

/**
 * The box, in whole world pixels, that holds every connector of `plan` (each path lies
 * within the box of its end points) and every box of `boxes` ({left, right, top, bottom}),
 * widened by `margin` on each side; null when there is nothing to hold.
 */
export function connectorBox(plan, boxes, margin) {
  let [left, top, right, bottom] = extentOf(plan);
  for (const b of boxes) {
    if (b.left < left) left = b.left;
    if (b.right > right) right = b.right;
    if (b.top < top) top = b.top;
    if (b.bottom > bottom) bottom = b.bottom;
  }
  if (!Number.isFinite(left) || !Number.isFinite(top)) return null;
  const x = Math.floor(left - margin);
  const y = Math.floor(top - margin);
  return { x, y, width: Math.ceil(right + margin) - x, height: Math.ceil(bottom + margin) - y };
}
