// The canvas benchmark in the real program (WebKitGTK), driven through WebKitWebDriver:
//   cmake --build build -j3 --target kmind-test && node bench/canvas-app.bench.js [sizes] [--phases]
// Prints every figure with its ratio to the plain-element floor of the same engine.
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { runCanvasBench, formatCanvasBench } from "./canvas-page.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const verbose = process.argv.includes("--phases");
if (!appAvailable()) {
  console.error("needs build/kmind-test (KMIND_TEST_APP=ON), WebKitWebDriver and Xvfb");
  process.exit(2);
}
const display = await startDisplay();
try {
  const app = await launchApp({ display });
  try {
    await app.request("POST", "/timeouts", { script: 600000 });
    for (const size of sizes) {
      const result = await app.execAsync(`return await (${runCanvasBench})(${JSON.stringify({ sizes: [size], runs: 5 })});`);
      console.log(formatCanvasBench("WebKitGTK (real app)", result, verbose).join("\n"));
    }
  } finally {
    await app.quit();
  }
} finally {
  await display.stop();
}
