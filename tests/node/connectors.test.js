import { test } from "node:test";
import assert from "node:assert/strict";
import { connectionPath, compactBranchPath, orgBranchPath, planConnections, connectorBox, planExtent } from "../../ui/layout/connectors.js";
import { tree, laidOut } from "./support/maps.js";

test("single connectors in each line style", () => {
  const cases = [
    [["curve", 0, 0, 100, 0.5], "M 0 0 L 100 0.5"],
    [["curve", 0, 0, 100, 4], "M 0 0 H 20 Q 22 0 22 2 V 2 Q 22 4 24 4 H 100"],
    [["curve", 0, 0, 100, 40], "M 0 0 H 14 Q 22 0 22 8 V 32 Q 22 40 30 40 H 100"],
    [["curve", 0, 0, -100, -40], "M 0 0 H -14 Q -22 0 -22 -8 V -32 Q -22 -40 -30 -40 H -100"],
    [["curve", 0, 0, 10, 40], "M 0 0 H 1.3000000000000003 Q 4.2 0 4.2 2.9 V 37.1 Q 4.2 40 7.1 40 H 10"],
    [["elbow", 0, 0, 100, 50], "M 0 0 L 50 0 L 50 50 L 100 50"],
    [["elbow", 0.1, 0, 0.2, 1], "M 0.1 0 L 0.15000000000000002 0 L 0.15000000000000002 1 L 0.2 1"],
    [["straight", 0, 0, 100, 50], "M 0 0 L 100 50"],
  ];
  for (const [args, path] of cases) assert.equal(connectionPath(...args), path, args.join(" "));
});

test("branch trunks", () => {
  const cases = [
    [[0, 0, []], ""],
    [[10, 5, [{ x: 100, y: 60 }]], "M 10 5 H 100"],
    // 12 apart: the radius keeps its floor of 5.
    [[0, 0, [{ x: 100, y: 6 }, { x: 100, y: -6 }]], "M 0 0 H 22 M 22 -1 V 1 M 22 -1 Q 22 -6 27 -6 H 100 M 22 1 Q 22 6 27 6 H 100"],
    [
      [0, 0, [{ x: -50, y: -30 }, { x: -60, y: 0 }, { x: -50, y: 30 }]],
      "M 0 0 H -21 M -21 -21 V 21 M -21 -21 Q -21 -30 -30 -30 H -50 M -21 0 H -60 M -21 21 Q -21 30 -30 30 H -50",
    ],
  ];
  for (const [args, path] of cases) assert.equal(compactBranchPath(...args), path, JSON.stringify(args));
});

test("org buses, rounded and square", () => {
  const three = [{ x: 100, y: 100 }, { x: -100, y: 100 }, { x: 0, y: 100 }];
  const cases = [
    [[0, 0, [], true], ""],
    [[0, 0, [{ x: 0.5, y: 100 }], true], "M 0 0 V 100"],
    [[0, 0, [{ x: 100, y: 100 }], true], "M 0 0 V 44 Q 0 50 6 50 H 94 Q 100 50 100 56 V 100"],
    [[0, 0, [{ x: -100, y: 100 }], true], "M 0 0 V 44 Q 0 50 -6 50 H -94 Q -100 50 -100 56 V 100"],
    [[0, 0, [{ x: 100, y: 100 }]], "M 0 0 V 50 H 100 V 100"],
    [[0, 0, three, true], "M 0 0 V 34 M -93 34 H 93 M -93 34 Q -100 34 -100 41 V 100 M 93 34 Q 100 34 100 41 V 100 M 0 34 V 100"],
    [[0, 0, three, false], "M 0 0 V 34 M -100 34 H 100 M -100 34 V 100 M 0 34 V 100 M 100 34 V 100"],
    // Children above the parent's point: the bus still hangs 14 below it.
    [[0, 100, [{ x: -50, y: 0 }, { x: 50, y: 0 }], true], "M 0 100 V 114 M -46 114 H 46 M -46 114 Q -50 114 -50 118 V 0 M 46 114 Q 50 114 50 118 V 0"],
  ];
  for (const [args, path] of cases) assert.equal(orgBranchPath(...args), path, JSON.stringify(args));
});

const MAP = `root
  branch4 {"side": "left"}
  branch3 {"side": "left"}
  branch1 {"side": "right"}
    x1
    x2
  branch2 {"side": "right"}
  f {"free": true, "freePosition": {"x": 400, "y": 300}}
    fc`;

