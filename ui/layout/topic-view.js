// What one topic element shows, as plain data: classes, inline style, attributes and
// parts. The page builds the element from it (ui/canvas/topic-element.js); the drawing
// pass compares the inputs of two passes (`updateTopicInputs`) to reuse an element whose
// inputs did not change.
// Every text here reaches the page as text or attribute values, never as markup.

import { connectionColor, nodeFillColor, nodeUsesFill, textColor } from "../model/palettes.js";

const ANCHOR_TRANSFORMS = {
  left: "translate(-100%, -50%)",
  right: "translateY(-50%)",
  root: "translate(-50%, -50%)",
  down: "translate(-50%, -50%)",
};

const NO_MARKERS = Object.freeze([]);

export const anchorTransform = (side) => ANCHOR_TRANSFORMS[side] || ANCHOR_TRANSFORMS.right;

function toggleTexts(collapsed, count, sideWord) {
  return {
    text: collapsed ? String(count) : "−",
    ariaLabel: `${collapsed ? "展开" : "折叠"}${sideWord} ${count} 个子主题`,
    title: collapsed ? `已折叠${sideWord} ${count} 个子主题，点击展开` : `折叠${sideWord} ${count} 个子主题`,
  };
}

/** The collapse toggles of a topic: [{side|null, collapsed, count, text, ariaLabel, title}]. */
export function collapseToggles(index, id, primaryId) {
  const node = index.node(id);
  const toggles = [];
  if (!node) return toggles;
  const isRoot = id === index.rootId;
  const primary = primaryId === id;
  if (isRoot && index.layout === "balanced") {
    for (const side of ["left", "right"]) {
      const branches = index.regularChildren(id).filter((c) => index.placementSide(c) === side);
      if (branches.length === 0) continue;
      const collapsed = index.rootSideCollapsed(side);
      if (!collapsed && !primary) continue;
      let count = 0;
      for (const c of branches) count += index.subtreeSize(c);
      toggles.push({ side, collapsed, count, ...toggleTexts(collapsed, count, side === "left" ? "左侧" : "右侧") });
    }
    return toggles;
  }
  // Most topics are expanded and not the primary selection: they get no toggle.
  const collapsed = !!node.collapsed;
  if (!collapsed && !primary) return toggles;
  const children = isRoot ? index.regularChildren(id) : (node.children || []).filter((c) => index.node(c));
  if (children.length === 0) return toggles;
  let count = 0;
  for (const c of children) count += index.subtreeSize(c);
  toggles.push({ side: null, collapsed, count, ...toggleTexts(collapsed, count, "") });
  return toggles;
}

function nodeCollapsedState(index, node) {
  if (node.id === index.rootId && index.layout === "balanced") {
    const sides = new Set(index.regularChildren(node.id).map((c) => index.placementSide(c)));
    return sides.size > 0 && [...sides].every((side) => index.rootSideCollapsed(side));
  }
  return !!node.collapsed;
}

/**
 * The view of topic `id` placed on `side`. `metrics` is the pass's metrics object,
 * `selection` {selectedId, selectedIds}.
 */
export function topicView(index, metrics, id, side, selection) {
  const map = index.map;
  const node = index.node(id);
  const label = String(node.label ?? "");
  const blank = label.trim() === "";
  const markers = Array.isArray(node.markers) ? node.markers : [];
  const width = metrics.estimatedNodeWidth(id);
  const lineCount = metrics.nodeTextLineCount(node);
  const selected = selection.selectedIds.has(id);
  const isRoot = id === index.rootId;
  const isBranch = !isRoot && node.parentId === index.rootId;

  // Built as one string: a list and a set per topic showed in the first drawing of large maps.
  let className = `mind-node ${side} shape-${node.shape || "default"}`;
  if (markers.length > 0) className += " has-markers";
  if (node.image) className += " has-image";
  if (node.image && blank) className += " image-only";
  const usesFill = nodeUsesFill(map, node);
  if (usesFill) className += " has-fill";
  if (isRoot && side !== "root") className += " root";
  if (isBranch) className += " branch";
  if (lineCount > 1) className += " multiline";
  if (selected) className += " selected";
  if (node.bold) className += " is-bold";

  let ariaLabel = label;
  if (label === "") ariaLabel = node.image ? `图片主题：${node.image.name || "图片"}` : "未命名主题";
  const hasChildren = Array.isArray(node.children) && node.children.length > 0;

  const view = {
    id,
    side,
    className,
    nodeColor: nodeFillColor(map, node),
    // The fill colour is drawn by filled topics and as the line of the underline shape.
    usesNodeColor: usesFill || node.shape === "underline",
    nodeBorder: node.borderColor ? node.borderColor : "transparent",
    width,
    lineCount,
    color: textColor(node),
    fontSize: metrics.nodeFontSize(node),
    levelFontSize: metrics.defaultFontSize(node),
    fontStyle: node.italic ? "italic" : "normal",
    textDecoration: node.underline ? "underline" : "none",
    textAlign: metrics.resolvedNodeTextAlign(node, lineCount),
    ariaLevel: index.depth(id) + 1,
    ariaSelected: selected,
    ariaLabel,
    ariaExpanded: hasChildren ? (nodeCollapsedState(index, node) ? "false" : "true") : null,
    image: null,
    markers: markers.length === 0 ? NO_MARKERS : markers.map((m) => ({ symbol: String(m.symbol ?? ""), color: String(m.color ?? ""), label: String(m.label ?? "") })),
    label,
    note: typeof node.note === "string" ? node.note : "",
    link: typeof node.link === "string" ? node.link : "",
    toggles: collapseToggles(index, id, selection.selectedId),
    toggleLineColor: connectionColor(map),
    resizeHandle: selected ? (side === "left" ? "left" : "right") : null,
  };
  if (node.image) {
    const shown = metrics.nodeImageDisplaySize(node, width);
    view.image = { name: node.image.name || "", width: shown.width, height: shown.height };
  }
  // The picture's data URL can be megabytes: it is compared on its own, not in the key.
  view.imageSrc = node.image ? String(node.image.src ?? "") : "";
  return view;
}

