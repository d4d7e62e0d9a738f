// Cold start and bridge throughput of the real program (the kmind-test build) under Xvfb.
// Prints figures; it is not a timed test.
import { startDisplay, launchApp, appAvailable } from "../tests/app/driver.js";

if (!appAvailable()) {
  console.log("needs build/kmind-test, WebKitWebDriver and Xvfb");
  process.exit(0);
}
const runs = Number(process.env.RUNS || 5);
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const display = await startDisplay();
try {
  const starts = [];
  for (let i = 0; i < runs; i += 1) {
    const begin = performance.now();
    const app = await launchApp({ display, waitForReveal: false });
    await app.waitFor("return !document.documentElement.classList.contains('app-booting')", { timeout: 30000, interval: 10 });
    starts.push(performance.now() - begin);
    await app.quit();
  }
  console.log(`cold start to revealed page, median of ${runs}: ${median(starts).toFixed(0)} ms`);

  const app = await launchApp({ display });
  for (const mib of [8, 32]) {
    const result = await app.execAsync(
      `const size = ${mib} * 1024 * 1024;
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i += 4096) bytes[i] = i & 255;
       const shell = window.__korvelShell;
       const ups = [], downs = [];
       for (let i = 0; i < ${runs}; i += 1) {
         let t = performance.now();
         const up = await shell.__bench({ bytes, size: 0 });
         ups.push(performance.now() - t);
         t = performance.now();
         const down = await shell.__bench({ bytes: new Uint8Array(0), size });
         downs.push(performance.now() - t);
         if (up.content !== String(size) || !(down.bytes instanceof Uint8Array) || down.bytes.length !== size) throw "wrong sizes";
       }
       const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
       return { up: median(ups), down: median(downs) };`,
    );
    console.log(`bridge ${mib} MiB, median of ${runs}: page→native ${result.up.toFixed(0)} ms, native→page ${result.down.toFixed(0)} ms`);
  }
  await app.quit();
} finally {
  await display.stop();
}
