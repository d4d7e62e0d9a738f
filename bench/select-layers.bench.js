// What a selection change on the editor's own page costs beside changes that paint nothing
// in view, under variants of the topic groups: each figure is two frames after one change,
// beside two unchanged frames (interleaved), each step after the rest of runPageSelectBench.
//   node bench/select-layers.bench.js [sizes, e.g. [10000]] [--webkit | --chromium] [--runs=N] [--no-compositing]
// Changes: `selectNode` of a topic in view; the class `selected` on a topic in view; the
// text colour of a topic out of view; a positioned child added to (or taken from) a topic
// out of view. Out of view nothing is painted: what those cost is the engine's walk over
// the page's layers. The page boxes its topic groups (ui/layout/group-box.js); the
// variants take that apart, in this order (each is kept by the next):
// - as drawn: boxed groups, `contain: strict` and `content-visibility: auto`;
// - boxed, content-visibility visible: the boxes clip, but nothing is skipped out of view;
// - no boxes: the groups as they were before boxes (no size, `contain: layout style`),
//   every topic where it was drawn.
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
  const groupsOf = () => [...document.querySelectorAll("#nodes > .topic-group")];
  if (!groupsOf().some((g) => g.classList.contains("boxed"))) throw new Error("the page drew no boxed groups");
  const variants = [
    ["as drawn (boxed groups, content-visibility auto)", () => {}],
    ["boxed, content-visibility visible", () => groupsOf().forEach((g) => (g.style.contentVisibility = "visible"))],
    [
      "no boxes (groups of no size)",
      () => groupsOf().forEach((g) => {
        g.classList.remove("boxed");
        for (const name of ["width", "height", "contain-intrinsic-size", "content-visibility"]) g.style.removeProperty(name);
      }),
    ],
  ];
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
