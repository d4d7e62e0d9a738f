import { test } from "node:test";
import assert from "node:assert/strict";
import {
  boundsOverlap,
  estimatedSummaryDimensions,
  horizontalSummaryBracePath,
  layoutSummaries,
  verticalSummaryBracePath,
} from "../../ui/layout/summary-geometry.js";
import { branchSide } from "../../ui/model/tree.js";
import { mapFromOutline } from "./model-helpers.js";

// 10 px per character: "概要" is 20 wide, so an automatic label is 58 wide.
const measure = (_font, text) => [...text].length * 10;

test("brace paths are written exactly, with the shoulder radius bounded", () => {
  assert.equal(
    verticalSummaryBracePath(100, 0, 50, 1),
    "M 92 0 C 100 0 100 4.5 100 10 V 15 C 100 20 105 20 105 22 Q 105 25 118 25 Q 105 25 105 28 C 105 30 100 30 100 35 V 40 C 100 45.5 100 50 92 50",
  );
  assert.equal(
    verticalSummaryBracePath(100, 0, 50, -1),
    "M 108 0 C 100 0 100 4.5 100 10 V 15 C 100 20 95 20 95 22 Q 95 25 82 25 Q 95 25 95 28 C 95 30 100 30 100 35 V 40 C 100 45.5 100 50 108 50",
  );
  assert.equal(
    horizontalSummaryBracePath(0, 100, 60),
    "M 0 52 C 0 60 6.3 60 14 60 H 36 C 45 60 45 65 47 65 Q 50 65 50 78 Q 50 65 53 65 C 55 65 55 60 64 60 H 86 C 93.7 60 100 60 100 52",
  );
  // c = 8 for 40 px, capped at 14 for 200 px, floored at 7 for 30 px: the first curve ends at top + c.
  for (const [height, c] of [[40, 8], [200, 14], [30, 7]]) {
    assert.match(verticalSummaryBracePath(0, 0, height, 1), new RegExp(`^M -8 0 C 0 0 0 ${c * 0.45} 0 ${c} `));
  }
});

test("label sizes follow the text, the manual width and wrapping", () => {
  const cases = [
    [{ label: "概要" }, 58, 31],
    [{ label: "" }, 58, 31], // measured as 概要
    [{ label: "概要", width: 30 }, 58, 31],
    [{ label: "概要", width: 1000 }, 560, 31],
    [{ label: "概要", width: 100.5 }, 101, 31],
    [{ label: "概要", width: 0 }, 58, 31],
    [{ label: "概要", width: -4 }, 58, 31],
    [{ label: "概要", width: "90" }, 58, 31],
    [{ label: "a\n\nb" }, 58, 66], // the empty line counts
    [{ label: "x".repeat(20) }, 180, 49], // 224 capped at 180; wraps at 158: 15 + 5
    [{ label: "x".repeat(20), width: 100 }, 100, 66], // wraps at 78: 7 + 7 + 6
    [{ label: "abcd\nx" }, 64, 49],
  ];
  for (const [record, width, height] of cases) {
    assert.deepEqual(estimatedSummaryDimensions(record, measure), { width, height }, JSON.stringify(record));
  }
});

test("boxes exactly the gap apart do not overlap", () => {
  const a = { left: 0, right: 10, top: 0, bottom: 10 };
  assert.equal(boundsOverlap(a, { left: 22, right: 30, top: 0, bottom: 10 }), false);
  assert.equal(boundsOverlap(a, { left: 21.9, right: 30, top: 0, bottom: 10 }), true);
  assert.equal(boundsOverlap(a, { left: 0, right: 10, top: 22, bottom: 30 }), false);
});

// Topics drawn as boxes given directly: id -> [left, top, width, height].
function scene(outline, boxes, fields = {}) {
  const map = mapFromOutline(outline, fields);
  const positions = new Map();
  const rects = new Map();
  for (const [id, [left, top, width, height]] of Object.entries(boxes)) {
    positions.set(id, { x: left, y: top + height / 2, side: "right" });
    rects.set(id, { left, top, right: left + width, bottom: top + height });
  }
  const run = () =>
    layoutSummaries({
      map,
      positions,
      visibleIds: [...positions.keys()],
      rectOf: (id) => rects.get(id),
      sideOf: (id) => branchSide(map, id),
      measure,
    });
  return { map, run };
}

const RIGHT = "root\n  a side=right\n    a1\n  b side=right\n  c side=left";
const BOXES = { root: [-75, -32, 150, 64], a: [100, -60, 80, 40], a1: [220, -60, 60, 30], b: [100, 0, 80, 40], c: [-260, -20, 80, 40] };

