// What one connector's highlight costs on a large canvas under variants of the connector
// layer's markup, and whether a variant draws the very same pixels. Each figure is two
// frames after one path's stroke-width grew by 0.25 px (as a highlight does), beside two
// frames with nothing changed (the floor); variants take turns within every run. Then a
// screenshot per variant, the path highlighted, beside the layer as drawn.
//   node bench/connector-paint.bench.js [count] [--webkit] [--runs=N] [--shots=DIR] [--offscreen] [--variants="a;b"]
// --offscreen leaves the path and the topic out of view (a selection made elsewhere: search, keys).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openApp } from "../tests/web/harness.js";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { decodePng } from "../tests/app/png.js";
import { fanOutMap } from "./fan-out-map.js"; // sent to the page with `page`

const count = Number(process.argv.find((a) => /^\d+$/.test(a)) || 10000);
const webkitOnly = process.argv.includes("--webkit");
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=7").slice(7));
const offscreen = process.argv.includes("--offscreen");
const shots = (process.argv.find((a) => a.startsWith("--shots=")) || "").slice(8);

// Markup variants of svg#connections; names only, the page knows what each does.
const VARIANTS = (process.argv.find((a) => a.startsWith("--variants=")) || "").slice(11).split(";").filter(Boolean);
if (!VARIANTS.length) VARIANTS.push("as drawn", "box at bounds", "box at bounds, contain strict", "contain layout style", "as drawn, again");
// Other changes beside the highlight, on the same path: what kind of change costs.
const CHANGES = (process.argv.find((a) => a.startsWith("--changes=")) || "--changes=widen;stroke colour;view repaint;topic class").slice(10).split(";");

