// What the engine pays to draw the smallest selection changes on a large canvas, under
// style variants: each figure is two frames after one change, beside two frames with
// nothing changed on the same canvas (interleaved), the floor every change waits for.
//   node bench/select-paint.bench.js [sizes, e.g. [10000]] [--webkit] [--runs=N]
// Changes: the class `selected` on one topic; a class no rule matches (the style pass
// alone); one connector's stroke-width; the same path's visibility (paint only); the same
// path copied into a small svg of its own, its stroke-width changed there.
// Variants only add a style sheet (some change the look and are there to find the cost),
// or show the connectors as copies in separate svgs of SPLIT paths each (the connector
// layer hidden meanwhile; the connector changes then change the copy).
import { inBothEngines } from "./engines.js";
import { fanOutMap } from "./fan-out-map.js"; // sent to the page with `page`

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const webkitOnly = process.argv.includes("--webkit");
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=9").slice(7));

const VARIANTS = [
  ["as drawn", ""],
  ["no selected shadow", ".mind-node.selected{box-shadow:none!important}"],
  ["no selected outline", ".mind-node.selected{outline:none!important}"],
  ["selected draws nothing", ".mind-node.selected{outline:none!important;box-shadow:none!important}"],
  ["no transitions", ".mind-node{transition:none!important}"],
  ["no topic transforms", ".mind-node{transform:none!important}"],
  ["no group containment", ".topic-group{contain:none!important}"],
  ["connectors composited", ".connections{will-change:transform}"],
  ["connectors in svgs of 16", "", true],
  ["topic layer composited", ".nodes-layer{will-change:transform}"],
  ["as drawn, again", ""],
];

async function page({ count, runs, variants }) {
  const base = new URL(".", location.href);
  const load = (p) => import(new URL(p, base).href);
  const { createCanvasRenderer } = await load("canvas/renderer.js");
  const { createTextMeasurer } = await load("canvas/text-measure.js");
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const settle = (ms = 200) => new Promise((r) => setTimeout(r, ms));
  const now = () => performance.now();
  const SVG_NS = "http://www.w3.org/2000/svg";
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;inset:0;z-index:2147483000;background:#fff";
  host.innerHTML =
    '<div class="canvas" style="position:absolute;inset:0"><div class="canvas-scroller"><div class="canvas-scroll-space">' +
    '<div class="world" style="transform:translate(700px,430px) scale(1)"><svg class="connections" aria-hidden="true"></svg>' +
    '<div class="nodes-layer"></div></div></div></div><div class="drop-indicator" hidden><span></span></div></div>';
  document.body.append(host);
  const dom = {
    host, canvas: host.querySelector(".canvas"), nodes: host.querySelector(".nodes-layer"),
    connections: host.querySelector(".connections"), dropIndicator: host.querySelector(".drop-indicator"),
  };
  // The canvas benchmark's map.
  const map = fanOutMap(count);
  const state = {
    data: map, selectedId: "root", selectedIds: new Set(["root"]), positions: new Map(), measuredNodeHeights: new Map(),
    summaryPositions: new Map(), history: [], future: [], selectedSummaryIds: new Set(), transform: { x: 0, y: 0, scale: 1 },
  };
  const renderer = createCanvasRenderer({ state, dom, measure: createTextMeasurer().measure, hooks: {} });
  renderer.render();
  await frames();
  await settle(1000);
  const ids = Object.keys(nodes);
  const SPLIT = 16;
  const all = [...dom.connections.querySelectorAll("path")];
  const splits = [];
  for (let i = 0; i < all.length; i += SPLIT) {
    const svg = document.createElementNS(SVG_NS, "svg");
    svg.setAttribute("class", "connections");
    for (const p of all.slice(i, i + SPLIT)) svg.append(p.cloneNode(false));
    splits.push(svg);
  }
  const mid = Math.floor(all.length / 2) + 3;
  const split = (on) => {
    dom.connections.style.display = on ? "none" : "";
    if (on) dom.connections.after(...splits);
    else for (const svg of splits) svg.remove();
    path = on ? splits[Math.floor(mid / SPLIT)].children[mid % SPLIT] : all[mid];
  };
  let path = all[mid];
  const small = document.createElementNS(SVG_NS, "svg");
  small.setAttribute("class", "connections");
  const copy = path.cloneNode(false);
  small.append(copy);
  dom.connections.after(small);
  const width = path.getAttribute("stroke-width");
  const changes = {
    "class selected": (el) => (el.classList.add("selected"), () => el.classList.remove("selected")),
    "unmatched class": (el) => (el.classList.add("bench-unmatched"), () => el.classList.remove("bench-unmatched")),
    "connector stroke-width": () => (path.setAttribute("stroke-width", "3"), () => path.setAttribute("stroke-width", width)),
    "connector hidden": () => (path.setAttribute("visibility", "hidden"), () => path.removeAttribute("visibility")),
    "own-svg stroke-width": () => (copy.setAttribute("stroke-width", "3"), () => copy.setAttribute("stroke-width", width)),
  };
  const style = document.createElement("style");
  document.head.append(style);
  const results = [];
  for (const [name, css, splitConnectors] of variants) {
    style.textContent = css;
    split(!!splitConnectors);
    await frames();
    await settle(400);
    const res = { name, idle: [], changes: Object.fromEntries(Object.keys(changes).map((k) => [k, []])) };
    for (let i = 0; i < runs; i += 1) {
      const el = renderer.nodeElement(ids[Math.floor(ids.length / 2) + i * 13]);
      await settle();
      let t = now();
      await frames();
      res.idle.push(now() - t);
      for (const [label, change] of Object.entries(changes)) {
        await settle();
        t = now();
        const undo = change(el);
        await frames();
        res.changes[label].push(now() - t);
        undo();
        await frames();
      }
    }
    results.push(res);
  }
  split(false);
  host.remove();
  small.remove();
  style.remove();
  return results;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fig = (v) => `${median(v).toFixed(1)} ms [${Math.min(...v).toFixed(0)}–${Math.max(...v).toFixed(0)}]`;
await inBothEngines(page, async (engine, run) => {
  if (webkitOnly && engine === "Chromium") return;
  for (const count of sizes) {
    console.log(`${engine}, ${count} topics (median [range] of ${runs}; floor: two frames unchanged, interleaved)`);
    for (const r of await run({ count, runs, variants: VARIANTS })) {
      console.log(`  ${r.name}: floor ${fig(r.idle)}`);
      for (const [label, v] of Object.entries(r.changes)) console.log(`    ${label.padEnd(24)} ${fig(v)}  = floor + ${(median(v) - median(r.idle)).toFixed(1)} ms`);
    }
  }
});
process.exit(0);
