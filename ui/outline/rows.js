// The outline's rows as data: one per visible topic of the active map, in the order the
// outline lists them, with what each row shows. Pure: no page access.
import { isFreeTopic, nodeCollapsedState, nodeOf, rootOf, visibleRegularChildren } from "../model/tree.js";

export const UNNAMED_TOPIC = "未命名主题";
export const PICTURE_TOPIC = "图片主题";

const textOf = (value) => (typeof value === "string" ? value : "");

/** The text a row shows for a topic: its label, else a placeholder. */
export function outlineLabel(node) {
  const label = textOf(node.label);
  if (label) return label;
  return node.image ? PICTURE_TOPIC : UNNAMED_TOPIC;
}

/** The badges of a topic, in order: picture, note, link; each {text, tip}. */
export function outlineBadges(node) {
  const badges = [];
  if (node.image) badges.push({ text: "图片", tip: textOf(node.image.name) || "有图片" });
  if (textOf(node.note)) badges.push({ text: "笔记", tip: "有笔记" });
  const link = textOf(node.link);
  if (link) badges.push({ text: "链接", tip: link });
  return badges;
}

// What one row shows. `key` (everything the row's element is built from: equal keys build
// equal elements) is formed when first asked for: a long outline builds few of its rows.
function rowOf(map, node, depth, free, selectedIds) {
  const hasChildren = Array.isArray(node.children) && node.children.length > 0;
  const collapsed = hasChildren && nodeCollapsedState(map, node);
  return row({
    id: node.id,
    depth,
    free,
    selected: selectedIds.has(node.id),
    hasChildren,
    collapsed,
    toggle: hasChildren ? (collapsed ? "›" : "⌄") : "·",
    label: outlineLabel(node),
    badges: outlineBadges(node),
  });
}

function row(fields) {
  let key = null;
  return {
    ...fields,
    get key() {
      if (key === null) key = JSON.stringify([this.depth, this.free, this.selected, this.hasChildren, this.collapsed, this.label, this.badges]);
      return key;
    },
  };
}

/** The same row with the selection flag `selected`. */
export function reselectedRow(shown, selected) {
  const { id, depth, free, hasChildren, collapsed, toggle, label, badges } = shown;
  return row({ id, depth, free, selected, hasChildren, collapsed, toggle, label, badges });
}

/**
 * The rows of `map`: the central topic and its visible regular descendants depth-first,
 * then each free topic (depth 0, `free`) with its own visible regular descendants.
 */
export function outlineRows(map, selectedIds = new Set()) {
  const rows = [];
  const root = rootOf(map);
  if (!root) return rows;
  const listed = new Set();
  const ids = [];
  const depths = [];
  const walk = (startId, free) => {
    ids.push(startId);
    depths.push(0);
    while (ids.length) {
      const id = ids.pop();
      const depth = depths.pop();
      const node = nodeOf(map, id);
      if (!node || listed.has(id)) continue;
      listed.add(id);
      rows.push(rowOf(map, node, depth, free && id === startId, selectedIds));
      const children = visibleRegularChildren(map, node);
      for (let i = children.length - 1; i >= 0; i -= 1) {
        ids.push(children[i]);
        depths.push(depth + 1);
      }
    }
  };
  walk(root.id, false);
  for (const id of root.children) if (isFreeTopic(nodeOf(map, id))) walk(id, true);
  return rows;
}
