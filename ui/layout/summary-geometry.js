// Where every summary of a map is drawn: label sizes, the brace and connector path data,
// how labels step aside from topics and from each other, and how child summaries stack
// beside their parent. Pure: topic boxes come from the drawing pass's size table through
// `rectOf`, text widths through the injected `measure(font, text)`.

// The label element draws with exactly this font (ui/styles.css, `.mind-summary`), so
// the sizes worked out here are the sizes drawn.
export const SUMMARY_FONT_FAMILY = '"Microsoft YaHei", sans-serif';
export const SUMMARY_FONT = `600 13px ${SUMMARY_FONT_FAMILY}`;
export const SUMMARY_DEFAULT_LABEL = "概要";
export const MIN_SUMMARY_WIDTH = 58;
export const MAX_SUMMARY_WIDTH = 560;
const MAX_AUTO_SUMMARY_WIDTH = 180;
const LINE_HEIGHT = 17.55; // 13 px at line height 1.35
const GAP = 12;

const n = (value) => String(value);
const pt = (x, y) => `${n(x)} ${n(y)}`;
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const isManualWidth = (width) => typeof width === "number" && Number.isFinite(width) && width > 0;
const offsetOf = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** A manual label width as stored: a whole number (halves upwards) within 58..560. */
export const clampSummaryWidth = (width) => clamp(Math.round(width), MIN_SUMMARY_WIDTH, MAX_SUMMARY_WIDTH);

export const summaryLabelText = (label) => (typeof label === "string" && label !== "" ? label : SUMMARY_DEFAULT_LABEL);

/** Size of the label box of `{label, width}`. */
export function estimatedSummaryDimensions(summary, measure) {
  const text = summaryLabelText(summary && summary.label);
  const paragraphs = text.split("\n");
  let longest = 0;
  for (const line of paragraphs) longest = Math.max(longest, measure(SUMMARY_FONT, line === "" ? " " : line));
  const width = isManualWidth(summary && summary.width)
    ? clampSummaryWidth(summary.width)
    : clamp(Math.ceil(longest + 24), MIN_SUMMARY_WIDTH, MAX_AUTO_SUMMARY_WIDTH);
  const wrap = Math.max(30, width - 22);
  let lines = 0;
  for (const paragraph of paragraphs) {
    // Advances are never negative: a paragraph that fits as a whole is one line.
    if (paragraph === "" || measure(SUMMARY_FONT, paragraph) <= wrap) {
      lines += 1;
      continue;
    }
    let line = "";
    for (const ch of paragraph) {
      if (line !== "" && measure(SUMMARY_FONT, line + ch) > wrap) {
        lines += 1;
        line = ch;
      } else {
        line += ch;
      }
    }
    lines += 1;
  }
  return { width, height: Math.max(30, Math.ceil(lines * LINE_HEIGHT + 13)) };
}

/** Whether two boxes come closer than `gap` (boxes exactly `gap` apart do not). */
export function boundsOverlap(first, second, gap = GAP) {
  return (
    first.right + gap > second.left &&
    first.left - gap < second.right &&
    first.bottom + gap > second.top &&
    first.top - gap < second.bottom
  );
}

export function verticalSummaryBracePath(x, top, bottom, direction) {
  const d = direction;
  const m = (top + bottom) / 2;
  const c = Math.min(14, Math.max(7, (bottom - top) / 5));
  const s = x - 8 * d;
  const w = x + 5 * d;
  const t = x + 18 * d;
  return [
    `M ${pt(s, top)}`,
    `C ${pt(x, top)} ${pt(x, top + c * 0.45)} ${pt(x, top + c)}`,
    `V ${n(m - c)}`,
    `C ${pt(x, m - 5)} ${pt(w, m - 5)} ${pt(w, m - 3)}`,
    `Q ${pt(w, m)} ${pt(t, m)}`,
    `Q ${pt(w, m)} ${pt(w, m + 3)}`,
    `C ${pt(w, m + 5)} ${pt(x, m + 5)} ${pt(x, m + c)}`,
    `V ${n(bottom - c)}`,
    `C ${pt(x, bottom - c * 0.45)} ${pt(x, bottom)} ${pt(s, bottom)}`,
  ].join(" ");
}

export function horizontalSummaryBracePath(left, right, y) {
  const m = (left + right) / 2;
  const c = Math.min(14, Math.max(7, (right - left) / 5));
  return [
    `M ${pt(left, y - 8)}`,
    `C ${pt(left, y)} ${pt(left + c * 0.45, y)} ${pt(left + c, y)}`,
    `H ${n(m - c)}`,
    `C ${pt(m - 5, y)} ${pt(m - 5, y + 5)} ${pt(m - 3, y + 5)}`,
    `Q ${pt(m, y + 5)} ${pt(m, y + 18)}`,
    `Q ${pt(m, y + 5)} ${pt(m + 3, y + 5)}`,
    `C ${pt(m + 5, y + 5)} ${pt(m + 5, y)} ${pt(m + c, y)}`,
    `H ${n(right - c)}`,
    `C ${pt(right - c * 0.45, y)} ${pt(right, y)} ${pt(right, y - 8)}`,
  ].join(" ");
}

