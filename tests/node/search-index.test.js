// The indexed search against the plain one: the same hits in the same order over random
// maps and queries, and an index that follows edits without ever listing a wrong hit.
import test from "node:test";
import assert from "node:assert/strict";
import { mapFromOutline } from "./model-helpers.js";
import { projectSearchMatches } from "../../ui/search/matches.js";
import { createSearchIndex } from "../../ui/search/search-index.js";

// A small seeded generator, so a failure can be replayed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Letters that meet at the joins of the index: line breaks, the final-sigma letter, spaces,
// Chinese text, and "İ", whose lower case is longer (a map holding one is lower-cased
// topic by topic, so half of the rounds go without it).
const ALPHABET = ["a", "B", "ab", "\n", " ", "Σ", "σ", "ς", "i", "̇", "主题", "题", "★", "\u3000"];
const WITH_GROWING = [...ALPHABET, "İ"];

function randomMap(next, size, letters) {
  const ALPHABET = letters;
  const pick = (list) => list[Math.floor(next() * list.length)];
  const text = () => Array.from({ length: Math.floor(next() * 5) }, () => pick(ALPHABET)).join("");
  const nodes = { r: { id: "r", parentId: null, label: text(), children: [] } };
  const ids = ["r"];
  for (let i = 0; i < size; i += 1) {
    const id = `n${i}`;
    const orphan = next() < 0.1;
    const parentId = orphan ? `gone${i}` : pick(ids);
    const node = { id, parentId, label: text(), children: [] };
    if (next() < 0.4) node.note = text();
    if (next() < 0.3) node.link = text();
    if (next() < 0.3) node.markers = Array.from({ length: 1 + Math.floor(next() * 2) }, () => ({ label: next() < 0.5 ? text() : "", symbol: pick(["★", "Σ", "1"]) }));
    if (next() < 0.1) node.free = true;
    nodes[id] = node;
    if (!orphan) nodes[parentId].children.push(id);
    ids.push(id);
  }
  // Children that name no topic, and a table order unlike the tree's.
  nodes.r.children.push("missing");
  const shuffled = Object.fromEntries(Object.entries(nodes).sort(() => next() - 0.5));
  const summaries = Array.from({ length: Math.floor(next() * 4) }, (_, i) => ({
    id: `s${i}`, label: text(), nodeIds: [pick(ids), pick(ids), "missing"].slice(0, 1 + Math.floor(next() * 3)),
  }));
  return { version: 1, title: "t", layout: "balanced", rootId: "r", nodes: shuffled, summaries };
}

test("the indexed search lists exactly what the plain search lists, over random maps and queries", () => {
  const next = random(18);
  const pick = (list) => list[Math.floor(next() * list.length)];
  let compared = 0;
  let withHits = 0;
  for (let round = 0; round < 40; round += 1) {
    const letters = round % 2 ? WITH_GROWING : ALPHABET;
    const canvases = Array.from({ length: 1 + Math.floor(next() * 3) }, (_, i) => ({ id: `c${i}`, name: `画布 ${i}`, map: randomMap(next, 5 + Math.floor(next() * 40), letters) }));
    const index = createSearchIndex({ versionOf: () => 0 });
    for (let q = 0; q < 25; q += 1) {
      const query = Array.from({ length: 1 + Math.floor(next() * 3) }, () => pick(letters)).join("");
      for (const limit of [500, 3]) {
        const plain = projectSearchMatches(canvases, query, limit);
        assert.deepEqual(index.projectSearchMatches(canvases, query, limit), plain, `round ${round}, ${JSON.stringify(query)}, limit ${limit}`);
        compared += 1;
        if (plain.length) withHits += 1;
      }
    }
  }
  assert.ok(withHits > compared / 4, `most comparisons should have hits (${withHits} of ${compared})`);
});

test("the index follows a map's version; a stale index never lists a topic that no longer matches", () => {
  const map = mapFromOutline("r\n  a\n  b");
  map.nodes.a.label = "Pear";
  map.summaries = [{ id: "s", label: "pear summary", nodeIds: ["b"] }];
  const canvases = [{ id: "c", name: "c", map }];
  let version = 1;
  const index = createSearchIndex({ versionOf: () => version });
  const brief = (hits) => hits.map((hit) => `${hit.kind === "summary" ? "S" : ""}${hit.id}`);
  assert.deepEqual(brief(index.projectSearchMatches(canvases, "pear")), ["a", "Ss"]);

  // Edited without a new version: the old hit is checked against its texts and dropped, the
  // changed summary label is read afresh.
  map.nodes.a.label = "plum";
  map.summaries[0].label = "other";
  assert.deepEqual(brief(index.projectSearchMatches(canvases, "pear")), []);
  // With a new version the index is rebuilt and finds the new texts.
  map.nodes.b.note = "a PEAR note";
  assert.equal(index.prepare(map), false, "prepared already at this version");
  version = 2;
  assert.equal(index.prepare(map), true);
  assert.deepEqual(index.projectSearchMatches(canvases, "pear").map((hit) => [hit.id, hit.detail]), [["b", "a PEAR note"]]);
  // A deleted topic is not listed, whatever the index says.
  delete map.nodes.b;
  assert.deepEqual(index.projectSearchMatches(canvases, "pear"), []);
  // Nothing is written into the map.
  assert.deepEqual(Object.keys(map).sort(), ["layout", "nodes", "rootId", "summaries", "title", "version"]);
});
