// The clipboard benchmark: pasting 5,000 rows under the central topic and copying a
// 10,000-topic map with pictures, in Chromium and in the real program (WebKitGTK).
//   cmake --build build -j3 --target kmind-test && node bench/clipboard.bench.js
import { inBothEngines } from "./engines.js";
import { runClipboardBench, formatClipboardBench } from "./clipboard-page.js";

// Ctrl+C pressed for real in the program: the handler's time and the next frame.
async function realCopies(app, result) {
  const chord = [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "c" }, { type: "keyUp", value: "c" }, { type: "keyUp", value: "\uE009" }];
  const keyed = [];
  for (let run = 0; run < 3; run += 1) {
    await app.request("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: chord }] });
    keyed.push(await app.waitFor(`return window.__copyTimes[${run}]`, { timeout: 120000 }));
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  const middle = (key) => keyed.map((k) => k[key]).sort((a, b) => a - b)[1];
  result.keyed = { handler: middle("handler"), frame: middle("frame") };
}

await inBothEngines(
  runClipboardBench,
  async (engine, run) => console.log(formatClipboardBench(engine, await run({})).join("\n")),
  { afterApp: realCopies },
);
process.exit(0);