// The connector's cubic segment: three points separated by a comma and a space.
const connector = (ax, ay, c1x, c1y, c2x, c2y, x, y) => `M ${pt(ax, ay)} C ${pt(c1x, c1y)}, ${pt(c2x, c2y)}, ${pt(x, y)}`;

const labelBox = (x, y, w, h) => ({ left: x - w / 2, right: x + w / 2, top: y - h / 2, bottom: y + h / 2 });

function union(boxes) {
  const out = { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity };
  for (const b of boxes) {
    if (b.left < out.left) out.left = b.left;
    if (b.right > out.right) out.right = b.right;
    if (b.top < out.top) out.top = b.top;
    if (b.bottom > out.bottom) out.bottom = b.bottom;
  }
  return out;
}

/** A summary's bounds with its label drawn at width × height around its place (a label being edited). */
export function boundsWithLabel(geometry, width, height) {
  return union([geometry.bounds, labelBox(geometry.labelX, geometry.labelY, width, height)]);
}

/**
 * Lays out every summary of `map`. `positions`: the pass's placements (id -> {x, y, side});
 * `visibleIds`: drawn topics in drawing order; `rectOf(id)`: a placed topic's box from the
 * pass's size table; `sideOf(id)`: branch side; `measure(font, text)`. Answers the table of
 * `SummaryGeometry` by summary id, in placement order.
 */
