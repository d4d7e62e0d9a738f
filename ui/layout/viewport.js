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

/**
 * One axis of the scroll space. t: the transform's offset, s: scale, min/max: the diagram's
 * world bounds on this axis, view: the scroller's client size, ratio: device pixels per px.
 * Gives the world origin inside the scroll space, the scroll-space size, the scroll
 * offset, and the transform offset that results.
 */
export function scrollAxis({ t, s, min, max, view, ratio = 1 }) {
  const W = Math.max(1, view);
  const r = ratio > 0 ? ratio : 1;
  const content = Math.max(1, (max - min) * s);
  let size = Math.max(W, Math.ceil(content + 2 * SCROLL_MARGIN));
  let origin;
  let scroll;
  if (size > W + 1) {
    origin = SCROLL_MARGIN - min * s;
    scroll = origin - t;
    if (scroll < 0) {
      origin -= scroll;
      size += Math.ceil(-scroll);
      scroll = 0;
    } else if (scroll > size - W) {
      size = Math.ceil(scroll + W);
    }
  } else {
    origin = t;
    scroll = 0;
  }
  scroll = Math.min(Math.max(scroll, 0), Math.max(0, size - W));
  origin = Math.round(origin * r) / r;
  return { origin, size, scroll, t: origin - scroll };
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