function plan(members, selected = []) {
  const map = tree(MAP, members);
  const { index, metrics, positions } = laidOut(map);
  const size = (id) => ({ width: metrics.estimatedNodeWidth(id), height: metrics.defaultNodeHeight(id) });
  return planConnections({
    index, positions, size, selectedIds: new Set(selected), fallbackHeight: metrics.defaultNodeHeight, lineStyle: map.lineStyle,
  }).map((c) => ({ ...c, positions, size }));
}

test("which connectors each layout and line style draws", () => {
  const all = ["branch4", "branch3", "branch1", "x1", "x2", "branch2", "fc"];
  const cases = [
    [{ layout: "balanced", lineStyle: "curve" }, ["branch4", "branch1", "x1", "fc"]],
    [{ layout: "right", lineStyle: "curve" }, ["branch4", "x1", "fc"]],
    [{ layout: "balanced", lineStyle: "elbow" }, all],
    [{ layout: "left", lineStyle: "straight" }, all],
    [{ layout: "org", lineStyle: "curve" }, ["branch4", "x1", "fc"]],
    [{ layout: "org", lineStyle: "elbow" }, ["branch4", "x1", "fc"]],
    [{ layout: "org", lineStyle: "straight" }, all],
  ];
  for (const [members, forIds] of cases) {
    assert.deepEqual(plan(members).map((c) => c.forId), forIds, JSON.stringify(members));
  }
  // Org straight lines run from the parent's bottom centre to the child's top centre;
  // inside a free-topic tree they stay horizontal.
  const org = plan({ layout: "org", lineStyle: "straight" });
  const { positions, size } = org[0];
  const b1 = positions.get("branch1");
  assert.equal(org[2].d, `M 0 32 L ${b1.x} ${b1.y - 21}`);
  const f = positions.get("f");
  const fc = positions.get("fc");
  assert.equal(org[6].d, `M ${f.x + size("f").width} ${f.y} L ${fc.x} ${fc.y}`);
  // Org curve: free-tree children get a single curved connector.
  assert.match(plan({ layout: "org", lineStyle: "curve" })[2].d, /^M \S+ 300 L \S+ 300$/);
});

test("highlighting: a group when its parent or any child is selected, a single line for its child", () => {
  const flags = (members, selected) => plan(members, selected).map((c) => `${c.forId}:${c.highlighted}`).join(" ");
  assert.equal(flags({ lineStyle: "curve" }, ["x2"]), "branch4:false branch1:false x1:true fc:false");
  assert.equal(flags({ lineStyle: "curve" }, ["root"]), "branch4:true branch1:true x1:false fc:false");
  assert.equal(
    flags({ lineStyle: "elbow" }, ["branch1"]),
    "branch4:false branch3:false branch1:true x1:false x2:false branch2:false fc:false",
  );
  assert.deepEqual(plan({ lineStyle: "curve" }, []).length, 4);
  assert.deepEqual(planConnections({
    ...laidOut(tree("root")), size: () => ({ width: 150, height: 64 }), selectedIds: new Set(), fallbackHeight: () => 64, lineStyle: "curve",
  }), []);
});

test("the connector box holds every path's end points and the given boxes, widened and in whole pixels; a plan's extent gives the same box", () => {
  const cases = [
    [[], [], 2, null],
    [[{ nums: [0, 0, 100, 40] }], [], 2, { x: -2, y: -2, width: 104, height: 44 }],
    [[{ nums: [-10.5, 3.2, 20.25, -7.9, 5, 60.1] }], [], 1.5, { x: -12, y: -10, width: 34, height: 72 }],
    [[{ nums: [0, 0, 10, 10] }], [{ left: -30, right: 5, top: 2, bottom: 90 }], 0, { x: -30, y: 0, width: 40, height: 90 }],
    [[], [{ left: 1, right: 2, top: 3, bottom: 4 }], 1, { x: 0, y: 2, width: 3, height: 3 }],
    // The extremes on x and y come from different paths and different points.
    [[{ nums: [5, -3, 8, 2] }, { nums: [-4, 7, 6, 11, 9.5, 0] }], [], 1, { x: -5, y: -4, width: 16, height: 16 }],
    [[{ nums: [5, -3, 8, 2] }, { nums: [-4, 7] }], [{ left: 0, right: 30, top: 0, bottom: 1 }], 0.5, { x: -5, y: -4, width: 36, height: 12 }],
  ];
  for (const [plan, boxes, margin, box] of cases) {
    const label = JSON.stringify([plan, boxes, margin]);
    assert.deepEqual(connectorBox(plan, boxes, margin), box, label);
    assert.deepEqual(connectorBox(planExtent(plan), boxes, margin), box, `extent of ${label}`);
  }
});
