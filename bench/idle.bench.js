// The editor at rest in the real program (WebKitGTK): the web process's CPU use (all its
// threads, from /proc) over SPAN ms after REST ms left alone, on the starter map with a topic
// selected (the hidden topic input proxy holds the focus; also once a composition has moved it
// under the topic), beside its floor, the same window with nothing focused, and with a topic's
// text editor open: its text selected, as F2 opens it, and with its caret blinking in view.
// The cases take turns in every round, so a machine busy with other work weighs on all of
// them alike. Medians [ranges] in percent of a core, with the load average.
//   ROUNDS=3 REST=15000 SPAN=20000 node bench/idle.bench.js
import { loadavg } from "node:os";
import { appAvailable, idleLoad, launchApp, startDisplay, webProcessIds } from "../tests/app/driver.js";

if (!appAvailable()) {
  console.log("WebKitGTK: skipped (needs build/kmind-test with KMIND_TEST_APP=ON, WebKitWebDriver and Xvfb)");
  process.exit(0);
}
const ROUNDS = Number(process.env.ROUNDS || 3);
const REST = Number(process.env.REST || 15000);
const SPAN = Number(process.env.SPAN || 20000);

const F2 = "\uE032";
const ESCAPE = "\uE00C";
const END = "\uE010";

// Each case puts the window in its state from any other and answers what has the focus.
const cases = {
  "nothing focused (floor)": async (app) => {
    await app.exec("document.activeElement.blur();");
  },
  // The proxy where it stands until the first composition.
  "a topic selected": async (app) => {
    await app.exec(`document.getElementById("topicInputAnchor")?.removeAttribute("style");`);
    const [x, y] = await app.exec(`const b = document.querySelector("#mind-node-branch1 .node-text").getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`);
    await app.pointer([{ type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
    await app.waitFor(`return document.activeElement?.id === "topicInputProxy"`);
  },
  // A composition moves the proxy under the topic, inside the window, where it stays.
  "a topic selected, after a composition": async (app) => {
    await cases["a topic selected"](app);
    await app.exec(composedOnProxy);
  },
  "text editor, its text selected": async (app) => {
    await cases["a topic selected"](app);
    await app.keys(F2);
    await app.waitFor(`const e = document.activeElement; return e?.classList.contains("inline-editor") && e.selectionEnd > e.selectionStart`);
  },
  // At the text's end the caret blinks in view: each blink paints a frame that shows it.
  "text editor, caret blinking": async (app) => {
    await cases["text editor, its text selected"](app);
    await app.keys(END);
    await app.waitFor(`const e = document.activeElement; return e.selectionStart === e.value.length && e.selectionEnd === e.value.length`);
  },
};
// An input method's composition begun and ended on the proxy without text, as its events
// arrive (nothing is typed, no editor opens).
const composedOnProxy = `const proxy = document.getElementById("topicInputProxy");
  for (const type of ["compositionstart", "compositionend"]) proxy.dispatchEvent(new CompositionEvent(type, { data: "" }));`;
const focusNow = "const a = document.activeElement; return a === document.body ? 'body' : a.id || a.className;";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const figure = (values) =>
  `${median(values).toFixed(2)} % [${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)}]`;

const display = await startDisplay();
try {
  const app = await launchApp({ display });
  try {
    await app.waitForStartup(display);
    const pids = webProcessIds(display.display);
    const names = Object.keys(cases);
    const figures = Object.fromEntries(names.map((name) => [name, []]));
    const loads = [];
    console.log(`WebKitGTK (real app), the starter map left alone: CPU of the web process over ${SPAN / 1000} s after ${REST / 1000} s at rest, ${ROUNDS} rounds`);
    for (let round = 0; round < ROUNDS; round += 1) {
      // Each round starts from another case, so no case always follows the same one.
      const order = names.map((_, i) => names[(i + round) % names.length]);
      for (const name of order) {
        // Any editor left open by the case before ends unsaved, and the focus it hands on
        // (a frame later) has landed.
        await app.keys(ESCAPE);
        await app.waitFor(`return !document.querySelector(".inline-editor")`);
        await app.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
        await cases[name](app);
        const focus = await app.exec(focusNow);
        const percent = await idleLoad(pids, { rest: REST, span: SPAN });
        figures[name].push(percent);
        loads.push(loadavg()[0]);
        const still = await app.exec(focusNow);
        if (still !== focus) throw new Error(`${name}: the focus moved from ${focus} to ${still}`);
        console.log(`  round ${round + 1}, ${name} (focus: ${focus}): ${percent.toFixed(2)} %`);
      }
    }
    console.log("medians [ranges], percent of a core:");
    for (const name of names) console.log(`  ${name.padEnd(38)} ${figure(figures[name])}`);
    console.log(`  load average ${median(loads).toFixed(1)} [${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}]`);
  } finally {
    await app.quit();
  }
} finally {
  await display.stop();
}
