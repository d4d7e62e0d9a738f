// The marker table of the markers page, and setting and clearing markers on topics. A topic
// keeps one marker of each table group through the page; markers of other groups (from a
// document or a paste) are kept as they are.
import { MAX_NODE_MARKERS } from "./constants.js";

const item = (id, symbol, color, label) => Object.freeze({ id, symbol, color, label });
const RED = "#ff5964", ORANGE = "#ff994f", YELLOW = "#f3c400", GREEN = "#22bf84";
const BLUE = "#5b7cfa", PURPLE = "#7252c7", GRAY = "#a5a7ad", TASK = "#1fc88b";

function coloured(symbol, labels, withGray) {
  const list = [
    item("red", symbol, RED, labels[0]),
    item("orange", symbol, ORANGE, labels[1]),
    item("yellow", symbol, YELLOW, labels[2]),
    item("green", symbol, GREEN, labels[3]),
    item("blue", symbol, BLUE, labels[4]),
    item("purple", symbol, PURPLE, labels[5]),
  ];
  if (withGray) list.push(item("gray", symbol, GRAY, labels[6]));
  return list;
}

const group = (id, label, items) => Object.freeze({ id, label, items: Object.freeze(items) });

export const MARKER_GROUPS = Object.freeze([
  group("label", "标签", coloured("\u2022", ["红色标签", "橙色标签", "黄色标签", "绿色标签", "蓝色标签", "紫色标签", "灰色标签"], true)),
  group("priority", "优先级", [RED, ORANGE, YELLOW, GREEN, BLUE, PURPLE, GRAY].map((color, i) => item(`p${i + 1}`, String(i + 1), color, `优先级 ${i + 1}`))),
  group("task", "任务", [
    item("start", "\u25B6", TASK, "开始"),
    item("q1", "\u25D4", TASK, "完成 25%"),
    item("q2", "\u25D1", TASK, "完成 50%"),
    item("q3", "\u25D5", TASK, "完成 75%"),
    item("done", "\u2713", TASK, "已完成"),
  ]),
  group("flag", "旗帜", coloured("\u2691", ["红旗", "橙旗", "黄旗", "绿旗", "蓝旗", "紫旗"], false)),
  group("star", "星标", coloured("\u2605", ["红色星标", "橙色星标", "黄色星标", "绿色星标", "蓝色星标", "紫色星标"], false)),
  group("person", "人物", coloured("\u4EBA", ["红色人物", "橙色人物", "黄色人物", "绿色人物", "蓝色人物", "紫色人物", "灰色人物"], true)),
  group("symbol", "常用符号", [
    item("heart", "\u2665", RED, "喜欢"),
    item("idea", "\u25CF", YELLOW, "想法"),
    item("pin", "\u25C6", RED, "重点"),
    item("phone", "\u260E", GREEN, "电话"),
    item("music", "\u266A", PURPLE, "音乐"),
    item("flight", "\u2708", BLUE, "出行"),
    item("warning", "!", RED, "警告"),
    item("question", "?", BLUE, "疑问"),
  ]),
]);

export const MARKER_LIMIT_MESSAGE = `每个主题最多 ${MAX_NODE_MARKERS} 个标记`;

const markersOf = (node) => (Array.isArray(node.markers) ? node.markers : []);
const isMarker = (marker, groupId, itemId) => marker && marker.group === groupId && marker.id === itemId;

export const hasMarker = (node, groupId, itemId) => markersOf(node).some((m) => isMarker(m, groupId, itemId));

/** The topics' marker lists after a click on one table item: {lists, refusal}. */
export function toggledMarkers(nodes, groupId, entry) {
  const allHave = nodes.length > 0 && nodes.every((node) => hasMarker(node, groupId, entry.id));
  const lists = nodes.map((node) => {
    const kept = markersOf(node).filter((m) => !(m && m.group === groupId));
    if (!allHave) kept.push({ group: groupId, id: entry.id, symbol: entry.symbol, color: entry.color, label: entry.label });
    return kept;
  });
  // A document may bring 16 markers of groups outside the table; a 17th would be dropped
  // the next time the document is read, so it is refused here.
  const refusal = lists.some((list) => list.length > MAX_NODE_MARKERS) ? MARKER_LIMIT_MESSAGE : null;
  return { lists, refusal };
}

export function markerEntry(groupId, itemId) {
  const found = MARKER_GROUPS.find((g) => g.id === groupId);
  return found ? found.items.find((i) => i.id === itemId) || null : null;
}
