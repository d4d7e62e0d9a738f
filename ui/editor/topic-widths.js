// The manual widths the topic width handle stores: whole numbers within the bounds of each
// topic's own role (central topic, main branch or free topic, any other topic).
import { MAX_MANUAL_TOPIC_WIDTH, MIN_BRANCH_WIDTH, MIN_ROOT_WIDTH, MIN_TOPIC_WIDTH } from "../layout/metrics.js";

export function topicWidthBounds(map, node) {
  let min = MIN_TOPIC_WIDTH;
  if (node && node.id === map.rootId) min = MIN_ROOT_WIDTH;
  else if (node && node.parentId === map.rootId) min = MIN_BRANCH_WIDTH;
  return { min, max: MAX_MANUAL_TOPIC_WIDTH };
}

/** A width for `node`, rounded and bounded. */
export function manualTopicWidth(map, node, width) {
  const { min, max } = topicWidthBounds(map, node);
  return Math.round(Math.min(max, Math.max(min, width)));
}

/**
 * What a release stores: every item (`{id, start}`) changes by the pressed topic's final,
 * bounded change `next - start of the pressed one`, each bounded by itself.
 */
export function resizedTopicWidths(map, items, pressedId, next) {
  const pressed = items.find((item) => item.id === pressedId);
  const change = next - (pressed ? pressed.start : next);
  return items.map(({ id, start }) => ({ id, width: manualTopicWidth(map, map.nodes[id], start + change) }));
}
