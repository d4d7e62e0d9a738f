import { test } from "node:test";
import assert from "node:assert/strict";
import { mapFromOutline, chainMap } from "./model-helpers.js";
import { idSource, outlineOf, selectionOf } from "./editing-helpers.js";
import {
  addFreeTopic,
  addTopic,
  addTopicRefusal,
  applyCollapseActionTo,
  buildDeletionPlan,
  collapseActionMessage,
  deleteTopics,
  DEPTH_LIMIT_MESSAGE,
  TOPIC_LIMIT_MESSAGE,
} from "../../ui/editor/topic-edits.js";
import { createStarterMap } from "../../ui/model/starter.js";

const STARTER = `root
  b4 side="left"
  b3 side="left"
  b1 side="right"
  b2 side="right"`;

function added(outline, selected, asSibling, mapFields) {
  const map = mapFromOutline(outline, mapFields);
  const selection = selectionOf(selected);
  assert.equal(addTopicRefusal(map, selection, asSibling), null);
  const id = addTopic(map, selection, asSibling, idSource());
  return { map, selection, id, text: outlineOf(map, selection, { sides: true }) };
}

test("adding children and siblings puts the new topic where the user expects it", () => {
  const cases = [
    // Balanced starter: right on a tie, then left.
    [STARTER, "root", false, "root\n  b4 <left>\n  b3 <left>\n  b1 <right>\n  b2 <right>\n  *新主题 <right>"],
    // A sibling of the central topic is a main branch too.
    [`root\n  a side="left"`, "root", true, "root\n  a <left>\n  *新主题 <right>"],
    [`root\n  a side="right"`, "root", true, "root\n  a <right>\n  *新主题 <left>"],
    // A sibling of a first child goes second.
    ["root\n  a side=\"right\"\n    x\n    y", "x", true, "root\n  a <right>\n    x\n    *新主题\n    y"],
    // A sibling of a free topic is an ordinary branch right after it, on its side.
    [`root\n  f side="left" free=true\n  g side="right"`, "f", true, "root\n  f (free) <left>\n  *新主题 <left>\n  g <right>"],
  ];
  for (const [outline, selected, asSibling, expected] of cases) {
    assert.equal(added(outline, selected, asSibling).text, expected, `${selected} in ${outline}`);
  }
  const second = added(STARTER, "root", false);
  addTopic(second.map, selectionOf("root"), false, () => "n2");
  assert.equal(second.map.nodes.n2.side, "left");
});

test("a new topic is the exact record, takes its colour and opens what hid it", () => {
  const { map } = added("root\n  a side=\"right\" color=\"teal\" collapsed=true\n    x", "a", false);
  assert.deepEqual(map.nodes.n1, {
    id: "n1", parentId: "a", label: "新主题", color: "teal", fillColor: "#eceeef", note: "", link: "",
    bold: false, italic: false, underline: false, shape: "default", markers: [], collapsed: false, children: [],
  });
  assert.equal(map.nodes.a.collapsed, false);

  const onRoot = added(STARTER, "root", false);
  assert.equal(onRoot.map.nodes.n1.color, "graphite");

  const collapsedSide = mapFromOutline(`root collapsedSides={"left":true,"right":false}\n  a side="left"`);
  addTopic(collapsedSide, selectionOf("a"), true, () => "n1");
  assert.equal(collapsedSide.nodes.n1.side, "left");
  assert.deepEqual(collapsedSide.nodes.root.collapsedSides, { left: false, right: false });

  // Organisation layout: the side is still left or right, so a later switch keeps it.
  const org = added(`root\n  a side="right"`, "root", false, { layout: "org" });
  assert.equal(org.map.nodes.n1.side, "right");
});

test("adding is refused without a primary topic, at the topic limit and past the depth limit", () => {
  const map = mapFromOutline("root\n  a");
  assert.equal(addTopicRefusal(map, selectionOf(), false), "请先选择一个主题");
  for (let i = 0; i < 9998; i += 1) map.nodes[`x${i}`] = { id: `x${i}`, parentId: "root", children: [] };
  assert.equal(addTopicRefusal(map, selectionOf("a"), false), TOPIC_LIMIT_MESSAGE);
  assert.equal(TOPIC_LIMIT_MESSAGE, "主题总数不能超过 10000 个");

  // d256 sits at depth 256: it takes no child, but its sibling is still allowed.
  const deep = chainMap(256);
  assert.equal(addTopicRefusal(deep, selectionOf("d256"), false), DEPTH_LIMIT_MESSAGE);
  assert.equal(DEPTH_LIMIT_MESSAGE, "主题层级不能超过 256 层");
  assert.equal(addTopicRefusal(deep, selectionOf("d256"), true), null);
  assert.equal(addTopicRefusal(deep, selectionOf("d255"), false), null);
});

