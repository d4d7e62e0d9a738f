import { test } from "node:test";
import assert from "node:assert/strict";
import {
  buildMoveRoots,
  dropHintText,
  dropMode,
  freedMessage,
  movedMessage,
  moveFreeTopics,
  moveTopicsToFree,
  moveTopicsToIntent,
  planIntentMove,
  topicSideForX,
} from "../../ui/editor/topic-moves.js";
import { chainMap, mapFromOutline } from "./model-helpers.js";
import { outlineOf, selectionOf } from "./editing-helpers.js";

const OUTLINE = `root collapsedSides={"left":false,"right":false}
  a side=right
    a1
    a2
    a3
  b side=left collapsed=true
    b1
  f free=true freePosition={"x":300,"y":-100}`;

test("the moving topics: top-most of the drag selection, in document order, never the central topic", () => {
  const { nodes } = mapFromOutline(OUTLINE);
  const cases = [
    [["a3", "a1", "a2"], "a2", ["a1", "a2", "a3"]],
    [["a", "a2"], "a2", ["a"]], // an ancestor carries its descendant
    [["a1"], "a2", ["a2"]], // the pressed topic outside the selection moves alone
    [["root", "a1"], "root", []],
    [["root", "a1", "f"], "a1", ["a1", "f"]],
    [["a1"], "missing", []],
  ];
  for (const [selected, pressed, expected] of cases) {
    assert.deepEqual(buildMoveRoots(nodes, new Set(selected), pressed, "root"), expected, `${selected} / ${pressed}`);
  }
  assert.deepEqual([topicSideForX(9, 10), topicSideForX(10, 10)], ["left", "right"]);
});

test("a drop's mode follows the 27 % and 73 % marks, across the box in the org layout", () => {
  const map = mapFromOutline(OUTLINE);
  const box = { left: 0, top: 0, width: 200, height: 100 };
  const cases = [
    ["a1", { x: 100, y: 26 }, "before"],
    ["a1", { x: 100, y: 27 }, "child"],
    ["a1", { x: 100, y: 73 }, "child"],
    ["a1", { x: 100, y: 74 }, "after"],
    ["root", { x: 100, y: 1 }, "child"],
    ["f", { x: 100, y: 99 }, "child"],
  ];
  for (const [id, pointer, mode] of cases) assert.equal(dropMode(map, id, pointer, box), mode, `${id} ${pointer.y}`);
  map.layout = "org";
  assert.deepEqual([dropMode(map, "a1", { x: 40, y: 50 }, box), dropMode(map, "a1", { x: 160, y: 50 }, box)], ["before", "after"]);
});

test("hint and message texts", () => {
  assert.equal(dropHintText({ mode: "child", side: "left" }, 1, "中心主题", 0), "放置后：此主题成为“中心主题”的左侧子主题（第 1 级）");
  assert.equal(dropHintText({ mode: "child" }, 3, "", 2), "放置后：这 3 个主题成为“此主题”的子主题（第 3 级）");
  assert.equal(dropHintText({ mode: "before" }, 1, "A", 2), "放置后：此主题与“A”同级（第 2 级，插入之前）");
  assert.equal(dropHintText({ mode: "after" }, 2, "A", 1), "放置后：这 2 个主题与“A”同级（第 1 级，插入之后）");
  assert.deepEqual(
    [movedMessage("child", 3), movedMessage("child", 1), movedMessage("after", 1), freedMessage(2), freedMessage(1)],
    ["已调整 3 个主题的层级", "已调整 主题的层级", "已调整 主题的位置", "2 个主题已转为自由主题", "主题已转为自由主题"],
  );
});

// One drop on a topic, planned and performed as the page does it.
function drop(map, ids, intent, pressed = ids[0], selected = ids) {
  const selection = selectionOf(...selected);
  const plan = planIntentMove(map, ids, intent);
  if (plan && !plan.refusal) moveTopicsToIntent(map, selection, plan, intent, pressed, new Set(selected));
  return { plan, selection };
}

