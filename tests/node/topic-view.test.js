import { test } from "node:test";
import assert from "node:assert/strict";
import { topicView, updateTopicInputs, mapInputKey } from "../../ui/layout/topic-view.js";
import { tree, laidOut } from "./support/maps.js";

const STARTER = `root {"bold": true}
  l1 {"side": "left"}
  l2 {"side": "left"}
  r1 {"side": "right"}
    c1
      g1
      g2
  r2 {"side": "right"}`;

function views(map, selectedIds = [], selectedId = selectedIds[0] ?? null) {
  const { index, metrics, positions } = laidOut(map);
  const selection = { selectedId, selectedIds: new Set(selectedIds) };
  return Object.fromEntries(index.visible.map((id) => [id, topicView(index, metrics, id, positions.get(id).side, selection)]));
}
const toggles = (view) => view.toggles.map((t) => `${t.side ?? "-"}:${t.text}:${t.ariaLabel}:${t.title}`);

test("classes in order, anchor side and accessibility", () => {
  const map = tree(STARTER);
  map.nodes.c1.markers = [{ symbol: "1", color: "#ff0000", label: "优先级 1" }];
  map.nodes.c1.shape = "underline";
  map.nodes.r1.collapsed = false;
  const v = views(map, ["c1", "root"]);
  assert.equal(v.root.className, "mind-node root shape-default has-fill selected is-bold");
  assert.equal(v.r1.className, "mind-node right shape-default has-fill branch");
  assert.equal(v.l1.className, "mind-node left shape-default has-fill branch");
  assert.equal(v.c1.className, "mind-node right shape-underline has-markers selected");
  assert.deepEqual([v.c1.ariaLevel, v.c1.ariaSelected, v.c1.ariaExpanded, v.g1.ariaExpanded], [3, true, "true", null]);
  assert.equal(v.c1.resizeHandle, "right");
  assert.equal(v.l1.resizeHandle, null);
  assert.equal(v.root.color, "#111820");
  assert.equal(v.r1.nodeColor, "#eceeef");
});

test("collapse toggles: counts while collapsed, '−' only on the primary selection", () => {
  const map = tree(STARTER);
  map.nodes.r1.collapsed = true;
  let v = views(map, ["l1"]);
  assert.deepEqual(toggles(v.r1), ["-:3:展开 3 个子主题:已折叠 3 个子主题，点击展开"]);
  assert.deepEqual(toggles(v.root), []);
  map.nodes.r1.collapsed = false;
  v = views(map, ["c1"]);
  assert.deepEqual(toggles(v.c1), ["-:−:折叠 2 个子主题:折叠 2 个子主题"]);
  assert.deepEqual(toggles(v.r1), []);
  // A collapsed side of a balanced map: only that side's toggle unless the centre is primary.
  map.nodes.root.collapsedSides = { left: true, right: false };
  v = views(map, []);
  assert.deepEqual(toggles(v.root), ["left:2:展开左侧 2 个子主题:已折叠左侧 2 个子主题，点击展开"]);
  v = views(map, ["root"]);
  assert.deepEqual(toggles(v.root), [
    "left:2:展开左侧 2 个子主题:已折叠左侧 2 个子主题，点击展开",
    "right:−:折叠右侧 5 个子主题:折叠右侧 5 个子主题",
  ]);
  assert.equal(v.root.ariaExpanded, "true");
  map.nodes.root.collapsedSides = { left: true, right: true };
  assert.equal(views(map, [])["root"].ariaExpanded, "false");
  // In the other layouts the central topic has one toggle below it, free topics not counted.
  const right = tree(STARTER + `\n  f {"free": true}\n    fc`, { layout: "right" });
  assert.deepEqual(toggles(views(right, ["root"]).root), ["-:−:折叠 7 个子主题:折叠 7 个子主题"]);
});

test("labels: pictures without text, blank labels, and the reuse key", () => {
  const map = tree(`root
  a {"label": "", "image": {"src": "data:image/png;base64,AA==", "name": "猫.png", "width": 40, "height": 40}}
  b {"label": "  ", "image": {"src": "data:image/png;base64,AA==", "width": 40, "height": 40}}
  c {"label": ""}`);
  const v = views(map);
  assert.equal(v.a.className, "mind-node right shape-default has-image image-only has-fill branch");
  assert.equal(v.a.ariaLabel, "图片主题：猫.png");
  assert.equal(v.b.className, "mind-node right shape-default has-image image-only has-fill branch");
  assert.equal(v.b.ariaLabel, "  ");
  assert.equal(v.c.ariaLabel, "未命名主题");
  assert.deepEqual(v.a.image, { name: "猫.png", width: 40, height: 40 });
});

test("topic inputs report a change exactly for the topics whose drawing it changes", () => {
  const map = tree(`root
  a {"side": "right"}
    a1
  b {"side": "left", "label": "x"}`);
  const kept = {};
  // Updates the kept inputs of every visible topic and answers the ids that changed.
  const pass = (selected = []) => {
    const { index } = laidOut(map);
    const selection = { selectedId: selected[0] ?? null, selectedIds: new Set(selected) };
    return index.visibleEntries.filter((e) => updateTopicInputs((kept[e.id] ??= []), index, e, selection, mapInputKey(map))).map((e) => e.id);
  };
  assert.deepEqual(pass(), ["root", "a", "a1", "b"]);
  assert.deepEqual(pass(), []);
  const changes = [
    [() => (map.nodes.b.label = "新标签"), ["b"]],
    [() => (map.nodes.b.bold = true), ["b"]],
    [() => (map.nodes.b.markers = [{ symbol: "1", color: "#ff0000", label: "x" }]), ["b"]],
    [() => (map.nodes.b.markers[0].label = "y"), ["b"]],
    [() => (map.nodes.b.image = { src: "data:image/png;base64,AA==", name: "p", width: 5, height: 5 }), ["b"]],
    [() => (map.nodes.b.image.src = "data:image/png;base64,AB=="), ["b"]],
    // Collapsing hides a1 and changes the count the centre's toggle would show.
    [() => (map.nodes.a.collapsed = true), ["a"]],
    // a1 shows again with the inputs it had when last drawn.
    [() => (map.nodes.a.collapsed = false), ["a"]],
    // A branch changing side moves its subtree to the other side.
    [() => (map.nodes.a.side = "left"), ["a", "a1"]],
    [() => (map.layout = "org"), ["root", "a", "a1", "b"]],
    [() => (map.palette = "vivid"), ["root", "a", "a1", "b"]],
  ];
  for (const [change, ids] of changes) {
    change();
    assert.deepEqual(pass(), ids, String(change));
  }
  // The primary selection shows the centre's toggles; selecting elsewhere touches only the two.
  assert.deepEqual(pass(["root"]), ["root"]);
  assert.deepEqual(pass(["b"]), ["root", "b"]);
  assert.deepEqual(pass(["b", "a1"]), ["a1"]);
});
