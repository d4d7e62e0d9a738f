// The clipboard benchmark: pasting 5,000 rows under the central topic and copying a
// 10,000-topic map with pictures, in Chromium and in the real program (WebKitGTK).
//   cmake --build build -j3 --target kmind-test && node bench/clipboard.bench.js
import { openApp } from "../tests/web/harness.js";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { runClipboardBench, formatClipboardBench } from "./clipboard-page.js";

const browser = await openApp();
try {
  const result = await browser.page.evaluate(`(${runClipboardBench})({})`);
  console.log(formatClipboardBench("Chromium", result).join("\n"));
} finally {
  await browser.close();
}

if (appAvailable()) {
  const display = await startDisplay();
  try {
    const app = await launchApp({ display });
    try {
      await app.request("POST", "/timeouts", { script: 600000 });
      const result = await app.execAsync(`return await (${runClipboardBench})({});`);
      const chord = [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "c" }, { type: "keyUp", value: "c" }, { type: "keyUp", value: "\uE009" }];
      const keyed = [];
      for (let run = 0; run < 3; run += 1) {
        await app.request("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: chord }] });
        keyed.push(await app.waitFor(`return window.__copyTimes[${run}]`, { timeout: 120000 }));
        await new Promise((resolve) => setTimeout(resolve, 500));
      }
      const middle = (key) => keyed.map((k) => k[key]).sort((a, b) => a - b)[1];
      result.keyed = { handler: middle("handler"), frame: middle("frame") };
      console.log(formatClipboardBench("WebKitGTK (real app)", result).join("\n"));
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
