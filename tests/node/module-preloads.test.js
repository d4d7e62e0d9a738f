import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { entryScripts, moduleGraph, preloadLinks, uiRoot } from "../../tools/module-graph.js";

test("the page preloads exactly the modules that its entry scripts import", () => {
  const markup = readFileSync(join(uiRoot, "index.html"), "utf8");
  const entries = entryScripts(markup);
  assert.deepEqual(entries, ["mind-logic.js", "desktop-bridge.js", "app.js"]);
  const wanted = moduleGraph(entries).filter((path) => !entries.includes(path));
  const listed = preloadLinks(markup);
  const missing = wanted.filter((path) => !listed.includes(path));
  const extra = listed.filter((path) => !wanted.includes(path));
  assert.deepEqual({ missing, extra }, { missing: [], extra: [] }, "node tools/module-graph.js prints the list");
  assert.equal(new Set(listed).size, listed.length, "each module once");
});

test("the module graph follows imports, re-exports and bare imports, once each", () => {
  const files = {
    "a.js": 'import { b } from "./b.js";\nimport {\n  c,\n} from "./lib/c.js";\nexport { d } from "./d.js";\n',
    "b.js": 'import "./lib/c.js";\n// import { x } from "./not-a-module.js" is a comment in the middle of nowhere\n',
    "lib/c.js": 'export * from "../d.js";\nconst text = "from";\n',
    "d.js": "export const d = 1;\n",
  };
  assert.deepEqual(moduleGraph(["a.js"], (path) => files[path]), ["a.js", "b.js", "lib/c.js", "d.js"]);
});

test("the workbook reader and the PDF, Word and Excel writers wait for their first use", () => {
  const markup = readFileSync(join(uiRoot, "index.html"), "utf8");
  const atStart = moduleGraph(entryScripts(markup));
  const lazy = ["xmind/convert.js", "xmind/zip-reader.js", "export/documents.js", "export/pdf.js", "export/docx.js", "export/xlsx.js", "export/zip.js"];
  assert.deepEqual(lazy.filter((path) => atStart.includes(path)), []);
  // Each is still reached by a dynamic import from the page.
  const loaders = { "documents/page.js": "../xmind/convert.js", "export/menu.js": "./documents.js" };
  for (const [file, target] of Object.entries(loaders)) {
    assert.match(readFileSync(join(uiRoot, file), "utf8"), new RegExp(`import\\("${target.replace(/\./g, "\\.")}"\\)`));
  }
});
