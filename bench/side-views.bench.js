// Project search and the outline view, in Chromium and then in the real program (WebKitGTK).
//   cmake --build build -j4 --target kmind-test && node bench/side-views.bench.js
import { openApp } from "../tests/web/harness.js";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { runSideViewsBench, formatSideViewsBench } from "./side-views-page.js";

const browser = await openApp();
try {
  const result = await browser.page.evaluate(`(${runSideViewsBench})({})`);
  console.log(formatSideViewsBench("Chromium", result).join("\n"));
} finally {
  await browser.close();
}

if (appAvailable()) {
  const display = await startDisplay();
  try {
    const app = await launchApp({ display });
    try {
      await app.request("POST", "/timeouts", { script: 900000 });
      const result = await app.execAsync(`return await (${runSideViewsBench})({});`);
      console.log(formatSideViewsBench("WebKitGTK (real app)", result).join("\n"));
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
