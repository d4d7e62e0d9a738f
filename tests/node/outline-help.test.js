// The outline's rows and the help dialog's shortcut table, without a page.
import test from "node:test";
import assert from "node:assert/strict";
import { mapFromOutline } from "./model-helpers.js";
import { outlineRows } from "../../ui/outline/rows.js";
import { HELP_SHORTCUT_GROUPS, filterHelpShortcuts, helpCategoryOf } from "../../ui/help/shortcut-table.js";

const show = (rows) => rows.map((row) => `${"  ".repeat(row.depth)}${row.toggle} ${row.label}${row.free ? " [free]" : ""}${row.selected ? " *" : ""}`);

test("rows: visible regular topics depth-first, then each free tree at depth 0", () => {
  const map = mapFromOutline("r\n  a\n    a1\n  f1 free=true\n    g\n      g1\n  b collapsed=true\n    b1\n  f2 free=true");
  assert.deepEqual(show(outlineRows(map, new Set(["a1"]))), [
    "⌄ r", "  ⌄ a", "    · a1 *", "  › b", "⌄ f1 [free]", "  ⌄ g", "    · g1", "· f2 [free]",
  ]);
  const rows = outlineRows(map);
  assert.deepEqual(rows.find((row) => row.id === "b"), {
    ...rows.find((row) => row.id === "b"), depth: 1, hasChildren: true, collapsed: true, toggle: "›",
  });
});

test("rows: only free topics under the centre; a collapsed side in the balanced layout", () => {
  const free = mapFromOutline("r\n  f1 free=true\n  f2 free=true");
  assert.deepEqual(show(outlineRows(free)), ["⌄ r", "· f1 [free]", "· f2 [free]"]);
  const sides = mapFromOutline("r\n  l side=left\n  q side=right");
  sides.nodes.r.collapsedSides = { left: true, right: false };
  assert.deepEqual(show(outlineRows(sides)), ["⌄ r", "  · q"], "one side collapsed: the centre reads expanded");
  sides.nodes.r.collapsedSides.right = true;
  assert.deepEqual(show(outlineRows(sides)), ["› r"]);
});

test("rows: placeholder texts and the picture, note and link badges in that order", () => {
  const map = mapFromOutline("r\n  pic\n  none\n  all");
  map.nodes.pic.label = "";
  map.nodes.pic.image = { src: "data:image/png;base64,AA==" };
  map.nodes.none.label = "";
  Object.assign(map.nodes.all, { note: "n", link: "https://example.com", image: { src: "x", name: "图.png" } });
  const rows = outlineRows(map);
  assert.deepEqual(rows.map((row) => row.label), ["r", "图片主题", "未命名主题", "all"]);
  assert.deepEqual(rows[1].badges, [{ text: "图片", tip: "有图片" }]);
  assert.deepEqual(rows[3].badges, [
    { text: "图片", tip: "图.png" }, { text: "笔记", tip: "有笔记" }, { text: "链接", tip: "https://example.com" },
  ]);
  // A row's key changes with what it shows and only then.
  const before = outlineRows(map).map((row) => row.key);
  map.nodes.none.label = "新名字";
  const after = outlineRows(map).map((row) => row.key);
  assert.deepEqual(before.map((key, i) => key === after[i]), [true, true, false, true]);
});

test("the shortcut table: four groups of 5, 5, 8 and 6 rows, table order with topic before canvas", () => {
  const all = filterHelpShortcuts("all", "");
  assert.deepEqual(all.map((group) => [group.label, group.items.length]), [["常规", 5], ["编辑", 5], ["主题", 8], ["画布", 6]]);
  assert.deepEqual(HELP_SHORTCUT_GROUPS.find((group) => group.id === "topic").items[3].keys, ["选中概要", "Tab / Insert"]);
  assert.deepEqual([helpCategoryOf("canvas"), helpCategoryOf("all"), helpCategoryOf("toString"), helpCategoryOf(undefined)], ["canvas", "all", "all", "all"]);
});

test("the shortcut filter: label and keys joined by spaces, trimmed and in any case", () => {
  const labels = (category, filter) => filterHelpShortcuts(category, filter).map((group) => [group.label, group.items.map((item) => item.label)]);
  const cases = [
    ["all", "ctrl s", [["常规", ["保存", "另存为"]]]],
    ["all", "ctrl+s", []],
    ["all", "画布", [["画布", ["缩放画布", "上下滚动画布", "移动画布", "修改画布名称"]]]],
    ["all", "  ENTER ", [["主题", ["新建同级主题", "新建同级概要", "主题文字换行"]]]],
    ["edit", "Enter", []],
    ["canvas", "", [["画布", ["缩放画布", "上下滚动画布", "移动画布", "新建自由主题", "将主题变为自由主题", "修改画布名称"]]]],
  ];
  for (const [category, filter, expected] of cases) assert.deepEqual(labels(category, filter), expected, `${category} / ${filter}`);
});
