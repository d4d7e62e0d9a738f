import { test } from "node:test";
import assert from "node:assert/strict";
import { createStarterMap, createStarterProject, isValidMap, isValidProject } from "../../ui/model/model.js";
import { chainMap } from "./model-helpers.js";

const projectWith = (canvases) => ({ version: 2, activeCanvasId: "x", canvases });
const canvas = (id, map = createStarterMap(), name = "画布") => ({ id, name, map });
const manyNodes = (count) => {
  const map = chainMap(0);
  for (let index = 1; index < count; index += 1) {
    map.nodes[`n${index}`] = { id: `n${index}`, parentId: "root", label: "", children: [] };
    map.nodes.root.children.push(`n${index}`);
  }
  return map;
};
const broken = (edit) => {
  const map = createStarterMap();
  edit(map);
  return map;
};

test("broken projects are refused, sound ones accepted", () => {
  const cases = [
    ["the starter project", createStarterProject(), true],
    ["a JSON array", [createStarterProject()], false],
    ["null", null, false],
    ["a string", "{}", false],
    ["version 1", { ...createStarterProject(), version: 1 }, false],
    ["version \"2\"", { ...createStarterProject(), version: "2" }, false],
    ["0 canvases", projectWith([]), false],
    ["100 canvases", projectWith(Array.from({ length: 100 }, (_, i) => canvas(`c${i}`))), true],
    ["101 canvases", projectWith(Array.from({ length: 101 }, (_, i) => canvas(`c${i}`))), false],
    ["canvases not a list", { version: 2, canvases: { 0: canvas("a") } }, false],
    ["two canvases with one id", projectWith([canvas("a"), canvas("a")]), false],
    ["an empty canvas id", projectWith([canvas("")]), false],
    ["a numeric canvas id", projectWith([canvas(1)]), false],
    ["a canvas without a name", projectWith([{ id: "a", map: createStarterMap() }]), false],
    ["a canvas whose map is version 2", projectWith([canvas("a", { ...createStarterMap(), version: 2 })]), false],
    ["an activeCanvasId naming nothing", projectWith([canvas("a")]), true],
  ];
  for (const [name, value, expected] of cases) assert.equal(isValidProject(value), expected, name);
});

test("broken maps are refused, sound ones accepted", () => {
  const cases = [
    ["the starter map", createStarterMap(), true],
    ["a JSON array", [createStarterMap()], false],
    ["version 2", broken((m) => (m.version = 2)), false],
    ["a title that is no string", broken((m) => (m.title = 5)), false],
    ["a missing root", broken((m) => (m.rootId = "nowhere")), false],
    ["a root id that is no string", broken((m) => (m.rootId = 1)), false],
    ["nodes as a list", broken((m) => (m.nodes = [m.nodes.root])), false],
    ["no nodes", broken((m) => (m.nodes = {})), false],
    ["a root without parentId", broken((m) => delete m.nodes.root.parentId), false],
    ["a root with a parent", broken((m) => (m.nodes.root.parentId = "branch1")), false],
    ["a cycle", broken((m) => m.nodes.branch1.children.push("root")), false],
    ["a cycle below the root", broken((m) => {
      m.nodes.branch1.children.push("branch2");
      m.nodes.branch2.parentId = "branch1";
      m.nodes.branch2.children.push("branch1");
    }), false],
    ["a topic listed by two parents", broken((m) => {
      m.nodes.branch1.children.push("branch2");
    }), false],
    ["a parentId that disagrees with its list", broken((m) => (m.nodes.branch1.parentId = "branch2")), false],
    ["an unreachable topic", broken((m) => (m.nodes.lost = { id: "lost", parentId: "root", label: "", children: [] })), false],
    ["a child listed twice", broken((m) => m.nodes.root.children.push("branch1")), false],
    ["a child naming nothing", broken((m) => m.nodes.root.children.push("ghost")), false],
    ["a child named by an inherited member", broken((m) => m.nodes.root.children.push("toString")), false],
    ["a child id that is no string", broken((m) => m.nodes.root.children.push(5)), false],
    ["a key that differs from its id", broken((m) => (m.nodes.branch1.id = "other")), false],
    ["a label that is no string", broken((m) => (m.nodes.branch1.label = null)), false],
    ["children that are no list", broken((m) => (m.nodes.branch1.children = {})), false],
    ["depth 256", chainMap(256), true],
    ["depth 257", chainMap(257), false],
    ["10000 topics", manyNodes(10000), true],
    ["10001 topics", manyNodes(10001), false],
  ];
  for (const [name, value, expected] of cases) assert.equal(isValidMap(value), expected, name);
});

test("validation changes nothing", () => {
  const project = createStarterProject();
  const before = JSON.stringify(project);
  isValidProject(project);
  assert.equal(JSON.stringify(project), before);
});
