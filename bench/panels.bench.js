// The panel benchmark: a style change on 1,000 selected topics of a 10,000-topic map, and
// opening a property tab, in Chromium and in the real program (WebKitGTK).
//   cmake --build build -j3 --target kmind-test && node bench/panels.bench.js
// Prints the median time until the page painted and the most drawing passes of any run.
import { inBothEngines } from "./engines.js";
import { runPanelBench } from "./panels-page.js";

const config = { count: 10000, selected: 1000, runs: 5 };
const line = (engine, r) =>
  `${engine}: ${r.selected} of ${r.count} topics — bold click ${r.bold.ms} ms, ${r.bold.passes} drawing pass(es); ` +
  `opening the style tab ${r.open.ms} ms, ${r.open.passes} drawing pass(es)`;

await inBothEngines(runPanelBench, async (engine, run) => console.log(line(engine, await run(config))));
process.exit(0);
