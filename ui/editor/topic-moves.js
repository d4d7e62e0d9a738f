// Topic drag and drop as named operations: which topics move, what a drop on a topic
// means, the hint and message texts, and the moves themselves (onto a topic, to free
// topics, free topics by the drag's travel). The checks run before a commit, the moves
// inside one.
import { hasOwn } from "../model/read.js";
import { branchSide, fitsDepthLimit, isFreeTopic, nodeOf, subtreeHeight } from "../model/tree.js";
import { releaseMovedTopics } from "./summary-edits.js";
import { DEPTH_LIMIT_MESSAGE } from "./topic-edits.js";

export const DRAG_START_DISTANCE = 6;
export const FREE_DROP_DISTANCE = 20;
export const BEFORE_RATIO = 0.27;
export const AFTER_RATIO = 0.73;

/** "left" when the pointer is left of the central topic's centre, else "right". */
export const topicSideForX = (x, centreX) => (x < centreX ? "left" : "right");

/** The top-most dragged topics other than the central one, in document order. */
export function buildMoveRoots(nodes, selectedIds, pressedId, rootId) {
  const exists = (id) => typeof id === "string" && hasOwn(nodes, id);
  const selected = new Set([...selectedIds].filter((id) => exists(id) && id !== rootId));
  let candidates;
  if (selected.has(pressedId)) candidates = [...selected];
  else if (exists(pressedId) && pressedId !== rootId) candidates = [pressedId];
  else return [];
  const set = new Set(candidates);
  const roots = candidates.filter((id) => {
    const seen = new Set([id]);
    for (let at = nodes[id].parentId; exists(at) && !seen.has(at); at = nodes[at].parentId) {
      if (set.has(at)) return false;
      seen.add(at);
    }
    return true;
  });
  const wanted = new Set(roots);
  const ordered = [];
  if (exists(rootId)) {
    const seen = new Set();
    const stack = [rootId];
    while (stack.length) {
      const id = stack.pop();
      if (seen.has(id) || !exists(id)) continue;
      seen.add(id);
      if (wanted.has(id)) ordered.push(id);
      const children = nodes[id].children || [];
      for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
    }
  }
  for (const id of roots) if (!ordered.includes(id)) ordered.push(id);
  return ordered;
}

/** Whether `id` lies inside the subtree of one of `movingIds` (itself included). */
export function insideMoving(map, id, movingIds) {
  const moving = new Set(movingIds);
  const seen = new Set();
  for (let node = nodeOf(map, id); node && !seen.has(node.id); node = nodeOf(map, node.parentId)) {
    if (moving.has(node.id)) return true;
    seen.add(node.id);
  }
  return false;
}

/**
 * The mode of a drop on `target` at the pointer: "child" on the central topic and on free
 * topics; otherwise by the pointer's place along the box (across it in the org layout).
 */
export function dropMode(map, targetId, pointer, box) {
  const target = nodeOf(map, targetId);
  if (!target || targetId === map.rootId || isFreeTopic(target)) return "child";
  const ratio = map.layout === "org" ? (pointer.x - box.left) / box.width : (pointer.y - box.top) / box.height;
  if (ratio < BEFORE_RATIO) return "before";
  if (ratio > AFTER_RATIO) return "after";
  return "child";
}

/** The hint shown for an intent. `level`: the target's depth. */
export function dropHintText({ mode, side }, count, label, level) {
  const subject = count > 1 ? `这 ${count} 个主题` : "此主题";
  const name = typeof label === "string" && label !== "" ? label : "此主题";
  if (mode === "child") {
    const sideWord = side === "left" ? "左侧" : side === "right" ? "右侧" : "";
    return `放置后：${subject}成为“${name}”的${sideWord}子主题（第 ${level + 1} 级）`;
  }
  return `放置后：${subject}与“${name}”同级（第 ${level} 级，插入${mode === "before" ? "之前" : "之后"}）`;
}

const countText = (n) => (n > 1 ? `${n} 个主题` : "主题");
export const movedMessage = (mode, n) => (mode === "child" ? `已调整 ${countText(n)}的层级` : `已调整 ${countText(n)}的位置`);
export const freedMessage = (n) => (n > 1 ? `${n} 个主题已转为自由主题` : "主题已转为自由主题");

const movable = (map, ids) => ids.filter((id) => id !== map.rootId && nodeOf(map, id));