async function page({ step, count, runs, variants, variant, changes, offscreen }) {
  if (step === "setup") {
    const base = new URL(".", location.href);
    const load = (p) => import(new URL(p, base).href);
    const { createCanvasRenderer } = await load("canvas/renderer.js");
    const { createTextMeasurer } = await load("canvas/text-measure.js");
    const host = document.createElement("div");
    host.style.cssText = "position:fixed;inset:0;z-index:2147483000;background:#fff";
    host.innerHTML =
      '<div class="canvas" style="position:absolute;inset:0"><div class="canvas-scroller" style="overflow:hidden"><div class="canvas-scroll-space">' +
      '<div class="world" style="transform:translate(700px,430px) scale(1)"><svg class="connections" aria-hidden="true"></svg>' +
      '<div class="nodes-layer"></div></div></div></div><div class="drop-indicator" hidden><span></span></div></div>';
    document.body.append(host);
    const dom = {
      host, canvas: host.querySelector(".canvas"), nodes: host.querySelector(".nodes-layer"),
      connections: host.querySelector(".connections"), dropIndicator: host.querySelector(".drop-indicator"),
    };
    const state = {
      data: fanOutMap(count), selectedId: "root", selectedIds: new Set(["root"]), positions: new Map(), measuredNodeHeights: new Map(),
      summaryPositions: new Map(), history: [], future: [], selectedSummaryIds: new Set(), transform: { x: 0, y: 0, scale: 1 },
    };
    const renderer = createCanvasRenderer({ state, dom, measure: createTextMeasurer().measure, hooks: {} });
    renderer.render();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, 1000));
    const svg = dom.connections;
    const all = [...svg.querySelectorAll("path")];
    // A trunk from the middle of the map, brought to the middle of the view.
    const path = all[Math.floor(all.length / 2) + 3];
    const box = path.getBBox();
    if (!offscreen) host.querySelector(".world").style.transform =
      `translate(${Math.round(innerWidth / 2 - box.x - box.width / 2)}px,${Math.round(innerHeight / 2 - box.y - box.height / 2)}px) scale(1)`;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const width = path.getAttribute("stroke-width");
    const wide = String(Number(width) + 0.25);
    // The paths' own box, widened by more than any stroke's half width.
    let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
    for (const p of all) {
      const r = p.getBBox();
      [x0, y0, x1, y1] = [Math.min(x0, r.x), Math.min(y0, r.y), Math.max(x1, r.x + r.width), Math.max(y1, r.y + r.height)];
    }
    const m = 4;
    const [x, y] = [Math.floor(x0 - m), Math.floor(y0 - m)];
    const [w, h] = [Math.ceil(x1 + m) - x, Math.ceil(y1 + m) - y];
    const atBounds = (extra = "") => {
      svg.setAttribute("viewBox", `${x} ${y} ${w} ${h}`);
      svg.setAttribute("width", w);
      svg.setAttribute("height", h);
      svg.style.cssText = `left:${x}px;top:${y}px;${extra}`;
      return () => {
        for (const a of ["viewBox", "width", "height", "style"]) svg.removeAttribute(a);
      };
    };
    const sheet = document.createElement("style");
    document.head.append(sheet);
    const rule = (css) => ((sheet.textContent = css), () => (sheet.textContent = ""));
    const setups = {
      "as drawn": () => () => {},
      "as drawn, again": () => () => {},
      "box at bounds": () => atBounds(),
      "box at bounds, contain strict": () => atBounds("contain:strict"),
      "box at bounds, contain paint": () => atBounds("contain:paint"),
      "box at bounds, contain layout size": () => atBounds("contain:layout size"),
      "box at bounds, overflow hidden": () => atBounds("overflow:hidden"),
      "box at bounds, no viewBox": () => {
        svg.style.cssText = `left:${x}px;top:${y}px;width:${w}px;height:${h}px`;
        return () => svg.removeAttribute("style");
      },
      "contain layout style": () => rule(".connections{contain:layout style}"),
      "isolation isolate": () => rule(".connections{isolation:isolate}"),
      "stroke-width as style property": () => () => {},
      "vector-effect non-scaling-stroke": () => rule(".connections path{vector-effect:non-scaling-stroke}"),
    };
    const widen = (name) => {
      if (name === "stroke-width as style property") {
        path.style.strokeWidth = wide;
        return () => path.style.removeProperty("stroke-width");
      }
      path.setAttribute("stroke-width", wide);
      return () => path.setAttribute("stroke-width", width);
    };
    const topic = [...host.querySelectorAll(".mind-node")].find((el) => {
      const r = el.getBoundingClientRect();
      const inView = r.left > 200 && r.top > 200 && r.right < innerWidth - 200 && r.bottom < innerHeight - 200;
      return offscreen ? r.top > 3 * innerHeight : inView;
    });
    const others = {
      "replace by a wider copy": () => {
        const copy = path.cloneNode(false);
        copy.setAttribute("stroke-width", wide);
        path.replaceWith(copy);
        return () => copy.replaceWith(path);
      },
      "stroke colour": () => (path.setAttribute("stroke", "#5f6671"), () => path.setAttribute("stroke", "#5f6670")),
      opacity: () => (path.setAttribute("opacity", "0.99"), () => path.setAttribute("opacity", "1")),
      hidden: () => (path.setAttribute("visibility", "hidden"), () => path.removeAttribute("visibility")),
      "view repaint": () => ((host.style.background = "#fffffe"), () => (host.style.background = "#fff")),
      "topic class": () => (topic.classList.add("selected"), () => topic.classList.remove("selected")),
    };
    window.__connectorPaint = { others, host, sheet, setups, widen, path, paths: all.length, box: { x, y, w, h } };
    return { paths: all.length, box: { x, y, w, h }, width, wide };
  }
  const cp = window.__connectorPaint;
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const settle = (ms) => new Promise((r) => setTimeout(r, ms));
  if (step === "time") {
    const res = Object.fromEntries(variants.map((v) => [v, Object.fromEntries(["idle", ...changes].map((c) => [c, []]))]));
    for (let i = 0; i < runs; i += 1) {
      for (const v of variants) {
        const undoSetup = cp.setups[v]();
        await frames();
        await settle(400);
        let t = performance.now();
        await frames();
        res[v].idle.push(performance.now() - t);
        for (const c of changes) {
          await settle(150);
          t = performance.now();
          const undo = c === "widen" ? cp.widen(v) : cp.others[c]();
          await frames();
          res[v][c].push(performance.now() - t);
          undo();
          await frames();
        }
        undoSetup();
        await frames();
      }
    }
    return res;
  }
  if (step === "shot") {
    cp.undo = variant === "as drawn, not widened" ? [] : [cp.setups[variant](), cp.widen(variant)];
    await frames();
    await settle(800);
    return true;
  }
  if (step === "repaint") {
    // The whole view painted afresh: what a full drawing shows.
    cp.host.style.background = "#fffffe";
    await frames();
    cp.host.style.background = "#fff";
    await frames();
    await settle(800);
    return true;
  }
  if (step === "unshot") {
    for (const undo of cp.undo.reverse()) undo();
    await frames();
    return true;
  }
  if (step === "end") {
    cp.host.remove();
    cp.sheet.remove();
    return true;
  }
  return null;
}

