// The clipboard benchmark: pasting 5,000 rows under the central topic and copying a
// 10,000-topic map with pictures, in Chromium and in the real program (WebKitGTK).
//   cmake --build build -j3 --target kmind-test && node bench/clipboard.bench.js
// Options: --copy-only (no paste figures), --topics=N (copied map), --picture-every=N (0: no
// pictures), --runs=N.
import { inBothEngines } from "./engines.js";
import { runClipboardBench, formatClipboardBench } from "./clipboard-page.js";

// Ctrl+C pressed for real in the program: the handler's time, the next frame, the message
// and the longest frame gap in the 5 s after the key.
async function realCopies(app, result) {
  const chord = [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "c" }, { type: "keyUp", value: "c" }, { type: "keyUp", value: "\uE009" }];
  const keyed = [];
  for (let run = 0; run < runs; run += 1) {
    await app.request("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: chord }] });
    keyed.push(await app.waitFor(`return window.__copyTimes[${run}]`, { timeout: 120000 }));
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  const sorted = (key) => keyed.map((k) => k[key]).sort((a, b) => a - b);
  const middle = (key) => sorted(key)[Math.floor(runs / 2)];
  const range = (key) => [sorted(key)[0], sorted(key)[runs - 1]];
  result.keyed = { runs };
  for (const key of ["handler", "frame", "shown", "longest"]) Object.assign(result.keyed, { [key]: middle(key), [`${key}Range`]: range(key) });
}

const option = (name) => process.argv.find((arg) => arg === `--${name}` || arg.startsWith(`--${name}=`));
const number = (name, fallback) => (option(name) ? Number(option(name).split("=")[1]) : fallback);
const runs = number("runs", 3);
const config = { runs, copyTopics: number("topics", 10000), pictureEvery: number("picture-every", 100), ...(option("copy-only") ? { pasteRows: [] } : {}) };

await inBothEngines(
  runClipboardBench,
  async (engine, run) => console.log(formatClipboardBench(engine, await run(config)).join("\n")),
  { afterApp: realCopies },
);
process.exit(0);