test("a free topic is placed at the world point and hung from the central topic", () => {
  const map = createStarterMap();
  const selection = selectionOf("branch1");
  addFreeTopic(map, selection, { x: 12.5, y: -7.25 }, () => "f1");
  assert.deepEqual(map.nodes.f1, {
    id: "f1", parentId: "root", label: "自由主题", color: "graphite", side: "right", free: true,
    freePosition: { x: 12.5, y: -7.25 }, note: "", link: "", bold: false, italic: false, underline: false,
    shape: "default", markers: [], collapsed: false, children: [],
  });
  assert.equal(map.nodes.root.children.at(-1), "f1");
  assert.deepEqual([...selection.selectedIds], ["f1"]);
});

test("the deletion plan keeps top-most topics in selection order and lists each id once", () => {
  const map = mapFromOutline("root\n  a\n    a1\n      a11\n    a2\n  b\n    b1");
  const cases = [
    [["a1", "a"], { roots: ["a"], removedIds: ["a", "a1", "a11", "a2"] }],
    [["b1", "root", "a1"], { roots: ["b1", "a1"], removedIds: ["b1", "a1", "a11"] }],
    [["root"], { roots: [], removedIds: [] }],
    [["gone", "b", "b"], { roots: ["b"], removedIds: ["b", "b1"] }],
  ];
  for (const [selected, plan] of cases) assert.deepEqual(buildDeletionPlan(map.nodes, selected, "root"), plan);

  // A broken parent chain that loops ends the climb instead of hanging.
  const loop = mapFromOutline("root\n  a\n    b");
  loop.nodes.a.parentId = "b";
  assert.deepEqual(buildDeletionPlan(loop.nodes, ["b"], "root").roots, ["b"]);
});

test("deleting removes subtrees, trims and prunes summaries and selects the parent", () => {
  const map = mapFromOutline("root\n  a\n    a1\n      a11\n      a12\n    a2\n  b\n    b1\n    b2");
  map.summaries = [
    { id: "s1", parentSummaryId: null, nodeIds: ["b1", "b2"] },
    { id: "s2", parentSummaryId: null, nodeIds: ["a1"] },
    { id: "s3", parentSummaryId: "s2", nodeIds: [] },
    { id: "s4", parentSummaryId: "s1", nodeIds: [] },
  ];
  const selection = selectionOf("b2", "a1");
  const count = deleteTopics(map, selection, buildDeletionPlan(map.nodes, selection.selectedIds, "root"));
  assert.equal(count, 4);
  assert.equal(outlineOf(map, selection), "root\n  a\n    a2\n  *b\n    b1");
  assert.deepEqual(map.summaries.map((s) => [s.id, s.nodeIds]), [["s1", ["b1"]], ["s4", []]]);
  assert.equal(map.nodes.a11, undefined);

  // The parent that is itself removed is skipped; the central topic is the last resort.
  const nested = mapFromOutline("root\n  a\n    a1");
  const both = selectionOf("a1", "a");
  deleteTopics(nested, both, buildDeletionPlan(nested.nodes, both.selectedIds, "root"));
  assert.deepEqual([nested.nodes.root.children, both.selectedId], [[], "root"]);
});

test("collapse actions and their messages", () => {
  const map = mapFromOutline("root\n  a\n    a1\n      a11\n    a2\n      a21\n  b\n    b1");
  applyCollapseActionTo(map, [map.nodes.a], "all");
  assert.deepEqual(["a", "a1", "a2"].map((id) => map.nodes[id].collapsed), [false, true, true]);
  applyCollapseActionTo(map, [map.nodes.a, map.nodes.b], "branch");
  assert.deepEqual(["a", "b"].map((id) => map.nodes[id].collapsed), [true, true]);
  applyCollapseActionTo(map, [map.nodes.a], "expand");
  assert.deepEqual(["a", "a1", "a2", "b"].map((id) => map.nodes[id].collapsed), [false, false, false, true]);
  // The balanced central topic folds both sides.
  applyCollapseActionTo(map, [map.nodes.root], "branch");
  assert.deepEqual(map.nodes.root.collapsedSides, { left: true, right: true });

  assert.equal(collapseActionMessage("branch", 2), "2 个主题已折叠细分主题");
  assert.equal(collapseActionMessage("all", 1), "已折叠所有分支级次");
  assert.equal(collapseActionMessage("expand", 1), "已展开所有细分主题");
});
