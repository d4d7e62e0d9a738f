// The canvas benchmark, in one run: Chromium through the browser test harness, then the
// real program (WebKitGTK) through WebKitWebDriver when build/kmind-test exists.
//   cmake --build build -j3 --target kmind-test && node bench/canvas.bench.js [sizes, e.g. [1000]] [--phases]
// Prints every figure with its ratio to the plain-element floor of the same engine.
import { inBothEngines } from "./engines.js";
import { runCanvasBench, formatCanvasBench } from "./canvas-page.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const verbose = process.argv.includes("--phases");

await inBothEngines(runCanvasBench, async (engine, run) => {
  for (const size of sizes) console.log(formatCanvasBench(engine, await run({ sizes: [size], runs: 5 }), verbose).join("\n"));
});
process.exit(0);
