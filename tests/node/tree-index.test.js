// The per-pass tree index answers as the model's tree queries do.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { buildTreeIndex } from "../../ui/layout/tree-index.js";
import { normalizeProject } from "../../ui/model/normalize.js";
import { visibleIds, branchSide, nodeDepth, isFreeTree, nodeCollapsedState } from "../../ui/model/tree.js";
import { tree } from "./support/maps.js";

const fixture = normalizeProject(JSON.parse(readFileSync(new URL("../fixtures/messy-project.kmind", import.meta.url), "utf8")));

function sampleMaps() {
  const maps = fixture.canvases.map((canvas) => canvas.map);
  const made = tree(`root
  a {"side": "left"}
    a1 {"collapsed": true}
      a11
  b {"side": "right"}
    b1
  f {"free": true, "freePosition": {"x": 10, "y": 20}}
    f1
      f11`);
  for (const layout of ["balanced", "right", "left", "org"]) {
    maps.push({ ...made, layout });
    maps.push({ ...made, layout, nodes: { ...made.nodes, root: { ...made.nodes.root, collapsedSides: { left: true, right: false } } } });
    maps.push({ ...made, layout, nodes: { ...made.nodes, root: { ...made.nodes.root, collapsed: true } } });
  }
  return maps;
}

test("visibility, sides, depth and free trees agree with the tree queries", () => {
  for (const map of sampleMaps()) {
    const index = buildTreeIndex(map);
    const label = `${map.layout} ${JSON.stringify(map.nodes[map.rootId].collapsedSides)} ${map.nodes[map.rootId].collapsed}`;
    assert.deepEqual(index.visible, visibleIds(map), label);
    for (const id of Object.keys(map.nodes)) {
      if (!index.info.has(id)) continue;
      assert.equal(index.depth(id), nodeDepth(map, id), `${label} depth ${id}`);
      assert.equal(index.isFreeTree(id), isFreeTree(map, id), `${label} free ${id}`);
      const side = index.placementSide(id);
      if (id === map.rootId) assert.equal(side, "root");
      else if (!index.isFreeTree(id)) assert.equal(side, branchSide(map, id), `${label} side ${id}`);
      else assert.equal(side, "right");
    }
  }
});

test("subtree sizes count collapsed parts; reused entries answer like fresh ones", () => {
  const map = sampleMaps().at(-3);
  const index = buildTreeIndex(map);
  assert.equal(index.subtreeSize("a"), 3);
  assert.equal(index.subtreeSize(map.rootId), Object.keys(map.nodes).length);
  assert.equal(nodeCollapsedState(map, map.nodes.a1), true);
  const again = buildTreeIndex(map, buildTreeIndex(map));
  assert.deepEqual(again.visible, index.visible);
  assert.deepEqual([...again.info.keys()], [...index.info.keys()]);
});
