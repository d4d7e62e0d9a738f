import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const UI = fileURLToPath(new URL("../../ui/", import.meta.url));

function scripts(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return scripts(path);
    return entry.name.endsWith(".js") ? [path] : [];
  });
}

// The page's folders, each with the folders its modules import from (the page's entry
// files beside them import everything and stand above every folder).
function folderImports() {
  const graph = new Map();
  for (const file of scripts(UI)) {
    const from = relative(UI, file).split(sep);
    if (from.length < 2) continue;
    const targets = graph.get(from[0]) ?? new Set();
    graph.set(from[0], targets);
    const text = readFileSync(file, "utf8");
    for (const [, specifier] of text.matchAll(/(?:\bfrom|\bimport\s*\(?)\s*["'](\.{1,2}\/[^"']+)["']/g)) {
      const to = relative(UI, resolve(dirname(file), specifier)).split(sep);
      if (to.length > 1 && to[0] !== from[0]) targets.add(to[0]);
    }
  }
  return graph;
}

// A folder never imports, directly or through others, from a folder that imports it:
// shared pieces live below both users, so every import points down.
test("the page's folders import one way only", () => {
  const graph = folderImports();
  const done = new Set();
  const walk = (folder, path) => {
    assert.ok(!path.includes(folder), `import cycle: ${[...path, folder].join(" -> ")}`);
    if (done.has(folder)) return;
    for (const next of graph.get(folder) ?? []) walk(next, [...path, folder]);
    done.add(folder);
  };
  for (const folder of graph.keys()) walk(folder, []);
  assert.ok(graph.get("editor")?.has("model"), "the scan sees the imports");
});
