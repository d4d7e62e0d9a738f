// Canvas switching and many canvases, in Chromium and then in the real program (WebKitGTK).
//   cmake --build build -j4 --target kmind-test && node bench/canvases.bench.js
import { inBothEngines } from "./engines.js";
import { runCanvasesBench, formatCanvasesBench } from "./canvases-page.js";

await inBothEngines(
  runCanvasesBench,
  async (engine, run) => console.log(formatCanvasesBench(engine, await run({})).join("\n")),
  { scriptTimeout: 900000 },
);
process.exit(0);
