// The canvas benchmark, in one run: Chromium through the browser test harness, then the
// real program (WebKitGTK) through WebKitWebDriver when build/kmind-test exists.
//   cmake --build build -j3 --target kmind-test && node bench/canvas.bench.js [sizes, e.g. [1000]] [--phases] [--webkit] [--runs=N]
// Prints every figure with its ratio to the floors of the same engine: plain text
// elements, and the same elements shaped like topics (the pass's markup without its work).
// --webkit measures the real program only; --runs=N times each step N times (default 5).
// Then the whole page's selection change (panel, status line, buttons; with the outline
// open as well), unless --no-page; --page-only measures that alone.
import { inBothEngines } from "./engines.js";
import { runCanvasBench, formatCanvasBench, runPageSelectBench } from "./canvas-page.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const verbose = process.argv.includes("--phases");
const webkitOnly = process.argv.includes("--webkit");
const pageOnly = process.argv.includes("--page-only");
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=5").slice(7));

if (!pageOnly) await inBothEngines(runCanvasBench, async (engine, run) => {
  if (webkitOnly && engine === "Chromium") return;
  for (const size of sizes) console.log(formatCanvasBench(engine, await run({ sizes: [size], runs }), verbose).join("\n"));
});
if (!process.argv.includes("--no-page")) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  await inBothEngines(runPageSelectBench, async (engine, run) => {
    if (webkitOnly && engine === "Chromium") return;
    for (const outline of [false, true]) {
      for (const r of await run({ sizes, runs, outline })) {
        console.log(
          `${engine}, ${r.count} topics, the page selects another${r.outline ? " (outline open)" : ""}: ${ms(r.select)}` +
            ` = two frames unchanged (${ms(r.idle)}, interleaved) + ${ms(r.over)}`,
        );
        if (verbose) console.log(`    runs: select ${r.selectRuns.map((v) => v.toFixed(0)).join(" ")}; unchanged ${r.idleRuns.map((v) => v.toFixed(0)).join(" ")}`);
      }
    }
  });
}
process.exit(0);
