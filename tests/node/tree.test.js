import { test } from "node:test";
import assert from "node:assert/strict";
import {
  branchSide,
  fitsDepthLimit,
  isFreeTree,
  MAX_PROJECT_DEPTH,
  nodeCollapsedState,
  nodeDepth,
  setDescendantBranchesCollapsed,
  setNodeCollapsed,
  subtreeHeight,
  toggleNodeCollapsed,
  uid,
  visibleIds,
} from "../../ui/model/model.js";
import { chainMap, mapFromOutline } from "./model-helpers.js";

const OUTLINE = [
  "r",
  "  a side=right",
  "    a1",
  "      a11",
  "  f free=true side=right",
  "    f1",
  "  b side=left",
  "    b1",
  "  c",
].join("\n");

test("visibleIds: pre-order, collapsed subtrees and sides hidden, free trees last and always shown", () => {
  const cases = [
    ["nothing collapsed", (m) => m, ["r", "a", "a1", "a11", "b", "b1", "c", "f", "f1"]],
    ["a collapsed", (m) => (m.nodes.a.collapsed = true), ["r", "a", "b", "b1", "c", "f", "f1"]],
    ["right side collapsed", (m) => (m.nodes.r.collapsedSides = { left: false, right: true }), ["r", "b", "b1", "f", "f1"]],
    ["both sides collapsed", (m) => (m.nodes.r.collapsedSides = { left: true, right: true }), ["r", "f", "f1"]],
    ["sides ignored outside balanced", (m) => {
      m.nodes.r.collapsedSides = { left: true, right: true };
      m.layout = "right";
    }, ["r", "a", "a1", "a11", "b", "b1", "c", "f", "f1"]],
    ["root collapsed in right layout", (m) => {
      m.layout = "right";
      m.nodes.r.collapsed = true;
    }, ["r", "f", "f1"]],
    ["collapsed free topic", (m) => (m.nodes.f.collapsed = true), ["r", "a", "a1", "a11", "b", "b1", "c", "f"]],
  ];
  for (const [name, edit, expected] of cases) {
    const map = mapFromOutline(OUTLINE);
    edit(map);
    assert.deepEqual(visibleIds(map), expected, name);
  }
});

test("branchSide, isFreeTree and nodeDepth", () => {
  const map = mapFromOutline(OUTLINE);
  const ids = ["r", "a", "a11", "f1", "b1", "c"];
  assert.deepEqual(ids.map((id) => branchSide(map, id)), ["right", "right", "right", "right", "left", "right"]);
  assert.equal(branchSide(map, "missing"), "right");
  for (const layout of ["right", "left"]) assert.equal(branchSide({ ...map, layout }, "b1"), layout);
  assert.deepEqual(ids.map((id) => branchSide({ ...map, layout: "org" }, id)), ids.map(() => "down"));
  assert.deepEqual(ids.map((id) => isFreeTree(map, id)), [false, false, false, true, false, false]);
  assert.equal(isFreeTree(map, "f"), true);
  assert.deepEqual(["r", "a", "f", "a1", "a11"].map((id) => nodeDepth(map, id)), [0, 1, 1, 2, 3]);
});

test("collapse state of the central topic per layout", () => {
  const cases = [
    // outline, layout, setup, expected nodeCollapsedState of the root
    ["r\n  a side=right\n  b side=right", "balanced", { left: false, right: true }, true],
    ["r\n  a side=right\n  b side=right", "balanced", { left: true, right: false }, false],
    ["r\n  a side=right\n  b side=left", "balanced", { left: true, right: false }, false],
    ["r\n  a side=right\n  b side=left", "balanced", { left: true, right: true }, true],
    ["r\n  f free=true", "balanced", { left: true, right: true }, false],
    ["r\n  a side=right", "right", { left: true, right: true }, false],
  ];
  for (const [outline, layout, sides, expected] of cases) {
    const map = mapFromOutline(outline, { layout });
    map.nodes.r.collapsedSides = sides;
    assert.equal(nodeCollapsedState(map, map.nodes.r), expected, `${layout} ${JSON.stringify(sides)}`);
  }

  const balanced = mapFromOutline("r\n  a side=right\n  b side=left");
  setNodeCollapsed(balanced, balanced.nodes.r, true);
  assert.deepEqual([balanced.nodes.r.collapsed, balanced.nodes.r.collapsedSides], [false, { left: true, right: true }]);
  toggleNodeCollapsed(balanced, balanced.nodes.r);
  assert.deepEqual(balanced.nodes.r.collapsedSides, { left: false, right: false });
  const right = mapFromOutline("r\n  a", { layout: "right" });
  setNodeCollapsed(right, right.nodes.r, true);
  assert.deepEqual([right.nodes.r.collapsed, right.nodes.r.collapsedSides], [true, undefined]);
  assert.doesNotThrow(() => setNodeCollapsed(right, undefined, true));
});

test("collapsing every descendant branch leaves the topic itself and leaves alone", () => {
  const map = mapFromOutline(OUTLINE);
  setDescendantBranchesCollapsed(map, map.nodes.r, true);
  const collapsed = Object.values(map.nodes).filter((node) => node.collapsed).map((node) => node.id);
  assert.deepEqual(collapsed, ["a", "a1", "f", "b"]);
  assert.equal("collapsed" in map.nodes.c, false);
});

test("uid draws again while an id or its summary form is taken", () => {
  const map = mapFromOutline("r");
  // now() is 36, "10" in base 36; each random() value d/36 gives the digit d.
  const digits = [0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0];
  let next = 0;
  const random = () => digits[next++] / 36;
  map.nodes["n-100000"] = { id: "n-100000" };
  map.summaries = [{ id: "summary-n-100001" }];
  assert.equal(uid(map, () => 36, random), "n-100010");
  assert.match(uid(map), /^n-[0-9a-z]+$/);
  const many = new Set();
  for (let index = 0; index < 2000; index += 1) {
    const id = uid(map, () => 1700000000000);
    map.nodes[id] = { id };
    many.add(id);
  }
  assert.equal(many.size, 2000, "ids drawn within one millisecond stay distinct");
});

test("the depth limit for edits agrees with what opening accepts", () => {
  const map = chainMap(MAX_PROJECT_DEPTH - 1);
  assert.equal(subtreeHeight(map, "root"), MAX_PROJECT_DEPTH - 1);
  assert.equal(fitsDepthLimit(map, `d${MAX_PROJECT_DEPTH - 1}`), true, "a child at depth 256");
  assert.equal(fitsDepthLimit(map, `d${MAX_PROJECT_DEPTH - 1}`, 1), false, "a two-level subtree reaching 257");
  assert.equal(fitsDepthLimit(map, "root", MAX_PROJECT_DEPTH - 1), true);
  map.nodes.root.children.push("s1");
  map.nodes.s1 = { id: "s1", parentId: "root", label: "", children: ["s2"] };
  map.nodes.s2 = { id: "s2", parentId: "s1", label: "", children: [] };
  const moved = subtreeHeight(map, "d1");
  assert.equal(fitsDepthLimit(map, "s1", moved), true, "d1's subtree under a main branch ends at 256");
  assert.equal(fitsDepthLimit(map, "s2", moved), false, "one level lower it would reach 257");
});
