// Project search and the outline view, in Chromium and then in the real program (WebKitGTK).
//   cmake --build build -j4 --target kmind-test && node bench/side-views.bench.js
// Prints the machine's load average with each engine's figures: timings vary with it.
import { loadavg } from "node:os";
import { inBothEngines } from "./engines.js";
import { runSideViewsBench, formatSideViewsBench } from "./side-views-page.js";

const load = () => loadavg().map((value) => value.toFixed(1)).join(" / ");
await inBothEngines(
  runSideViewsBench,
  async (engine, run) => {
    const before = load();
    const result = await run({});
    console.log(formatSideViewsBench(`${engine} — load average ${before} before, ${load()} after`, result).join("\n"));
  },
  { scriptTimeout: 900000 },
);
process.exit(0);