test("drops on topics: children in order, before and after, sides, collapse and summaries", () => {
  let map = mapFromOutline(OUTLINE);
  map.summaries = [
    { id: "two", nodeIds: ["a1", "a3"] },
    { id: "one", nodeIds: ["a2"] },
    { id: "both", nodeIds: ["a1", "a2"] },
    { id: "under", parentSummaryId: "both", nodeIds: [] },
  ];
  const dragged = buildMoveRoots(map.nodes, new Set(["a3", "a1", "a2"]), "a2", "root");
  const { selection } = drop(map, dragged, { mode: "child", targetId: "b1" }, "a2", ["a3", "a1", "a2"]);
  assert.equal(outlineOf(map, selection), "root\n  a\n  b\n    b1\n      *a1\n      *a2\n      *a3\n  f (free)");
  assert.equal(selection.selectedId, "a2");
  // Summaries over several topics lose the moved ones and go when empty, with all below
  // them; a summary over one topic follows it.
  assert.deepEqual(map.summaries.map((s) => [s.id, s.nodeIds.join(",")]), [["one", "a2"]]);

  map = mapFromOutline(OUTLINE);
  drop(map, ["a3"], { mode: "before", targetId: "a1" });
  drop(map, ["f"], { mode: "after", targetId: "b" }); // a free topic becomes a main branch on b's side
  drop(map, ["b1"], { mode: "child", targetId: "root", side: "right" });
  drop(map, ["a2"], { mode: "child", targetId: "b" }); // expands b
  assert.equal(outlineOf(map, undefined, { sides: true }), "root\n  a <right>\n    a3\n    a1\n  b <left>\n    a2\n  f <left>\n  b1 <right>");
  assert.deepEqual([map.nodes.f.free, map.nodes.f.freePosition, map.nodes.b.collapsed, "side" in map.nodes.a2], [undefined, undefined, false, false]);
  drop(map, ["a"], { mode: "child", targetId: "root" }); // on its own parent: to the end
  assert.deepEqual(map.nodes.root.children, ["b", "f", "b1", "a"]);
  assert.equal(map.nodes.a.side, "right"); // no side given: its side before the move

  map = mapFromOutline(OUTLINE, { layout: "org" });
  drop(map, ["a1"], { mode: "child", targetId: "root" });
  assert.equal(map.nodes.a1.side, "right");
  // Nothing to do: a sibling of the central topic, or a new parent that is itself moving.
  assert.equal(planIntentMove(map, ["a"], { mode: "before", targetId: "root" }), null);
  assert.equal(planIntentMove(map, ["a", "a2"], { mode: "before", targetId: "a2" }), null);
});

test("a move that would pass 256 levels is refused with the depth message", () => {
  const map = chainMap(200);
  const deep = chainMap(60);
  for (const [id, node] of Object.entries(deep.nodes)) {
    if (id === "root") continue;
    map.nodes[`x${id}`] = { ...node, id: `x${id}`, parentId: node.parentId === "root" ? "root" : `x${node.parentId}`, children: node.children.map((c) => `x${c}`) };
  }
  map.nodes.root.children.push("xd1");
  const plan = planIntentMove(map, ["xd1"], { mode: "child", targetId: "d200" });
  assert.deepEqual(plan, { refusal: "主题层级不能超过 256 层" });
  assert.deepEqual(planIntentMove(map, ["xd10"], { mode: "child", targetId: "d200" }).moving, ["xd10"]);
});

test("drops on blank canvas: free topics by the travel, others become free where they stood", () => {
  const map = mapFromOutline(OUTLINE);
  map.summaries = [{ id: "two", nodeIds: ["a1", "a2"] }];
  const selection = selectionOf("a1");
  selection.selectedSummaryIds = new Set(["x"]);
  const boxes = { a1: { left: 140, top: -20 }, a2: { left: 140 } };
  const placed = { a1: { y: -5 } };
  const count = moveTopicsToFree(map, selection, ["a1", "a2"], 30.4, -12.5, "a1", new Set(["a1", "a2"]), (id) => boxes[id], (id) => placed[id]);
  assert.equal(count, 2);
  assert.deepEqual(map.nodes.a1.freePosition, { x: 170, y: -17 });
  assert.deepEqual(map.nodes.a2.freePosition, { x: 30, y: -12 }); // without a placement it stood at 0, 0
  assert.deepEqual([map.nodes.a1.free, map.nodes.a1.parentId, "side" in map.nodes.a1], [true, "root", false]);
  assert.deepEqual(map.nodes.root.children.slice(-2), ["a1", "a2"]);
  assert.equal(map.summaries.length, 0);
  assert.equal(selection.selectedSummaryIds.size, 0);
  moveFreeTopics(map, ["f", "a"], 2.5, -1.25);
  assert.deepEqual([map.nodes.f.freePosition, map.nodes.a.freePosition], [{ x: 302.5, y: -101.25 }, undefined]);
});