const inPage = (config) => `(async () => { ${fanOutMap}; return await (${page})(${JSON.stringify(config)}); })()`;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fig = (v) => `${median(v).toFixed(1)} [${Math.min(...v).toFixed(0)}–${Math.max(...v).toFixed(0)}]`;
const differing = (a, b) => {
  if (a.width !== b.width || a.height !== b.height) return -1;
  let n = 0;
  for (let i = 0; i < a.pixels.length; i += a.channels) if (a.pixels.compare(b.pixels, i, i + 3, i, i + 3) !== 0) n += 1;
  return n;
};

async function measure(engine, run, screenshot) {
  const setup = await run({ step: "setup", count, offscreen });
  console.log(`${engine}, ${count} topics, ${setup.paths} paths, box ${JSON.stringify(setup.box)}, stroke-width ${setup.width} -> ${setup.wide}` +
    ` (ms, median [range] of ${runs}; floor: two frames unchanged)`);
  const res = await run({ step: "time", runs, variants: VARIANTS, changes: CHANGES });
  // Shots until two in a row agree: a shot may show a tile still being painted.
  const stableShot = async () => {
    let last = await screenshot();
    for (let i = 0; i < 6; i += 1) {
      await new Promise((r) => setTimeout(r, 300));
      const next = await screenshot();
      if (next.equals(last)) break;
      last = next;
    }
    return last;
  };
  const changed = {}; // after the change, as the engine repainted it
  const fresh = {}; // after the whole view was painted afresh
  for (const v of [...VARIANTS, "as drawn, not widened"]) {
    await run({ step: "shot", variant: v });
    try {
      const a = await stableShot();
      await run({ step: "repaint" });
      const b = await stableShot();
      changed[v] = decodePng(a);
      fresh[v] = decodePng(b);
      if (shots) {
        const name = `${engine.split(" ")[0]}-${v.replace(/[^a-z]+/g, "-")}`;
        writeFileSync(join(shots, `${name}-changed.png`), a);
        writeFileSync(join(shots, `${name}-fresh.png`), b);
      }
    } finally {
      await run({ step: "unshot" });
    }
  }
  const ref = fresh["as drawn"];
  for (const v of VARIANTS) {
    const r = res[v];
    console.log(`  ${v}: floor ${fig(r.idle)}; pixels differing from the layer as drawn: ${differing(ref, fresh[v])},` +
      ` between the change and a fresh paint: ${differing(fresh[v], changed[v])}`);
    for (const c of CHANGES) console.log(`    ${c.padEnd(26)} ${fig(r[c])} = +${(median(r[c]) - median(r.idle)).toFixed(1)}`);
  }
  console.log(`  (the highlight itself: ${differing(ref, fresh["as drawn, not widened"])} pixels differ from the path not widened)`);
  await run({ step: "end" });
}

if (shots) mkdirSync(shots, { recursive: true });
if (!webkitOnly) {
  const browser = await openApp();
  try {
    await measure("Chromium", (config) => browser.page.evaluate(inPage(config)), () => browser.page.screenshot());
  } finally {
    await browser.close();
  }
}
if (appAvailable()) {
  const display = await startDisplay();
  try {
    const app = await launchApp({ display });
    try {
      await app.request("POST", "/timeouts", { script: 600000 });
      // The window is revealed maximized: measure once it has its final size.
      await app.waitFor(`return innerWidth === ${display.width} && innerHeight === ${display.height}`, { timeout: 20000 });
      await measure("WebKitGTK (real app)", (config) => app.execAsyncInSlices(`return await ${inPage(config)};`), () => app.screenshot());
    } finally {
      await app.quit();
    }
  } finally {
    await display.stop();
  }
}
process.exit(0);
