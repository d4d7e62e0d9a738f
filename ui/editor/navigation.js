// Moving the selection with the arrow keys, as pure answers: what a key would do from the
// primary topic. The page turns the answer into a selection change or an expanding commit.
import { branchSide, isFreeTopic, nodeCollapsedState, nodeOf, rootSideCollapsed } from "../model/tree.js";

/**
 * A left or right step from one topic: null, {type: "child", id, side} or {type: "parent", id}.
 * `children` are the topic's non-free children in order, each with its branch side.
 */
export function horizontalTopicNavigation(key, { isRoot = false, side, parentId, children = [] } = {}) {
  if (key !== "ArrowLeft" && key !== "ArrowRight") return null;
  const direction = key === "ArrowLeft" ? "left" : "right";
  if (isRoot) {
    const child = children.find((entry) => entry.side === direction);
    return child ? { type: "child", id: child.id, side: direction } : null;
  }
  const ownSide = side === "left" ? "left" : "right";
  if (direction === ownSide) {
    return children.length ? { type: "child", id: children[0].id, side: ownSide } : null;
  }
  return parentId ? { type: "parent", id: parentId } : null;
}

/**
 * What an arrow key does from topic `id`: null, {type: "select", id},
 * {type: "expand-side", side} (the central topic's collapsed side opens) or
 * {type: "expand", id} (a collapsed topic opens; the selection stays).
 */
export function navigationStep(map, id, key) {
  const node = nodeOf(map, id);
  if (!node) return null;
  const isRoot = node.id === map.rootId;
  if (key === "ArrowLeft" || key === "ArrowRight") {
    const children = [];
    for (const childId of node.children) {
      const child = nodeOf(map, childId);
      if (child && !isFreeTopic(child)) children.push({ id: childId, side: branchSide(map, childId) });
    }
    const step = horizontalTopicNavigation(key, {
      isRoot,
      side: branchSide(map, node.id),
      parentId: nodeOf(map, node.parentId) ? node.parentId : null,
      children,
    });
    if (!step) return null;
    if (step.type === "parent") return { type: "select", id: step.id };
    if (isRoot && map.layout === "balanced" && rootSideCollapsed(map, step.side)) {
      return { type: "expand-side", side: step.side };
    }
    if (nodeCollapsedState(map, node)) return { type: "expand", id: node.id };
    return { type: "select", id: step.id };
  }
  if (key === "ArrowUp" || key === "ArrowDown") {
    const parent = nodeOf(map, node.parentId);
    const siblings = isRoot || !parent ? [node.id] : parent.children;
    const at = siblings.indexOf(node.id);
    const next = siblings[at + (key === "ArrowUp" ? -1 : 1)];
    return at >= 0 && next !== undefined && nodeOf(map, next) ? { type: "select", id: next } : null;
  }
  return null;
}
