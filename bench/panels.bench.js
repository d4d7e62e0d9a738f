// The panel benchmark: a style change on 1,000 selected topics of a 10,000-topic map, and
// opening a property tab, in Chromium and in the real program (WebKitGTK).
//   cmake --build build -j3 --target kmind-test && node bench/panels.bench.js
// Prints the median time until the page painted and the most drawing passes of any run.
import { openApp } from "../tests/web/harness.js";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { runPanelBench } from "./panels-page.js";

const config = JSON.stringify({ count: 10000, selected: 1000, runs: 5 });
const line = (engine, r) =>
  `${engine}: ${r.selected} of ${r.count} topics — bold click ${r.bold.ms} ms, ${r.bold.passes} drawing pass(es); ` +
  `opening the style tab ${r.open.ms} ms, ${r.open.passes} drawing pass(es)`;

const browser = await openApp();
try {
  console.log(line("Chromium", await browser.page.evaluate(`(${runPanelBench})(${config})`)));
} finally {
  await browser.close();
}

if (appAvailable()) {
  const display = await startDisplay();
  try {
    const app = await launchApp({ display });
    try {
      await app.request("POST", "/timeouts", { script: 600000 });
      console.log(line("WebKitGTK (real app)", await app.execAsync(`return await (${runPanelBench})(${config});`)));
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
