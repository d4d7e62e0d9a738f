// Where Chromium spends a page selection: the real editor page on a generated map, one
// `selectNode` of a topic in view traced to two animation frames later, beside two
// unchanged frames traced the same way (the floor). Prints the engine's phases (style,
// layout, pre-paint, paint, layerization, hit tests, script) of each, as medians.
//   node bench/select-trace.js [sizes, e.g. [10000]] [--runs=N] [--css="rules"]
// --css adds a style sheet before the map is drawn (to try a variant of the page's rules;
// a variant may change pixels, so it is a diagnosis, not a mend).
import { openApp } from "../tests/web/harness.js";
import { fanOutMap } from "./fan-out-map.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=5").slice(7));
const css = (process.argv.find((a) => a.startsWith("--css=")) || "--css=").slice(6);

// Trace event names, per phase. Layerize is PaintArtifactCompositor::Update: it runs in
// full only when the paint chunks changed in a way that may change the compositing layers
// (chunks added or removed, a chunk's bounds changed); otherwise repainted layers are
// updated directly and it costs nothing.
const PHASES = [
  ["style", ["UpdateLayoutTree"]],
  ["layout", ["Layout"]],
  ["pre-paint", ["PrePaint"]],
  ["paint", ["Paint"]],
  ["layerize", ["PaintArtifactCompositor::Update"]],
  ["hit test", ["HitTest"]],
  ["script", ["FunctionCall", "EvaluateScript", "v8.callFunction"]],
];
const CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "blink", "cc"];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const frames = "new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))";
// Chromium hit-tests the viewport centre once a second after a change, walking every
// positioned topic: each step starts after it (as bench/canvas-page.js does).
const rest = `new Promise((resolve) => setTimeout(() => ${frames}.then(() => setTimeout(resolve, 200)), 1100))`;

async function traced(cdp, page, script) {
  const events = [];
  const collect = (e) => events.push(...e.value);
  cdp.on("Tracing.dataCollected", collect);
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { traceConfig: { includedCategories: CATEGORIES }, transferMode: "ReportEvents" });
  const wall = await page.evaluate(script);
  await cdp.send("Tracing.end");
  await complete;
  cdp.off("Tracing.dataCollected", collect);
  const phases = {};
  for (const [phase, names] of PHASES) {
    // Paint events nest (a layer's inside the document's): only the outermost count.
    const own = events.filter((e) => e.ph === "X" && names.includes(e.name)).sort((a, b) => a.ts - b.ts);
    const outer = [];
    for (const e of own) {
      const last = outer.findLast((o) => o.tid === e.tid);
      if (!last || e.ts >= last.ts + last.dur) outer.push(e);
    }
    phases[phase] = { ms: outer.reduce((sum, e) => sum + e.dur / 1000, 0), count: outer.length };
  }
  return { wall, phases };
}

const app = await openApp();
try {
  const { page } = app;
  if (css) await page.evaluate(`(() => { const s = document.createElement("style"); s.textContent = ${JSON.stringify(css)}; document.head.append(s); })()`);
  const cdp = await page.context().newCDPSession(page);
  for (const count of sizes) {
    await page.evaluate(`(async () => { ${fanOutMap};
      const { applyImportedProject } = await import("./editor/state.js");
      applyImportedProject(fanOutMap(${count}, { numbered: true }));
      await ${frames};
      await new Promise((resolve) => setTimeout(resolve, 1000));
    })()`);
    const ids = await page.evaluate(`(() => {
      const view = document.getElementById("canvasScroller").getBoundingClientRect();
      return [...document.querySelectorAll("#nodes [data-id]")].filter((el) => {
        const r = el.getBoundingClientRect();
        const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        return r.width > 0 && x > view.left && x < view.right && y > view.top && y < view.bottom;
      }).map((el) => el.dataset.id);
    })()`);
    if (ids.length < 3) throw new Error(`only ${ids.length} topics in view to select`);
    const steps = { select: [], unchanged: [] };
    for (let i = 0; i < runs; i += 1) {
      await page.evaluate(rest);
      steps.unchanged.push(await traced(cdp, page, `(async () => { const t = performance.now(); await ${frames}; return performance.now() - t; })()`));
      await page.evaluate(rest);
      const id = ids[(i * 7 + 1) % ids.length];
      steps.select.push(await traced(cdp, page, `(async () => {
        const { selectNode } = await import("./editor/commands.js");
        const { state } = await import("./editor/state.js");
        const t = performance.now();
        selectNode(${JSON.stringify(id)} === state.selectedId ? ${JSON.stringify(ids[(i * 7 + 2) % ids.length])} : ${JSON.stringify(id)});
        await ${frames};
        return performance.now() - t;
      })()`));
    }
    const row = (name, list) => {
      const parts = PHASES.map(([phase]) => `${phase} ${median(list.map((s) => s.phases[phase].ms)).toFixed(1)}`);
      return `  ${name.padEnd(9)} ${median(list.map((s) => s.wall)).toFixed(1).padStart(6)} ms to two frames; ${parts.join(", ")} ms`;
    };
    console.log(`Chromium, ${count} topics${css ? " (with the added rules)" : ""}, medians of ${runs}:`);
    console.log(row("select", steps.select));
    console.log(row("unchanged", steps.unchanged));
    const full = steps.select.filter((s) => s.phases.layerize.count > 0).length;
    console.log(`  full layerizations: in ${full} of ${runs} selections`);
  }
} finally {
  await app.close();
}
process.exit(0);
