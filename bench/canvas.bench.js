// The canvas benchmark, in one run: Chromium through the browser test harness, then the
// real program (WebKitGTK) through WebKitWebDriver when build/kmind-test exists.
//   cmake --build build -j3 --target kmind-test && node bench/canvas.bench.js [sizes, e.g. [1000]] [--phases] [--webkit] [--runs=N]
// Prints every figure with its ratio to the floors of the same engine: plain text
// elements, and the same elements shaped like topics (the pass's markup without its work).
// --webkit measures the real program only; --runs=N times each step N times (default 5).
import { inBothEngines } from "./engines.js";
import { runCanvasBench, formatCanvasBench } from "./canvas-page.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const verbose = process.argv.includes("--phases");
const webkitOnly = process.argv.includes("--webkit");
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=5").slice(7));

await inBothEngines(runCanvasBench, async (engine, run) => {
  if (webkitOnly && engine === "Chromium") return;
  for (const size of sizes) console.log(formatCanvasBench(engine, await run({ sizes: [size], runs }), verbose).join("\n"));
});
process.exit(0);
