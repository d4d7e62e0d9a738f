// Small builders shared by the model and editor tests.
import { readFileSync } from "node:fs";

// A map from an outline: two spaces per level, each line an id (also its label) followed by
// attributes such as `side=left free=true collapsed=true`; values are JSON where they parse.
export function mapFromOutline(outline, mapFields = {}) {
  const nodes = {};
  const parents = [];
  let rootId = null;
  for (const line of outline.split("\n")) {
    if (!line.trim()) continue;
    const level = (line.length - line.trimStart().length) / 2;
    const [id, ...attributes] = line.trim().split(/\s+/);
    const node = { id, parentId: level === 0 ? null : parents[level - 1], label: id, children: [] };
    for (const attribute of attributes) {
      const [key, raw] = attribute.split("=");
      let value = raw;
      try {
        value = JSON.parse(raw);
      } catch {}
      node[key] = value;
    }
    nodes[id] = node;
    if (level === 0) rootId = id;
    else nodes[parents[level - 1]].children.push(id);
    parents[level] = id;
    parents.length = level + 1;
  }
  return { version: 1, title: "t", layout: "balanced", summaries: [], rootId, nodes, ...mapFields };
}

// A chain root > d1 > d2 ... with `depth` levels below the root.
export function chainMap(depth) {
  const nodes = { root: { id: "root", parentId: null, label: "", children: [] } };
  let parent = "root";
  for (let level = 1; level <= depth; level += 1) {
    const id = `d${level}`;
    nodes[id] = { id, parentId: parent, label: "", children: [] };
    nodes[parent].children.push(id);
    parent = id;
  }
  return { version: 1, title: "", rootId: "root", nodes };
}

export const fixtureText = (name) => readFileSync(new URL(`../fixtures/${name}`, import.meta.url), "utf8");
