// Viewport arithmetic: the scroll space around the diagram, zooming around a point,
// fitting and centring. Pure; the page half applies the numbers (ui/canvas/viewport.js).

export const MIN_SCALE = 0.35;
export const MAX_SCALE = 2;
export const SCROLL_MARGIN = 72;
export const FIT_MARGIN = 90;
export const ZOOM_STEP = 0.12;
export const ZOOM_PRESETS = [200, 150, 125, 100, 75, 50, 35];

export const clampScale = (scale) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));

/** Bounds of the given boxes ({left, right, top, bottom}); a unit box when there are none. */
export function diagramBounds(boxes) {
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const b of boxes) {
    if (b.left < minX) minX = b.left;
    if (b.right > maxX) maxX = b.right;
    if (b.top < minY) minY = b.top;
    if (b.bottom > maxY) maxY = b.bottom;
  }
  if (!Number.isFinite(minX)) return { minX: 0, maxX: 1, minY: 0, maxY: 1 };
  return { minX, maxX, minY, maxY };
}

// The scroll space an axis needs: the diagram's extent plus the margin on each side.
const neededSize = (min, max, s) => Math.ceil(Math.max(1, (max - min) * s) + 2 * SCROLL_MARGIN);

/**
 * One axis of the scroll space. t: the transform's offset, s: scale, min/max: the diagram's
 * world bounds on this axis, view: the scroller's client size, ratio: device pixels per px.
 * Gives the world origin inside the scroll space, the scroll-space size, the scroll offset
 * and whether the axis overflows. An axis that fits has a space of the view's size and no
 * offset. The origin and the offset lie on the device pixel grid and the drawing stands at
 * t snapped to it (origin − scroll); t itself is read, never rounded, so applying the same
 * view again, after any number of redraws, draws it at the same place.
 */
export function scrollAxis({ t, s, min, max, view, ratio = 1 }) {
  const W = Math.max(1, view);
  const r = ratio > 0 ? ratio : 1;
  // In device pixels, where the grid is whole numbers.
  const drawn = Math.round(t * r);
  let size = neededSize(min, max, s);
  if (size <= W + 1) return { origin: drawn / r, size: W, scroll: 0, overflows: false };
  // The diagram's left edge SCROLL_MARGIN inside the space, and the view from where t is.
  let origin = Math.round((SCROLL_MARGIN - min * s) * r);
  let scroll = origin - drawn;
  if (scroll < 0) {
    // A view before the diagram's start: the space grows at its start.
    origin = drawn;
    size += Math.ceil(-scroll / r);
    scroll = 0;
  } else if (scroll / r > size - W) {
    // ...past its end: the space grows at its end.
    size = Math.ceil(scroll / r + W);
  }
  return { origin: origin / r, size, scroll: scroll / r, overflows: true };
}

/**
 * Both axes of the scroll space, with the scroll bars they bring counted. width/height: the
 * scroller's size without scroll bars; bar: the thickness of one (0 where bars take no
 * room). A bar that one overflowing axis brings narrows the other axis's view by its
 * thickness, which may make that axis overflow too; an axis that fits at the view left to
 * it has no range and brings no bar. Gives the two axes (as scrollAxis) and the views.
 */
export function scrollSpace({ transform, bounds, width, height, bar = 0, ratio = 1 }) {
  const s = transform.scale;
  const needX = neededSize(bounds.minX, bounds.maxX, s);
  const needY = neededSize(bounds.minY, bounds.maxY, s);
  const overflows = (need, view) => need > Math.max(1, view) + 1;
  let x = overflows(needX, width);
  let y = overflows(needY, height);
  if (x && !y) y = overflows(needY, height - bar);
  else if (y && !x) x = overflows(needX, width - bar);
  const view = { width: Math.max(1, width - (y ? bar : 0)), height: Math.max(1, height - (x ? bar : 0)) };
  return {
    x: scrollAxis({ t: transform.x, s, min: bounds.minX, max: bounds.maxX, view: view.width, ratio }),
    y: scrollAxis({ t: transform.y, s, min: bounds.minY, max: bounds.maxY, view: view.height, ratio }),
    view,
  };
}

/** The transform after zooming to `next` around the canvas point (px, py). */
export function zoomAround(transform, next, px, py) {
  const scale = clampScale(next);
  const wx = (px - transform.x) / transform.scale;
  const wy = (py - transform.y) / transform.scale;
  return { x: px - wx * scale, y: py - wy * scale, scale };
}

export function fitScale(width, height, bounds) {
  const sx = (width - 2 * FIT_MARGIN) / (bounds.maxX - bounds.minX);
  const sy = (height - 2 * FIT_MARGIN) / (bounds.maxY - bounds.minY);
  return Math.min(1, Math.max(MIN_SCALE, Math.min(sx, sy)));
}

export function centeredOnBounds(width, height, bounds, scale) {
  return {
    x: (width - (bounds.maxX - bounds.minX) * scale) / 2 - bounds.minX * scale,
    y: (height - (bounds.maxY - bounds.minY) * scale) / 2 - bounds.minY * scale,
    scale,
  };
}

export function centeredOnPoint(width, height, point, scale) {
  return { x: width / 2 - point.x * scale, y: height / 2 - point.y * scale, scale };
}

/** How far to move the view so that `box` lies inside `safe` (both client boxes). */
export function revealDelta(safe, box) {
  let dx = 0;
  let dy = 0;
  if (box.left < safe.left) dx = safe.left - box.left;
  else if (box.right > safe.right) dx = safe.right - box.right;
  if (box.top < safe.top) dy = safe.top - box.top;
  else if (box.bottom > safe.bottom) dy = safe.bottom - box.bottom;
  return { dx, dy };
}

export const zoomPercent = (scale) => Math.round(scale * 100);

/** The typed percentage as a number, or null when it is not finite (empty reads as 0). */
export function parseZoomInput(text) {
  const value = String(text ?? "").trim() === "" ? 0 : Number(text);
  return Number.isFinite(value) ? value : null;
}
