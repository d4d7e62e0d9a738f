// The structural edits on topics as named operations on a map and its selection: adding a
// child or sibling, creating a free topic, deleting a selection, collapsing. Each has a
// refusal check that runs before the commit (a refusal changes nothing) and an edit that runs
// inside it.
import { MAX_PROJECT_NODES } from "../model/constants.js";
import { hasOwn } from "../model/read.js";
import {
  branchSide,
  fitsDepthLimit,
  nodeOf,
  rootOf,
  setDescendantBranchesCollapsed,
  setNodeCollapsed,
  uid,
} from "../model/tree.js";
import { pruneEmptySummaries } from "../model/summaries.js";

export const NO_TOPIC_MESSAGE = "请先选择一个主题";
export const TOPIC_LIMIT_MESSAGE = `主题总数不能超过 ${MAX_PROJECT_NODES} 个`;
export const DEPTH_LIMIT_MESSAGE = "主题层级不能超过 256 层";
export const ROOT_DELETE_MESSAGE = "中心主题不能删除";
export const NOTHING_TO_COLLAPSE_MESSAGE = "当前主题没有可折叠的子主题";
export const NO_SUBTOPICS_MESSAGE = "当前主题没有细分主题";

export const COLLAPSE_ACTIONS = Object.freeze({
  branch: "已折叠细分主题",
  all: "已折叠所有分支级次",
  expand: "已展开所有细分主题",
});

const topicCount = (map) => Object.keys(map.nodes).length;

function primaryOf(map, selection) {
  return nodeOf(map, selection.selectedId) || null;
}

// Where a new topic goes: the primary topic, or for a sibling that topic's parent.
function addParentOf(map, primary, asSibling) {
  const parent = asSibling ? nodeOf(map, primary.parentId) : undefined;
  return parent || primary;
}

/** Why adding would be refused, or null. */
export function addTopicRefusal(map, selection, asSibling) {
  const primary = primaryOf(map, selection);
  if (!primary) return NO_TOPIC_MESSAGE;
  if (topicCount(map) >= MAX_PROJECT_NODES) return TOPIC_LIMIT_MESSAGE;
  if (!fitsDepthLimit(map, addParentOf(map, primary, asSibling).id, 0)) return DEPTH_LIMIT_MESSAGE;
  return null;
}

function newMainBranchSide(map, primary, parent) {
  let side;
  if (primary.parentId === map.rootId && primary !== parent) {
    side = primary.side === "left" || primary.side === "right" ? primary.side : branchSide(map, primary.id);
  } else {
    let left = 0;
    let right = 0;
    for (const id of parent.children) {
      if (!hasOwn(map.nodes, id)) continue;
      const childSide = branchSide(map, id);
      if (childSide === "left") left += 1;
      else if (childSide === "right") right += 1;
    }
    side = right <= left ? "right" : "left";
  }
  return side === "left" ? "left" : "right";
}

// A new topic: the given leading members, then the plain defaults, in the order written to files.
function newTopic(lead) {
  return {
    ...lead,
    note: "",
    link: "",
    bold: false,
    italic: false,
    underline: false,
    shape: "default",
    markers: [],
    collapsed: false,
    children: [],
  };
}

/** Adds a child (or sibling) of the primary topic and selects it; answers the new id. */
export function addTopic(map, selection, asSibling, makeId = () => uid(map)) {
  const primary = primaryOf(map, selection);
  const parent = addParentOf(map, primary, asSibling);
  const id = makeId();
  const topic = newTopic({
    id,
    parentId: parent.id,
    label: "新主题",
    color: primary.id === map.rootId ? "graphite" : primary.color,
    fillColor: "#eceeef",
  });
  if (parent.id === map.rootId) {
    topic.side = newMainBranchSide(map, primary, parent);
    if (!parent.collapsedSides) parent.collapsedSides = { left: false, right: false };
    parent.collapsedSides[topic.side] = false;
  }
  map.nodes[id] = topic;
  if (asSibling && parent !== primary) {
    const at = parent.children.indexOf(primary.id);
    parent.children.splice(at < 0 ? parent.children.length : at + 1, 0, id);
  } else {
    parent.children.push(id);
    parent.collapsed = false;
  }
  selection.selectedId = id;
  selection.selectedIds = new Set([id]);
  selection.selectedSummaryId = null;
  selection.selectedSummaryIds = new Set();
  return id;
}