export function layoutSummaries({ map, positions, visibleIds, rectOf, sideOf, measure }) {
  const table = new Map();
  const summaries = Array.isArray(map.summaries) ? map.summaries : [];
  if (summaries.length === 0) return table;
  const nodes = map.nodes;
  const has = (id) => typeof id === "string" && Object.prototype.hasOwnProperty.call(nodes, id);
  const boxes = new Map();
  const boxOf = (id) => {
    let box = boxes.get(id);
    if (!box) boxes.set(id, (box = rectOf(id)));
    return box;
  };
  // Obstacles: every drawn topic, read once for the whole pass.
  const topicBoxes = [];
  for (const id of visibleIds) {
    const box = boxOf(id);
    if (box) topicBoxes.push(box);
  }
  const labelBoxes = [];
  const dims = new Map();
  const sizeOf = (summary) => {
    let size = dims.get(summary);
    if (!size) dims.set(summary, (size = estimatedSummaryDimensions(summary, measure)));
    return size;
  };

  function covered(targets) {
    const out = [];
    const seen = new Set();
    const stack = [];
    for (const target of targets) {
      stack.push(target);
      while (stack.length) {
        const id = stack.pop();
        if (seen.has(id) || !has(id) || !positions.has(id)) continue;
        seen.add(id);
        out.push(id);
        const node = nodes[id];
        if (node.collapsed || !Array.isArray(node.children)) continue;
        for (let i = node.children.length - 1; i >= 0; i -= 1) stack.push(node.children[i]);
      }
    }
    return out;
  }

  function topLevel(summary) {
    const ids = Array.isArray(summary.nodeIds) ? summary.nodeIds : [];
    const targets = ids.filter((id) => has(id) && positions.has(id));
    if (targets.length === 0) return null;
    const first = sideOf(targets[0]);
    if (targets.some((id) => sideOf(id) !== first)) return null;
    const content = union(covered(targets).map(boxOf).filter(Boolean));
    const { width: w, height: h } = sizeOf(summary);
    let side;
    let labelX;
    let labelY;
    let brace;
    let braceBox;
    const cx = (content.left + content.right) / 2;
    const cy = (content.top + content.bottom) / 2;
    let spine = 0;
    if (map.layout === "org") {
      side = "down";
      spine = content.bottom + 18;
      labelX = cx;
      labelY = spine + 36;
      brace = horizontalSummaryBracePath(content.left, content.right, spine);
      braceBox = { left: content.left, right: content.right, top: spine - 8, bottom: spine + 18 };
    } else {
      side = first === "left" ? "left" : "right";
      const d = side === "left" ? -1 : 1;
      spine = side === "left" ? content.left - 20 : content.right + 20;
      labelX = spine + d * (w / 2 + 30);
      labelY = cy;
      brace = verticalSummaryBracePath(spine, content.top, content.bottom, d);
      braceBox = {
        left: Math.min(spine - 8 * d, spine + 18 * d),
        right: Math.max(spine - 8 * d, spine + 18 * d),
        top: content.top,
        bottom: content.bottom,
      };
    }
    // Step aside, away from the content, past everything the label touches.
    const tries = topicBoxes.length + labelBoxes.length + 1;
    for (let attempt = 0; attempt < tries; attempt += 1) {
      const box = labelBox(labelX, labelY, w, h);
      let far = null;
      const visit = (other) => {
        if (!boundsOverlap(box, other)) return;
        if (side === "down") far = far === null ? other.bottom : Math.max(far, other.bottom);
        else if (side === "left") far = far === null ? other.left : Math.min(far, other.left);
        else far = far === null ? other.right : Math.max(far, other.right);
      };
      for (const other of topicBoxes) visit(other);
      for (const other of labelBoxes) visit(other);
      if (far === null) break;
      if (side === "down") labelY = far + GAP + h / 2;
      else if (side === "left") labelX = far - GAP - w / 2;
      else labelX = far + GAP + w / 2;
    }
    labelX += offsetOf(summary.offsetX);
    labelY += offsetOf(summary.offsetY);
    const label = labelBox(labelX, labelY, w, h);
    let path;
    if (side === "down") {
      const ay = spine + 18;
      const ty = labelY >= ay ? label.top : label.bottom;
      const my = (ay + ty) / 2;
      path = connector(cx, ay, cx, my, labelX, my, labelX, ty);
    } else {
      const ax = side === "left" ? braceBox.left : braceBox.right;
      const tx = labelX < ax ? label.right : label.left;
      const mx = (ax + tx) / 2;
      path = connector(ax, cy, mx, cy, mx, labelY, tx, labelY);
    }
    return {
      summary,
      path: `${brace} ${path}`,
      side,
      labelX,
      labelY,
      labelWidth: w,
      labelHeight: h,
      bounds: union([content, braceBox, label]),
    };
  }

  function child(summary) {
    const parent = table.get(summary.parentSummaryId);
    if (!parent) return null;
    const { width: w, height: h } = sizeOf(summary);
    const side = parent.side;
    const siblings = summaries.filter((other) => other.parentSummaryId === summary.parentSummaryId);
    const i = siblings.indexOf(summary);
    const sizes = siblings.map(sizeOf);
    let before = 0;
    let labelX;
    let labelY;
    let path;
    if (side === "down") {
      for (let k = 0; k < i; k += 1) before += sizes[k].width + 14;
      const span = sizes.reduce((sum, s) => sum + s.width, 0) + 14 * (siblings.length - 1);
      const ay = parent.labelY + parent.labelHeight / 2;
      labelX = parent.labelX - span / 2 + before + w / 2 + offsetOf(summary.offsetX);
      labelY = ay + 24 + h / 2 + offsetOf(summary.offsetY);
      const ty = labelY - h / 2;
      const my = (ay + ty) / 2;
      path = connector(parent.labelX, ay, parent.labelX, my, labelX, my, labelX, ty);
    } else {
      const d = side === "left" ? -1 : 1;
      for (let k = 0; k < i; k += 1) before += sizes[k].height + 12;
      const span = sizes.reduce((sum, s) => sum + s.height, 0) + 12 * (siblings.length - 1);
      const ax = parent.labelX + (d * parent.labelWidth) / 2;
      labelX = ax + d * (26 + w / 2) + offsetOf(summary.offsetX);
      labelY = parent.labelY - span / 2 + before + h / 2 + offsetOf(summary.offsetY);
      const tx = labelX - (d * w) / 2;
      const mx = (ax + tx) / 2;
      path = connector(ax, parent.labelY, mx, parent.labelY, mx, labelY, tx, labelY);
    }
    const label = labelBox(labelX, labelY, w, h);
    return { summary, path, side, labelX, labelY, labelWidth: w, labelHeight: h, bounds: union([parent.bounds, label]) };
  }

  const isChild = (summary) => typeof summary.parentSummaryId === "string" && summary.parentSummaryId !== "";
  let pending = summaries.filter((summary) => summary && typeof summary === "object");
  for (let removed = true; pending.length > 0 && removed; ) {
    removed = false;
    const left = [];
    for (let k = pending.length - 1; k >= 0; k -= 1) {
      const summary = pending[k];
      if (isChild(summary) && !table.has(summary.parentSummaryId)) {
        left.push(summary);
        continue;
      }
      removed = true;
      const geometry = isChild(summary) ? child(summary) : topLevel(summary);
      if (!geometry) continue;
      table.set(summary.id, geometry);
      labelBoxes.push(labelBox(geometry.labelX, geometry.labelY, geometry.labelWidth, geometry.labelHeight));
    }
    pending = left.reverse();
  }
  return table;
}
