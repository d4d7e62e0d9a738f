import { test } from "node:test";
import assert from "node:assert/strict";
import { groupBox, originHolds, GROUP_MARGIN } from "../../ui/layout/group-box.js";
import { groupKey, groupRuns } from "../../ui/layout/topic-groups.js";

const topic = (x, y, side, width, height) => ({ x, y, side, width, height });

test("a group's box holds each topic under its anchor, plus the margin, in whole pixels", () => {
  const cases = [
    // name, topics, margin, box
    ["right: the place is the left edge's middle", [topic(100, 50, "right", 80, 30)], 10, { left: 90, top: 25, width: 100, height: 50 }],
    ["left: the place is the right edge's middle", [topic(100, 50, "left", 80, 30)], 10, { left: 10, top: 25, width: 100, height: 50 }],
    ["root and down: the place is the centre", [topic(100, 50, "root", 80, 30), topic(100, 150, "down", 40, 30)], 0, { left: 60, top: 35, width: 80, height: 130 }],
    ["fractions round outward", [topic(10.25, 20.5, "right", 33, 31)], 2, { left: 8, top: 3, width: 38, height: 35 }],
    ["negative places", [topic(-300.5, -40, "left", 60, 20)], 5, { left: -366, top: -55, width: 71, height: 30 }],
    ["the union of several", [topic(0, 0, "right", 10, 10), topic(500, 300, "left", 100, 40)], 0, { left: 0, top: -5, width: 500, height: 325 }],
  ];
  for (const [name, topics, margin, box] of cases) assert.deepEqual(groupBox(topics, margin), box, name);
  assert.deepEqual(groupBox([topic(0, 0, "right", 10, 10)]), { left: -GROUP_MARGIN, top: -5 - GROUP_MARGIN, width: 10 + 2 * GROUP_MARGIN, height: 10 + 2 * GROUP_MARGIN });
});

test("no box without topics or while a topic has no size or place", () => {
  for (const [name, topics] of [
    ["no topics", []],
    ["a height of 0 (a hidden canvas)", [topic(0, 0, "right", 10, 10), topic(0, 0, "right", 10, 0)]],
    ["no width", [topic(0, 0, "right", 0, 10)]],
    ["no place", [topic(NaN, 0, "right", 10, 10)]],
  ]) {
    assert.equal(groupBox(topics, 4), null, name);
  }
});

test("an origin holds a box when it is a whole pixel above and left of it, within the slack", () => {
  const box = { left: 100, top: 200, width: 50, height: 50 };
  for (const [origin, holds] of [
    [{ x: 100, y: 200 }, true],
    [{ x: 40, y: 150 }, true],
    [{ x: 101, y: 200 }, false],
    [{ x: 100, y: 201 }, false],
    [{ x: 99.5, y: 200 }, false],
    [{ x: 39, y: 200 }, false],
  ]) {
    assert.equal(originHolds(origin, box, 60), holds, JSON.stringify(origin));
  }
});

test("groups are cut at their size, and where the side changes once they hold enough", () => {
  const cases = [
    // name, keys, size, least, runs
    ["one side, cut by size", "rrrrrrr", 3, 1, [[0, 3], [3, 6], [6, 7]]],
    ["alternating branches long enough", "rrrrllllrr", 8, 2, [[0, 4], [4, 8], [8, 10]]],
    ["short branches share a group until it holds enough", "rlrlrlrl", 8, 3, [[0, 3], [3, 6], [6, 8]]],
    ["the centre joins the first branch", "Rrrrlll", 8, 2, [[0, 4], [4, 7]]],
    ["a change right at the size", "rrrlll", 3, 3, [[0, 3], [3, 6]]],
    ["nothing", "", 4, 2, []],
  ];
  for (const [name, keys, size, least, runs] of cases) assert.deepEqual(groupRuns(keys.length, (i) => keys[i], size, least), runs, name);
  assert.equal(groupKey({ side: "left", free: false }), "left");
  assert.equal(groupKey({ side: "right", free: true }), "free");
});
