// The box of a topic group: whole pixels around everything its topics can paint, so that a
// group can clip its paint to that box and the engine can skip the groups out of view.

import { nodeRect } from "./layout.js";

// How far a topic's decorations paint beyond its border box (ui/styles.css): a collapse
// toggle hangs 12 px out and is 20 px wide (32), its focus ring a few pixels more; the
// drop target's shadow `0 5px 18px` blurs to 1.5 × 18 = 27 px (the engines stop a blur at
// three standard deviations, half the blur each) below a 5 px offset (32); the selected
// shadow `0 5px 15px` reaches 28; outlines stop at 9 (3 px at 6 px), the width handle at 14
// (10 px out, a 2 px outline 2 px away), the picture's remove button at 13. The margin
// leaves 12 px beyond the farthest of these for rounding.
export const GROUP_MARGIN = 48;

/**
 * The box {left, top, width, height} in whole world pixels that holds every topic of
 * `topics` ({x, y, side, width, height}: the place, anchored by side, and the drawn size)
 * with `margin` around it; null when there is none or a topic has no size yet.
 */
export function groupBox(topics, margin = GROUP_MARGIN) {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const topic of topics) {
    if (!(topic.width > 0 && topic.height > 0)) return null;
    const rect = nodeRect(topic, topic.width, topic.height);
    if (!Number.isFinite(rect.left) || !Number.isFinite(rect.top)) return null;
    if (rect.left < left) left = rect.left;
    if (rect.top < top) top = rect.top;
    if (rect.right > right) right = rect.right;
    if (rect.bottom > bottom) bottom = rect.bottom;
  }
  if (left === Infinity) return null;
  const x = Math.floor(left - margin);
  const y = Math.floor(top - margin);
  return { left: x, top: y, width: Math.ceil(right + margin) - x, height: Math.ceil(bottom + margin) - y };
}

/**
 * Whether a group standing at `origin` (its offset, which its topics are written against)
 * can take a box reaching to the far corner of `box` without moving: the origin is a whole
 * pixel at or above and left of the box, by at most `slack` px.
 */
export function originHolds(origin, box, slack) {
  const fits = (o, start) => Number.isInteger(o) && o <= start && start - o <= slack;
  return fits(origin.x, box.left) && fits(origin.y, box.top);
}
