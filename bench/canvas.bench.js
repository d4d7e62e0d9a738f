// The canvas benchmark in Chromium, through the browser test harness:
//   node bench/canvas.bench.js [sizes, e.g. [1000]] [--phases]
// Prints every figure with its ratio to the plain-element floor of the same engine.
import { openApp } from "../tests/web/harness.js";
import { runCanvasBench, formatCanvasBench } from "./canvas-page.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const verbose = process.argv.includes("--phases");
const app = await openApp();
try {
  for (const size of sizes) {
    const result = await app.page.evaluate(`(${runCanvasBench})(${JSON.stringify({ sizes: [size], runs: 5 })})`);
    console.log(formatCanvasBench("Chromium", result, verbose).join("\n"));
  }
} finally {
  await app.close();
}
process.exit(0);