/**
 * A topic element's class list with `selected` where `topicView` puts it (before
 * `is-bold`, the one class after it), or without it: a mark set between two drawings keeps
 * the list a fresh element would have.
 */
export function withSelectedClass(className, selected) {
  const names = className.split(" ").filter((name) => name !== "" && name !== "selected");
  if (selected) {
    const at = names.indexOf("is-bold");
    names.splice(at < 0 ? names.length : at, 0, "selected");
  }
  return names.join(" ");
}

function put(out, i, value) {
  if (out[i] === value) return 0;
  out[i] = value;
  return 1;
}

/**
 * Writes into `out` everything the topic of `entry` (of the tree index) is drawn from (its record's members and its place
 * in the tree, nothing measured) and answers whether any of it differs from what `out`
 * held: equal inputs give equal elements, widths and line counts. `out` is kept with the
 * element between passes, so an unchanged topic costs comparisons and no allocation.
 * `mapKey` holds the map-wide inputs (palette, layout, line colour).
 */
export function updateTopicInputs(out, index, entry, selection, mapKey) {
  const id = entry.id;
  const side = entry.side;
  const node = entry.node;
  const primary = selection.selectedId === id;
  const isRoot = id === index.rootId;
  let c = 0;
  c |= put(out, 0, mapKey);
  c |= put(out, 1, side);
  c |= put(out, 2, entry.depth);
  c |= put(out, 3, isRoot ? 0 : node.parentId === index.rootId ? 1 : 2);
  c |= put(out, 4, selection.selectedIds.has(id));
  c |= put(out, 5, primary);
  c |= put(out, 6, node.label);
  c |= put(out, 7, node.shape);
  c |= put(out, 8, node.color);
  c |= put(out, 9, node.fillColor);
  c |= put(out, 10, node.textColor);
  c |= put(out, 11, node.borderColor);
  c |= put(out, 12, node.fontSize);
  c |= put(out, 13, !!node.bold);
  c |= put(out, 14, !!node.italic);
  c |= put(out, 15, !!node.underline);
  c |= put(out, 16, node.textAlign);
  c |= put(out, 17, node.width);
  c |= put(out, 18, !!node.collapsed);
  c |= put(out, 19, Array.isArray(node.children) ? node.children.length : 0);
  c |= put(out, 20, node.note);
  c |= put(out, 21, node.link);
  let i = 22;
  if (isRoot) {
    // The central topic's toggles follow its side states and branch counts.
    for (const t of collapseToggles(index, id, selection.selectedId)) {
      c |= put(out, i++, t.side);
      c |= put(out, i++, t.collapsed);
      c |= put(out, i++, t.count);
    }
  } else if (node.collapsed || primary) {
    let count = 0;
    for (const childId of node.children) count += index.subtreeSize(childId);
    c |= put(out, i++, count);
  }
  c |= put(out, i++, "markers");
  if (Array.isArray(node.markers)) {
    for (const m of node.markers) {
      c |= put(out, i++, m.symbol);
      c |= put(out, i++, m.color);
      c |= put(out, i++, m.label);
    }
  }
  c |= put(out, i++, "image");
  const image = node.image;
  if (image) {
    c |= put(out, i++, image.name);
    c |= put(out, i++, image.width);
    c |= put(out, i++, image.height);
    c |= put(out, i++, image.src);
  }
  if (out.length !== i) {
    out.length = i;
    c = 1;
  }
  return c === 1;
}

export const mapInputKey = (map) => `${map.palette}|${map.layout}|${map.lineColor}`;
