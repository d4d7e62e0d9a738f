import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";

// The model and the editor state run in Node as they do on the page: no page globals, and no
// markup built from strings (document texts are untrusted and reach the page only as text).
test("model and editor-state modules use no page globals and build no markup", () => {
  const forbidden = /\b(?:document|window|desktopApp)\b\s*[.[]|innerHTML|outerHTML|insertAdjacentHTML|\beval\(|new Function\(/;
  for (const folder of ["model", "editor", "clipboard"]) {
    const url = new URL(`../../ui/${folder}/`, import.meta.url);
    for (const name of readdirSync(url).filter((file) => file.endsWith(".js"))) {
      const lines = readFileSync(new URL(name, url), "utf8").split("\n");
      lines.forEach((line, index) => {
        if (line.trimStart().startsWith("//")) return;
        assert.doesNotMatch(line, forbidden, `ui/${folder}/${name}:${index + 1}`);
      });
    }
  }
});
