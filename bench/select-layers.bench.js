// What a selection change on the editor's own page costs beside changes that paint nothing
// in view, under variants of the topic groups: each figure is two frames after one change,
// beside two unchanged frames (interleaved), each step after the rest of runPageSelectBench.
//   node bench/select-layers.bench.js [sizes, e.g. [10000]] [--webkit | --chromium] [--runs=N] [--no-compositing]
// Changes: `selectNode` of a topic in view; the class `selected` on a topic in view; the
// text colour of a topic out of view; a positioned child added to (or taken from) a topic
// out of view. Out of view nothing is painted: what those cost is the engine's walk over
// the page's layers. Variants, applied in this order (each is kept by the next):
// - as drawn;
// - boxed groups: every topic group gets the box of its topics (and 60 px around them,
//   more than any outline, shadow, toggle or handle reaches) with `contain: strict`, its
//   topics moved by the group's new offset so that nothing moves on screen;
// - the same with `content-visibility: auto`: groups out of view are skipped.
// --no-compositing starts the real program with WEBKIT_DISABLE_COMPOSITING_MODE=1 (a
// diagnosis, not a product choice).
import { inBothEngines } from "./engines.js";
import { fanOutMap } from "./fan-out-map.js";
import { startDisplay, launchApp, appAvailable } from "../tests/app/driver.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const webkitOnly = process.argv.includes("--webkit");
const chromiumOnly = process.argv.includes("--chromium");
const noCompositing = process.argv.includes("--no-compositing");
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=5").slice(7));

async function page({ count, runs }) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { applyImportedProject, state } = await load("editor/state.js");
  const { selectNode } = await load("editor/commands.js");
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));
  const rest = async () => {
    await settle(1100);
    await frames();
    await settle();
  };
  const now = () => performance.now();
  document.activeElement?.blur?.();
  applyImportedProject(fanOutMap(count, { numbered: true }));
  await frames();
  await settle(1000);
  const scroller = document.getElementById("canvasScroller");
  const view = scroller.getBoundingClientRect();
  const topics = [...document.querySelectorAll("#nodes .mind-node")].filter((el) => el.dataset.id !== state.data.rootId);
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.right > view.left && r.left < view.right && r.bottom > view.top && r.top < view.bottom;
  };
  const inView = topics.filter(shown);
  const outOfView = topics.filter((el) => !shown(el));
  if (inView.length < 2 || outOfView.length < 2) throw new Error("too few topics in or out of view");
  const style = document.createElement("style");
  style.textContent = ".bench-colour{color:#c03030!important}.bench-child{position:absolute;z-index:2;left:calc(100% + 13px);top:0;width:20px;height:20px}";
  document.head.append(style);
  let k = 0;
  const next = (list) => list[(k++ * 7) % list.length];
  const changes = {
    selectNode: () => {
      const id = next(inView).dataset.id;
      selectNode(id === state.selectedId ? next(inView).dataset.id : id);
    },
    "class selected, in view": () => next(inView).classList.toggle("selected"),
    "text colour, out of view": () => next(outOfView).querySelector(".node-text").classList.toggle("bench-colour"),
    "positioned child, out of view": () => {
      const el = next(outOfView);
      const child = el.querySelector(":scope > .bench-child");
      if (child) child.remove();
      else el.append(Object.assign(document.createElement("span"), { className: "bench-child" }));
    },
  };
  // Gives every group the box of its topics, moving the group and its topics against each
  // other so that every topic stays where it was drawn.
  const boxGroups = (visibility) => {
    for (const group of document.querySelectorAll("#nodes > .topic-group")) {
      if (!group.children.length) continue;
      const origin = group.getBoundingClientRect();
      let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
      for (const el of group.children) {
        const r = el.getBoundingClientRect();
        [x0, y0, x1, y1] = [Math.min(x0, r.left), Math.min(y0, r.top), Math.max(x1, r.right), Math.max(y1, r.bottom)];
      }
      const m = 60;
      [x0, y0] = [Math.floor(x0 - origin.left - m), Math.floor(y0 - origin.top - m)];
      [x1, y1] = [Math.ceil(x1 - origin.left + m), Math.ceil(y1 - origin.top + m)];
      if (!visibility) {
        group.style.left = `${(parseFloat(group.style.left) || 0) + x0}px`;
        group.style.top = `${(parseFloat(group.style.top) || 0) + y0}px`;
        group.style.width = `${x1 - x0}px`;
        group.style.height = `${y1 - y0}px`;
        group.style.contain = "strict";
        for (const el of group.children) {
          el.style.left = `${parseFloat(el.style.left) - x0}px`;
          el.style.top = `${parseFloat(el.style.top) - y0}px`;
        }
      } else {
        group.style.contentVisibility = "auto";
        group.style.containIntrinsicSize = `${group.style.width} ${group.style.height}`;
      }
    }
  };
  const variants = [["as drawn", () => {}], ["boxed groups", () => boxGroups(false)], ["boxed groups, content-visibility auto", () => boxGroups(true)]];
  const results = [];
  for (const [name, apply] of variants) {
    apply();
    await frames();
    await settle(500);
    const res = { name, idle: [], changes: Object.fromEntries(Object.keys(changes).map((c) => [c, []])) };
    for (let i = 0; i < runs; i += 1) {
      await rest();
      let t = now();
      await frames();
      res.idle.push(now() - t);
      for (const [label, change] of Object.entries(changes)) {
        await rest();
        t = now();
        change();
        await frames();
        res.changes[label].push(now() - t);
      }
    }
    results.push(res);
  }
  style.remove();
  return results;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fig = (v) => `${median(v).toFixed(1)} ms [${Math.min(...v).toFixed(0)}–${Math.max(...v).toFixed(0)}]`;
const report = async (engine, run) => {
  for (const count of sizes) {
    console.log(`${engine}, ${count} topics (median [range] of ${runs}; floor: two frames unchanged, interleaved)`);
    for (const r of await run({ count, runs })) {
      console.log(`  ${r.name}: floor ${fig(r.idle)}`);
      for (const [label, v] of Object.entries(r.changes)) console.log(`    ${label.padEnd(30)} ${fig(v)}  = floor + ${(median(v) - median(r.idle)).toFixed(1)} ms`);
    }
  }
};
const inPage = (config) => `(async () => { ${fanOutMap}; return await (${page})(${JSON.stringify(config)}); })()`;

if (noCompositing) {
  if (!appAvailable()) throw new Error("--no-compositing needs build/kmind-test");
  const display = await startDisplay();
  try {
    const app = await launchApp({ display, env: { WEBKIT_DISABLE_COMPOSITING_MODE: "1" } });
    try {
      await app.request("POST", "/timeouts", { script: 600000 });
      await report("WebKitGTK (real app, compositing off)", (config) => app.execAsyncInSlices(`return await ${inPage(config)};`));
    } finally {
      await app.quit();
    }
  } finally {
    await display.stop();
  }
} else {
  await inBothEngines(page, async (engine, run) => {
    if (webkitOnly && engine === "Chromium") return;
    if (chromiumOnly && engine !== "Chromium") return;
    await report(engine, run);
  });
}
process.exit(0);
