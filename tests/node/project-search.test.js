// Project search without a page: the query, document order, the fields and their detail
// line, summaries, the hit cap, and revealing a hit's path.
import test from "node:test";
import assert from "node:assert/strict";
import { mapFromOutline } from "./model-helpers.js";
import {
  markerText,
  normalizeSearchQuery,
  projectSearchMatches,
  revealExpands,
  revealTopic,
  topicOrder,
} from "../../ui/search/matches.js";

const canvas = (id, map, name = id) => ({ id, name, map });
const brief = (hits) => hits.map((hit) => `${hit.canvasId}:${hit.kind === "summary" ? "S" : ""}${hit.id}`);

test("queries are trimmed (ideographic space and line breaks too) and lower-cased; inner spaces stay", () => {
  assert.equal(normalizeSearchQuery("\u3000 Ab C\n\t"), "ab c");
  assert.equal(normalizeSearchQuery("   "), "");
  assert.equal(normalizeSearchQuery(undefined), "");
  const map = mapFromOutline("r\n  a\n  b");
  map.nodes.a.label = "ab c";
  map.nodes.b.label = "ab  c";
  assert.deepEqual(brief(projectSearchMatches([canvas("c", map)], "  AB C  ")), ["c:a"]);
  assert.deepEqual(projectSearchMatches([canvas("c", map)], " \u3000 "), []);
});

test("document order: pre-order through children (collapse ignored), then unreachable topics", () => {
  const map = mapFromOutline("r\n  a collapsed=true\n    a1\n  f free=true\n    f1\n  b");
  map.nodes.orphan = { id: "orphan", parentId: "gone", label: "orphan", children: ["o1"] };
  map.nodes.o1 = { id: "o1", parentId: "orphan", label: "o1", children: [] };
  map.nodes.r.children.push("missing");
  assert.deepEqual([...topicOrder(map).keys()], ["r", "a", "a1", "f", "f1", "b", "orphan", "o1"]);
});

test("one hit per topic; the detail is the first of note, link and markers that matches, else the label", () => {
  const map = mapFromOutline("r\n  both\n  link\n  label\n  marks\n  sym\n  bare");
  Object.assign(map.nodes.both, { label: "apple pie", note: "apple note", link: "apple.example" });
  Object.assign(map.nodes.link, { label: "x", link: "https://Apple.example" });
  Object.assign(map.nodes.label, { label: "Apple" });
  Object.assign(map.nodes.marks, { label: "m", markers: [{ label: "apple", symbol: "1" }, { label: "green", symbol: "2" }] });
  Object.assign(map.nodes.sym, { label: "s", markers: [{ label: "", symbol: "★" }] });
  Object.assign(map.nodes.bare, { label: "", note: "an APPLE a day", image: { src: "data:image/png;base64,AA==" } });
  const hits = projectSearchMatches([canvas("c", map, "画布一")], "apple");
  assert.deepEqual(
    hits.map((hit) => [hit.id, hit.label, hit.detail]),
    [
      ["both", "apple pie", "apple note"],
      ["link", "x", "https://Apple.example"],
      ["label", "Apple", "Apple"],
      ["marks", "m", "apple green"],
      ["bare", "未命名主题", "an APPLE a day"],
    ],
  );
  assert.deepEqual(hits[0], {
    canvasId: "c", canvasName: "画布一", canvasIndex: 0, kind: "node", id: "both", label: "apple pie", detail: "apple note", searchOrder: 2,
  });
  assert.equal(markerText(map.nodes.sym), "★");
  assert.deepEqual(brief(projectSearchMatches([canvas("c", map)], "★")), ["c:sym"]);
  assert.deepEqual(brief(projectSearchMatches([canvas("c", map)], "apple green")), ["c:marks"]);
  // Canvas names, the title and picture data are not searched.
  assert.deepEqual(projectSearchMatches([canvas("c", map, "base64")], "base64"), []);
});