/**
 * What a drop on a topic would do: {moving, parentId} or {refusal} or null (nothing to do).
 * The depth check is the one adding and pasting use.
 */
export function planIntentMove(map, ids, intent) {
  const moving = movable(map, ids);
  if (moving.length === 0 || !intent) return null;
  const target = nodeOf(map, intent.targetId);
  if (!target) return null;
  const parentId = intent.mode === "child" ? target.id : target.parentId;
  const parent = nodeOf(map, parentId);
  if (!parent || moving.includes(parent.id)) return null;
  for (const id of moving) {
    if (!fitsDepthLimit(map, parent.id, subtreeHeight(map, id))) return { refusal: DEPTH_LIMIT_MESSAGE };
  }
  return { moving, parentId: parent.id };
}

function detach(map, id) {
  const parent = nodeOf(map, map.nodes[id].parentId);
  if (parent) parent.children = parent.children.filter((child) => child !== id);
}

function selectAfterMove(map, selection, moving, pressedId, dragSelection) {
  const kept = [...dragSelection].filter((id) => hasOwn(map.nodes, id));
  selection.selectedIds = new Set(kept.length ? kept : [moving[moving.length - 1]]);
  selection.selectedId = hasOwn(map.nodes, pressedId) ? pressedId : moving[moving.length - 1];
  if (!selection.selectedIds.has(selection.selectedId)) selection.selectedIds.add(selection.selectedId);
}

/** Performs a planned drop on a topic (inside a commit). */
export function moveTopicsToIntent(map, selection, plan, intent, pressedId, dragSelection) {
  const { moving, parentId } = plan;
  const parent = map.nodes[parentId];
  const before = new Map(moving.map((id) => [id, branchSide(map, id)]));
  const target = map.nodes[intent.targetId];
  for (const id of moving) detach(map, id);
  if (intent.mode === "child") {
    parent.children.push(...moving);
  } else {
    let at = parent.children.indexOf(target.id);
    if (at < 0) at = parent.children.length;
    else if (intent.mode === "after") at += 1;
    parent.children.splice(at, 0, ...moving);
  }
  for (const id of moving) {
    const node = map.nodes[id];
    node.parentId = parentId;
    delete node.free;
    delete node.freePosition;
    if (parentId === map.rootId) {
      let side = intent.mode === "child" ? intent.side : target.side;
      if (side !== "left" && side !== "right") side = before.get(id);
      node.side = side === "left" ? "left" : "right";
    } else {
      delete node.side;
    }
  }
  parent.collapsed = false;
  releaseMovedTopics(map, moving);
  selectAfterMove(map, selection, moving, pressedId, dragSelection);
}

/**
 * Turns the topics into free topics moved by the drag's travel (inside a commit). `rectOf`
 * and `placed(id)` describe where each stood before the move.
 */
export function moveTopicsToFree(map, selection, ids, dx, dy, pressedId, dragSelection, rectOf, placed) {
  const moving = movable(map, ids);
  if (moving.length === 0) return 0;
  const origins = new Map(
    moving.map((id) => {
      const box = rectOf(id);
      const pos = placed(id);
      return [id, box && pos ? { x: box.left, y: pos.y } : { x: 0, y: 0 }];
    }),
  );
  const root = map.nodes[map.rootId];
  for (const id of moving) {
    detach(map, id);
    const node = map.nodes[id];
    const origin = origins.get(id);
    node.parentId = root.id;
    node.free = true;
    node.freePosition = { x: Math.round(origin.x + dx), y: Math.round(origin.y + dy) };
    delete node.side;
    if (!root.children.includes(id)) root.children.push(id);
  }
  releaseMovedTopics(map, moving);
  selectAfterMove(map, selection, moving, pressedId, dragSelection);
  selection.selectedSummaryId = null;
  selection.selectedSummaryIds = new Set();
  return moving.length;
}

/** Moves the free topics among `ids` by the travel (inside a commit); others stay. */
export function moveFreeTopics(map, ids, dx, dy) {
  for (const id of ids) {
    const node = nodeOf(map, id);
    if (!isFreeTopic(node)) continue;
    const at = node.freePosition || { x: 0, y: 0 };
    node.freePosition = { x: (Number(at.x) || 0) + dx, y: (Number(at.y) || 0) + dy };
  }
}
