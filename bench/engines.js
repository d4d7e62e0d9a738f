// Runs a benchmark page function in Chromium (the browser test harness) and then in the
// real program (WebKitGTK through WebKitWebDriver) when build/kmind-test exists.
// `measure(engine, run)` is called once per engine; `run(config)` evaluates the page
// function with that config there and resolves to its result. `afterApp(app, result)` may
// add figures only the real program gives (real key input, for instance).
import { openApp } from "../tests/web/harness.js";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { fanOutMap } from "./fan-out-map.js";

// A page function runs as source in the page, with the generated maps' maker beside it.
const inPage = (pageFunction, config) => `(async () => { ${fanOutMap}; return await (${pageFunction})(${JSON.stringify(config)}); })()`;

export async function inBothEngines(pageFunction, measure, { scriptTimeout = 600000, afterApp } = {}) {
  const browser = await openApp();
  try {
    await measure("Chromium", (config) => browser.page.evaluate(inPage(pageFunction, config)));
  } finally {
    await browser.close();
  }

  if (!appAvailable()) {
    console.log("WebKitGTK: skipped (needs build/kmind-test with KMIND_TEST_APP=ON, WebKitWebDriver and Xvfb)");
    return;
  }
  const display = await startDisplay();
  try {
    const app = await launchApp({ display });
    try {
      // A step may run for many minutes on a busy machine; each call waits a minute at most.
      await app.request("POST", "/timeouts", { script: scriptTimeout });
      await measure("WebKitGTK (real app)", async (config) => {
        const result = await app.execAsyncInSlices(`return await ${inPage(pageFunction, config)};`);
        if (afterApp) await afterApp(app, result);
        return result;
      });
    } finally {
      await app.quit();
    }
  } finally {
    await display.stop();
  }
}