test("a right-side label stands 30 px beyond the spine; an older summary steps aside from a newer one", () => {
  const { map, run } = scene(RIGHT, BOXES);
  map.summaries = [
    { id: "old", label: "概要", nodeIds: ["a", "b"] },
    { id: "new", label: "概要", nodeIds: ["b", "a"] },
  ];
  const table = run();
  assert.deepEqual([...table.keys()], ["new", "old"]);
  const g = table.get("new");
  // Content: a, a1 and b: x 100..280, y -60..40; spine at 300.
  assert.equal(g.side, "right");
  assert.equal(g.labelX - g.labelWidth / 2, 330);
  assert.equal(g.labelY, -10);
  assert.ok(g.path.startsWith(verticalSummaryBracePath(300, -60, 40, 1)));
  assert.ok(g.path.endsWith(" M 318 -10 C 324 -10, 324 -10, 330 -10"));
  assert.deepEqual(g.bounds, { left: 100, right: 388, top: -60, bottom: 40 });
  const old = table.get("old");
  assert.equal(old.labelX - old.labelWidth / 2, 388 + 12);
});

test("which summaries are drawn: sides, collapsed targets, and child summaries' parents", () => {
  const { map, run } = scene(RIGHT, BOXES);
  map.summaries = [
    { id: "kid", label: "概要", parentSummaryId: "top", nodeIds: [] },
    { id: "mixed", label: "概要", nodeIds: ["a", "c"] },
    { id: "top", label: "概要", nodeIds: ["c"] },
    { id: "orphan", label: "概要", parentSummaryId: "gone", nodeIds: [] },
    { id: "under", label: "概要", parentSummaryId: "mixed", nodeIds: [] },
  ];
  const table = run();
  assert.deepEqual([...table.keys()], ["top", "kid"]);
  assert.equal(table.get("top").side, "left");
  assert.equal(table.get("top").labelX + table.get("top").labelWidth / 2, -260 - 20 - 30);
  // In a one-sided layout every topic has the same side.
  map.layout = "right";
  assert.ok(run().has("mixed"));
  // A collapsed target covers only itself (spine at 200); the label then steps past the
  // topic box still drawn there (this scene keeps a1's box).
  map.layout = "balanced";
  map.summaries = [{ id: "s", label: "概要", nodeIds: ["a"] }];
  map.nodes.a.collapsed = true;
  assert.ok(run().get("s").path.startsWith(verticalSummaryBracePath(200, -60, -20, 1)));
  assert.equal(run().get("s").labelX - 29, 280 + 12);
  map.nodes.a.collapsed = false;
  assert.equal(run().get("s").labelX - 29, 280 + 20 + 30);
});

test("child summaries stack beside the parent label; offsets move the connector's end", () => {
  const { map, run } = scene(RIGHT, BOXES);
  map.summaries = [
    { id: "p", label: "概要", nodeIds: ["b"] },
    { id: "k1", label: "概要", parentSummaryId: "p", nodeIds: [] },
    { id: "k2", label: "概要", parentSummaryId: "p", nodeIds: [] },
    { id: "k3", label: "概要", parentSummaryId: "p", nodeIds: [] },
  ];
  const table = run();
  const p = table.get("p");
  assert.deepEqual(["k1", "k2", "k3"].map((id) => table.get(id).labelY - p.labelY), [-43, 0, 43]);
  for (const id of ["k1", "k2", "k3"]) assert.equal(table.get(id).labelX - 29, p.labelX + 29 + 26);
  assert.deepEqual(table.get("k2").bounds, { ...p.bounds, right: p.labelX + 29 + 26 + 58 });
  // A label pulled left of the brace tip connects at its right edge.
  map.summaries = [{ id: "p", label: "概要", nodeIds: ["b"], offsetX: -200 }];
  const moved = run().get("p");
  assert.ok(moved.path.endsWith(`, ${moved.labelX + 29} ${moved.labelY}`), moved.path);
});

test("in the org layout the label hangs 36 px below the brace and steps down past topics", () => {
  const { map, run } = scene("root\n  a\n  b", { root: [-75, -32, 150, 64], a: [-100, 100, 80, 40], b: [20, 100, 80, 40] }, { layout: "org" });
  map.summaries = [{ id: "s", label: "概要", nodeIds: ["a", "b"] }];
  const g = run().get("s");
  assert.equal(g.side, "down");
  assert.deepEqual([g.labelX, g.labelY], [0, 140 + 18 + 36]);
  assert.ok(g.path.startsWith(horizontalSummaryBracePath(-100, 100, 158)));
  assert.ok(g.path.endsWith(" M 0 176 C 0 177.25, 0 177.25, 0 178.5"));
  map.summaries[0].offsetY = -150;
  const up = run().get("s");
  assert.ok(up.path.endsWith(`, 0 ${up.labelY + 15.5}`), up.path);
});
