// Bridge throughput and cold start of the real program (kmind-test build), under Xvfb.
// Prints figures; it is not a timed test.
import { startDisplay, launchApp, appAvailable } from "../tests/app/driver.js";

if (!appAvailable()) {
  console.log("needs build/kmind-test, WebKitWebDriver and Xvfb");
  process.exit(0);
}
const display = await startDisplay();
const runs = Number(process.env.RUNS || 3);
try {
  const starts = [];
  for (let i = 0; i < runs; i += 1) {
    const begin = performance.now();
    const app = await launchApp({ display, waitForReveal: false });
    await app.waitFor("return !document.documentElement.classList.contains('app-booting')", { timeout: 30000, interval: 10 });
    starts.push(performance.now() - begin);
    await app.quit();
  }
  starts.sort((a, b) => a - b);
  console.log(`cold start to revealed page (median of ${runs}): ${starts[runs >> 1].toFixed(0)} ms`);

  const app = await launchApp({ display });
  for (const mib of [8, 32]) {
    const result = await app.execAsync(
      `const size = ${mib} * 1024 * 1024;
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i += 4096) bytes[i] = i & 255;
       const shell = window.__korvelShell;
       await shell.__bench({ bytes: new Uint8Array(16), size: 0 });
       let t = performance.now();
       const up = await shell.__bench({ bytes, size: 0 });
       const upMs = performance.now() - t;
       t = performance.now();
       const down = await shell.__bench({ bytes: new Uint8Array(0), size });
       const downMs = performance.now() - t;
       if (up.received !== size || !(down.bytes instanceof Uint8Array) || down.bytes.length !== size) throw "wrong sizes";
       return { upMs, downMs };`,
    );
    console.log(`bridge ${mib} MiB page→native: ${result.upMs.toFixed(0)} ms, native→page: ${result.downMs.toFixed(0)} ms`);
  }
  await app.quit();
} finally {
  await display.stop();
}
