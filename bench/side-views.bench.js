// Project search and the outline view, in Chromium and then in the real program (WebKitGTK).
//   cmake --build build -j4 --target kmind-test && node bench/side-views.bench.js
import { inBothEngines } from "./engines.js";
import { runSideViewsBench, formatSideViewsBench } from "./side-views-page.js";

await inBothEngines(
  runSideViewsBench,
  async (engine, run) => console.log(formatSideViewsBench(engine, await run({})).join("\n")),
  { scriptTimeout: 900000 },
);
process.exit(0);