export function freeTopicRefusal(map) {
  return topicCount(map) >= MAX_PROJECT_NODES ? TOPIC_LIMIT_MESSAGE : null;
}

/** A free topic whose left edge and vertical middle lie at world point `point`. */
export function addFreeTopic(map, selection, point, makeId = () => uid(map)) {
  const root = rootOf(map);
  const id = makeId();
  map.nodes[id] = newTopic({
    id,
    parentId: root.id,
    label: "自由主题",
    color: "graphite",
    side: "right",
    free: true,
    freePosition: { x: point.x, y: point.y },
  });
  root.children.push(id);
  selection.selectedId = id;
  selection.selectedIds = new Set([id]);
  selection.selectedSummaryId = null;
  selection.selectedSummaryIds = new Set();
  return id;
}

/**
 * `roots`: the top-most selected topics other than the central one, in selection order;
 * `removedIds`: each root followed by its subtree in pre-order, no id twice.
 */
export function buildDeletionPlan(nodes, selectedIds, rootId) {
  const exists = (id) => typeof id === "string" && hasOwn(nodes, id);
  const kept = [];
  const keptSet = new Set();
  for (const id of selectedIds) {
    if (exists(id) && id !== rootId && !keptSet.has(id)) {
      kept.push(id);
      keptSet.add(id);
    }
  }
  const roots = kept.filter((id) => {
    const seen = new Set([id]);
    for (let at = nodes[id].parentId; exists(at) && !seen.has(at); at = nodes[at].parentId) {
      if (keptSet.has(at)) return false;
      seen.add(at);
    }
    return true;
  });
  const removedIds = [];
  const listed = new Set();
  for (const root of roots) {
    const stack = [root];
    while (stack.length) {
      const id = stack.pop();
      if (!exists(id) || listed.has(id)) continue;
      listed.add(id);
      removedIds.push(id);
      const children = nodes[id].children || [];
      for (let index = children.length - 1; index >= 0; index -= 1) stack.push(children[index]);
    }
  }
  return { roots, removedIds };
}

/** Deletes the plan's topics inside a commit and selects what is left; answers the count. */
export function deleteTopics(map, selection, plan) {
  const removed = new Set(plan.removedIds);
  const after = plan.roots.map((id) => map.nodes[id].parentId).find((id) => nodeOf(map, id) && !removed.has(id));
  for (const id of plan.roots) {
    const parent = nodeOf(map, map.nodes[id].parentId);
    if (parent) parent.children = parent.children.filter((child) => child !== id);
  }
  for (const id of removed) delete map.nodes[id];
  if (Array.isArray(map.summaries)) {
    for (const summary of map.summaries) {
      if (Array.isArray(summary.nodeIds)) summary.nodeIds = summary.nodeIds.filter((id) => !removed.has(id));
    }
    pruneEmptySummaries(map);
  }
  const next = after && hasOwn(map.nodes, after) ? after : map.rootId;
  selection.selectedId = next;
  selection.selectedIds = new Set([next]);
  selection.selectedSummaryId = null;
  selection.selectedSummaryIds = new Set();
  return removed.size;
}

export const deletedMessage = (count) => `已删除 ${count} 个主题`;

/** The given topics that have at least one child. */
export function collapseTargets(nodes) {
  return nodes.filter((node) => node && Array.isArray(node.children) && node.children.length > 0);
}

/** Collapses or expands the targets and their descendants (inside a commit). */
export function applyCollapseActionTo(map, targets, action) {
  for (const target of targets) {
    if (action === "branch") {
      setNodeCollapsed(map, target, true);
    } else {
      setNodeCollapsed(map, target, false);
      setDescendantBranchesCollapsed(map, target, action === "all");
    }
  }
}

export function collapseActionMessage(action, count) {
  const text = COLLAPSE_ACTIONS[action];
  return count > 1 ? `${count} 个主题${text}` : text;
}
