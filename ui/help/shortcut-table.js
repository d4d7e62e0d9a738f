// The help dialog's shortcut table and its filter. Text for the user only: the keys
// themselves are bound by the key table (../editor/keymap.js) and the canvas gestures.
// Pure: no page access.
import { normalizeSearchQuery } from "../search/matches.js";

export const HELP_SHORTCUT_GROUPS = Object.freeze([
  group("general", "常规", [
    ["保存", "Ctrl", "S"],
    ["另存为", "Ctrl", "Shift", "S"],
    ["撤销", "Ctrl", "Z"],
    ["重做", "Ctrl", "Y"],
    ["修改文件名", "双击", "顶部文件名"],
  ]),
  group("edit", "编辑", [
    ["复制所选主题及其层级", "Ctrl", "C"],
    ["粘贴为所选主题的下级", "Ctrl", "V"],
    ["选择全部主题", "Ctrl", "A"],
    ["删除所选主题", "Delete"],
    ["删除所选主题（备用键）", "Backspace"],
  ]),
  group("topic", "主题", [
    ["新建子主题", "Tab"],
    ["新建子主题（备用键）", "Insert"],
    ["新建同级主题", "Enter"],
    ["为概要新建子概要", "选中概要", "Tab / Insert"],
    ["新建同级概要", "选中概要", "Enter"],
    ["主题文字换行", "Alt", "Enter"],
    ["编辑并全选主题文字", "F2"],
    ["折叠或展开子主题", "Space"],
  ]),
  group("canvas", "画布", [
    ["缩放画布", "Ctrl", "滚轮"],
    ["上下滚动画布", "滚轮"],
    ["移动画布", "鼠标右键", "拖动"],
    ["新建自由主题", "双击", "空白处"],
    ["将主题变为自由主题", "拖动主题", "空白处"],
    ["修改画布名称", "双击", "画布标签"],
  ]),
]);

function group(id, label, rows) {
  const items = rows.map(([itemLabel, ...keys]) => Object.freeze({ label: itemLabel, keys: Object.freeze(keys) }));
  return Object.freeze({ id, label, items: Object.freeze(items) });
}

/** A category as stored: a group id, anything else "all". */
export function helpCategoryOf(text) {
  return HELP_SHORTCUT_GROUPS.some((entry) => entry.id === text) ? text : "all";
}

/**
 * The groups shown for `category` and `filter`, each {id, label, items} with only the
 * items whose label and keys (joined by single spaces) contain the trimmed, lower-cased
 * filter; groups left without items are dropped.
 */
export function filterHelpShortcuts(category, filter) {
  const needle = normalizeSearchQuery(filter);
  const chosen = helpCategoryOf(category);
  const groups = [];
  for (const entry of HELP_SHORTCUT_GROUPS) {
    if (chosen !== "all" && entry.id !== chosen) continue;
    const items = entry.items.filter((item) => !needle || `${item.label} ${item.keys.join(" ")}`.toLowerCase().includes(needle));
    if (items.length) groups.push({ id: entry.id, label: entry.label, items });
  }
  return groups;
}
