import { test } from "node:test";
import assert from "node:assert/strict";
import { tree, laidOut } from "./support/maps.js";
import { nodeRect } from "../../ui/layout/layout.js";

const place = (map, heights) => Object.fromEntries(laidOut(map, heights).positions);
const STARTER = `root {"label": "中心主题", "children": []}
  branch4 {"label": "分支主题 4", "side": "left"}
  branch3 {"label": "分支主题 3", "side": "left"}
  branch1 {"label": "分支主题 1", "side": "right"}
  branch2 {"label": "分支主题 2", "side": "right"}`;

test("a map of only the central topic", () => {
  assert.deepEqual(place(tree("root")), { root: { x: 0, y: 0, side: "root" } });
});

test("starter map: two branches a side at ±24, anchored 54 beyond the central topic", () => {
  // The central topic measures 155 wide with the test measurer.
  assert.deepEqual(place(tree(STARTER)), {
    root: { x: 0, y: 0, side: "root" },
    branch4: { x: -131.5, y: -24, side: "left" },
    branch3: { x: -131.5, y: 24, side: "left" },
    branch1: { x: 131.5, y: -24, side: "right" },
    branch2: { x: 131.5, y: 24, side: "right" },
  });
});

test("layout switches and collapsed sides decide which branches are placed", () => {
  const free = `\n  f {"free": true, "freePosition": {"x": 300, "y": -200}}\n    fc`;
  const ids = (map) => Object.keys(place(map)).sort().join(" ");
  const leftCollapsed = tree(STARTER + free);
  leftCollapsed.nodes.root.collapsedSides = { left: true, right: false };
  assert.equal(ids(leftCollapsed), "branch1 branch2 f fc root");
  assert.equal(place(leftCollapsed).branch1.y, -24);

  for (const layout of ["right", "left", "org"]) {
    const collapsed = tree(STARTER + free, { layout });
    collapsed.nodes.root.collapsed = true;
    assert.equal(ids(collapsed), "f fc root", layout);
  }

  const left = place(tree(STARTER, { layout: "left" }));
  assert.deepEqual(
    ["branch4", "branch3", "branch1", "branch2"].map((id) => [left[id].side, left[id].x, left[id].y]),
    [["left", -131.5, -72], ["left", -131.5, -24], ["left", -131.5, 24], ["left", -131.5, 72]],
  );
  const oneRight = place(tree(`root\n  a {"side": "right"}\n  b {"side": "left"}\n  c {"side": "left"}`));
  assert.equal(oneRight.a.y, 0);
});

test("children bands: one child centred on its parent, several stacked from the band top", () => {
  const map = tree(`root
  p {"side": "right", "width": 100}
    only
  q {"side": "right", "width": 100}
    c1
    c2`);
  const pos = place(map, { p: 100, q: 100, only: 30, c1: 30, c2: 30 });
  assert.equal(pos.p.y, -53);
  assert.deepEqual(pos.only, { x: pos.p.x + 100 + 36, y: pos.p.y, side: "right" });
  const qTop = pos.q.y - 50;
  assert.deepEqual([pos.c1.y, pos.c2.y], [qTop + 15, qTop + 45]);
});

test("org chart: level centres, unit widths and centring over the children's block", () => {
  const narrow = tree(`root {"width": 150}
  p {"width": 100}
    a {"width": 36}
    b {"width": 36}`, { layout: "org" });
  const n = place(narrow, { root: 64, p: 42, a: 30, b: 30 });
  assert.deepEqual(n.root, { x: 0, y: 0, side: "root" });
  assert.deepEqual(n.p, { x: 0, y: 32 + 26 + 21, side: "down" });
  assert.deepEqual([n.a.x, n.b.x, n.a.y], [-25, 25, 79 + 21 + 26 + 15]);

  const wide = tree(`root {"width": 150}
  p {"width": 100}
    a {"width": 86}
    b {"width": 286}`, { layout: "org" });
  const w = place(wide, { root: 64, p: 42, a: 30, b: 30 });
  // The block is 400 wide; the parent stands over its middle, not between the two centres.
  assert.deepEqual([w.p.x, w.a.x, w.b.x], [0, -150, 50]);
});

test("free topics keep their stored place, children to the right and centred", () => {
  const map = tree(`root
  a {"side": "right"}
  f {"free": true, "freePosition": {"x": 300, "y": -200}, "width": 80}
    c1
    c2`, { layout: "org" });
  map.nodes.root.collapsed = true;
  const pos = place(map, { f: 42, c1: 30, c2: 30 });
  assert.deepEqual(pos.f, { x: 300, y: -200, side: "right", free: true });
  assert.deepEqual(pos.c1, { x: 416, y: -215, side: "right" });
  assert.deepEqual(pos.c2, { x: 416, y: -185, side: "right" });
  assert.equal(pos.a, undefined);
});

test("topic boxes by side", () => {
  const cases = [
    ["left", { left: -100, right: 0, top: -20, bottom: 20, width: 100, height: 40 }],
    ["right", { left: 0, right: 100, top: -20, bottom: 20, width: 100, height: 40 }],
    ["root", { left: -50, right: 50, top: -20, bottom: 20, width: 100, height: 40 }],
    ["down", { left: -50, right: 50, top: -20, bottom: 20, width: 100, height: 40 }],
  ];
  for (const [side, box] of cases) assert.deepEqual(nodeRect({ x: 0, y: 0, side }, 100, 40), box, side);
});
