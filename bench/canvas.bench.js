// The canvas benchmark, in one run: Chromium through the browser test harness, then the
// real program (WebKitGTK) through WebKitWebDriver when build/kmind-test exists.
//   cmake --build build -j3 --target kmind-test && node bench/canvas.bench.js [sizes, e.g. [1000]] [--phases]
// Prints every figure with its ratio to the plain-element floor of the same engine.
import { openApp } from "../tests/web/harness.js";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { runCanvasBench, formatCanvasBench } from "./canvas-page.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const verbose = process.argv.includes("--phases");
const config = (size) => JSON.stringify({ sizes: [size], runs: 5 });

const browser = await openApp();
try {
  for (const size of sizes) {
    const result = await browser.page.evaluate(`(${runCanvasBench})(${config(size)})`);
    console.log(formatCanvasBench("Chromium", result, verbose).join("\n"));
  }
} finally {
  await browser.close();
}

if (appAvailable()) {
  const display = await startDisplay();
  try {
    const app = await launchApp({ display });
    try {
      await app.request("POST", "/timeouts", { script: 600000 });
      for (const size of sizes) {
        const result = await app.execAsync(`return await (${runCanvasBench})(${config(size)});`);
        console.log(formatCanvasBench("WebKitGTK (real app)", result, verbose).join("\n"));
      }
    } finally {
      await app.quit();
    }
  } finally {
    await display.stop();
  }
} else {
  console.log("WebKitGTK: skipped (needs build/kmind-test with KMIND_TEST_APP=ON, WebKitWebDriver and Xvfb)");
}
process.exit(0);