test("summaries follow the first topic they span; without ordered topics they close the canvas", () => {
  const map = mapFromOutline("r\n  a\n  b\n  c");
  map.nodes.a.label = "key a";
  map.nodes.c.label = "key c";
  map.summaries = [
    { id: "s-late", label: "key late", nodeIds: ["c", "b"] },
    { id: "s-gone", label: "key gone", nodeIds: ["nothing"] },
    { id: "s-a1", label: "key s1", nodeIds: ["a"] },
    { id: "s-a2", label: "KEY s2", nodeIds: ["a", "b"] },
    { id: "s-miss", label: "other", nodeIds: ["a"] },
  ];
  const hits = projectSearchMatches([canvas("c1", map)], "key");
  assert.deepEqual(brief(hits), ["c1:a", "c1:Ss-a1", "c1:Ss-a2", "c1:Ss-late", "c1:c", "c1:Ss-gone"]);
  assert.deepEqual(hits.filter((hit) => hit.kind === "summary").map((hit) => [hit.detail, hit.searchOrder]), [
    ["概要", 3], ["概要", 3], ["概要", 5], ["概要", 9],
  ]);
});

test("canvases in list order; at most 500 hits, the first ones in document order", () => {
  const many = mapFromOutline("r");
  for (let i = 0; i < 600; i += 1) {
    many.nodes[`t${i}`] = { id: `t${i}`, parentId: "r", label: `hit ${i}`, children: [] };
    many.nodes.r.children.push(`t${i}`);
  }
  const small = mapFromOutline("r\n  hit");
  const hits = projectSearchMatches([canvas("first", small), canvas("second", many), canvas("third", small)], "hit");
  assert.equal(hits.length, 500);
  assert.deepEqual(brief(hits.slice(0, 3)), ["first:hit", "second:t0", "second:t1"]);
  assert.equal(hits[499].id, "t498");
  assert.deepEqual([...new Set(hits.map((hit) => hit.canvasIndex))], [0, 1]);
});

test("edits made after a search are found by the next search (remembered texts are checked)", () => {
  const map = mapFromOutline("r\n  a");
  const canvases = [canvas("c", map)];
  assert.deepEqual(projectSearchMatches(canvases, "pear"), []);
  map.nodes.a.label = "Pear";
  assert.deepEqual(brief(projectSearchMatches(canvases, "pear")), ["c:a"]);
  map.nodes.a.label = "plum";
  map.nodes.a.markers = [{ label: "pear", symbol: "" }];
  assert.deepEqual(projectSearchMatches(canvases, "pear").map((hit) => hit.detail), ["pear"]);
  // What the search remembers never reaches a file or a copy.
  assert.equal(JSON.stringify(map.nodes.a), JSON.stringify({ ...JSON.parse(JSON.stringify(map.nodes.a)) }));
  assert.deepEqual(Object.keys(structuredClone(map.nodes.a)).sort(), ["children", "id", "label", "markers", "parentId"]);
});

test("revealing a topic expands every collapsed ancestor and the side of its branch", () => {
  const map = mapFromOutline("r\n  a side=left collapsed=true\n    a1 collapsed=true\n      a2\n  b side=right");
  map.nodes.r.collapsedSides = { left: true, right: true };
  assert.equal(revealExpands(map, "a2"), true);
  assert.equal(revealTopic(map, "a2"), true);
  // Once in sight (or missing) a topic reveals nothing, and the canvas needs no new drawing.
  assert.deepEqual([revealExpands(map, "a2"), revealExpands(map, "b"), revealExpands(map, "nothing")], [false, false, false]);
  assert.deepEqual([map.nodes.a.collapsed, map.nodes.a1.collapsed], [false, false]);
  assert.deepEqual(map.nodes.r.collapsedSides, { left: false, right: false }, "the balanced root clears both sides");
  assert.equal(revealTopic(map, "nothing"), false);
  map.nodes.r.collapsedSides.right = true;
  assert.equal(revealExpands(map, "a2"), true, "revealing on one side also opens the other side of a balanced root");

  const right = mapFromOutline("r collapsed=true\n  a collapsed=true\n    a1", { layout: "right" });
  assert.equal(revealExpands(right, "a1"), true);
  revealTopic(right, "a1");
  assert.deepEqual([right.nodes.r.collapsed, right.nodes.a.collapsed, right.nodes.r.collapsedSides], [false, false, { left: false, right: false }]);
  // A broken parent chain ends the walk.
  const loop = mapFromOutline("r\n  a\n    b");
  loop.nodes.a.parentId = "b";
  assert.equal(revealTopic(loop, "b"), true);
});
