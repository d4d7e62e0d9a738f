// The page's static module graph, read from its import and export-from statements: every
// module that the entry scripts of ui/index.html load, in the order they are first reached.
//   node tools/module-graph.js          prints the preload links that ui/index.html carries
import { readFileSync } from "node:fs";
import { dirname, join, posix, relative } from "node:path";
import { fileURLToPath } from "node:url";

export const uiRoot = join(dirname(fileURLToPath(import.meta.url)), "../ui");

const specifiers = (source) =>
  [...source.matchAll(/^\s*(?:import|export)\s[^;]*?\sfrom\s*["']([^"']+)["']|^\s*import\s*["']([^"']+)["']/gms)].map(
    (match) => match[1] ?? match[2],
  );

export function entryScripts(markup) {
  return [...markup.matchAll(/<script type="module" src="([^"]+)"><\/script>/g)].map((match) => match[1]);
}

// Paths relative to ui/, depth first in import order.
export function moduleGraph(entries, read = (path) => readFileSync(join(uiRoot, path), "utf8")) {
  const seen = new Set();
  const visit = (path) => {
    if (seen.has(path)) return;
    seen.add(path);
    for (const specifier of specifiers(read(path))) {
      if (!specifier.startsWith(".")) continue;
      visit(posix.normalize(posix.join(posix.dirname(path), specifier)));
    }
  };
  entries.forEach(visit);
  return [...seen];
}

export function preloadLinks(markup) {
  return [...markup.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((match) => match[1]);
}

if (process.argv[1] && relative(process.argv[1], fileURLToPath(import.meta.url)) === "") {
  const markup = readFileSync(join(uiRoot, "index.html"), "utf8");
  const entries = entryScripts(markup);
  for (const path of moduleGraph(entries)) if (!entries.includes(path)) console.log(`  <link rel="modulepreload" href="${path}">`);
}
