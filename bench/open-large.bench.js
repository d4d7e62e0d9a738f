// Opening a document of about 128 MiB (100 canvases, pictures) in the real program (the
// kmind-test build) under Xvfb, through 打开 and at start-up, each figure beside its floor
// from the same run: the raw read of the file beside the hand-over to the page, the same
// document installed again, a start with the starter document. Many topics: open.bench.js.
// Prints figures; not a timed test.
//   RUNS=3 node bench/open-large.bench.js
import { mkdtempSync, readFileSync, rmSync, writeFileSync, openSync, readSync, closeSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { noisePng } from "../tests/app/png.js";
import { appAvailable, launchApp, startDisplay } from "../tests/app/driver.js";

if (!appAvailable()) {
  console.log("needs build/kmind-test, WebKitWebDriver and Xvfb");
  process.exit(0);
}
const runs = Number(process.env.RUNS || 3);
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[values.length >> 1];
const figure = (values) => `${median(values).toFixed(0)} ms [${sorted(values)[0].toFixed(0)}–${sorted(values).at(-1).toFixed(0)}]`;
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const dir = mkdtempSync(join(process.env.BENCH_DIR || tmpdir(), "kmind-open-bench-"));


// 100 canvases of 100 topics; pictures of about 1.9 MB on the first topics of the first
// canvases, as many as fit under the 128 MiB limit.
function largeDocument() {
  const pictures = [];
  const canvases = [];
  for (let c = 0; c < 100; c += 1) {
    const nodes = { r: { id: "r", parentId: null, label: `画布 ${c}`, children: [] } };
    for (let n = 0; n < 100; n += 1) {
      const id = `n${n}`;
      nodes.r.children.push(id);
      nodes[id] = { id, parentId: "r", label: `主题 ${c}.${n}`, children: [] };
    }
    canvases.push({ id: `c${c}`, name: `画布 ${c}`, map: { version: 1, title: "大", rootId: "r", nodes } });
  }
  // Below the limit by what repairing the topics adds, so that it could be saved again.
  const limit = 124 * 1024 * 1024;
  let text = JSON.stringify({ version: 2, activeCanvasId: "c0", canvases });
  for (let p = 0; ; p += 1) {
    const src = `data:image/png;base64,${noisePng(p + 1).toString("base64")}`;
    if (text.length + src.length + 64 > limit) break;
    canvases[p % 100].map.nodes[`n${Math.floor(p / 100)}`].image = { src, width: 220, height: 217 };
    pictures.push(p);
    text = JSON.stringify({ version: 2, activeCanvasId: "c0", canvases });
  }
  return { text, pictures: pictures.length, firstCanvasPictures: pictures.filter((p) => p % 100 === 0).length };
}

const large = largeDocument();
const largePath = join(dir, "Large.kmind");
writeFileSync(largePath, large.text);

function rawRead(path) {
  const times = [];
  const size = statSync(path).size;
  const buffer = Buffer.allocUnsafe(size);
  for (let i = 0; i < runs; i += 1) {
    const t = performance.now();
    const fd = openSync(path, "r");
    for (let at = 0; at < size; ) at += readSync(fd, buffer, at, size - at, at);
    closeSync(fd);
    times.push(performance.now() - t);
  }
  return times;
}

// In the page: 打开 with the dialog answering `path`, until the opened document is drawn
// (its toast shown, then two frames, then the active canvas's pictures decoded).
const OPEN = (expect) => `
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const toast = document.getElementById("toast");
  toast.textContent = "";
  await new Promise((r) => setTimeout(r, 300));
  const t0 = performance.now();
  document.getElementById("importBtn").click();
  while (!toast.textContent) await new Promise((r) => setTimeout(r, 5));
  if (!toast.textContent.startsWith(${JSON.stringify(expect)})) throw new Error(toast.textContent);
  const installed = performance.now() - t0;
  await frames();
  const drawn = performance.now() - t0;
  await Promise.all([...document.querySelectorAll("#nodes img")].map((img) => img.decode().catch(() => {})));
  return { installed, drawn, pictures: performance.now() - t0, topics: document.querySelectorAll("#nodes .mind-node").length,
    tabs: document.querySelectorAll(".canvas-tab").length, toast: toast.textContent };`;

// The floor of a drawing: the document just opened, installed again (already parsed and
// repaired) after a starter document, timed to the same end, its text widths measured
// afresh as an open's are (the canvas forgets them when the page's fonts change).
const REDRAW = `
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  document.fonts.dispatchEvent(new Event("loadingdone"));
  const { projectPayload, installPreparedProject, prepareImportedProject } = await import("./editor/state.js");
  const { createStarterProject } = await import("./model/starter.js");
  const copy = prepareImportedProject(structuredClone(projectPayload()));
  installPreparedProject(prepareImportedProject(createStarterProject()), "");
  await frames();
  await new Promise((r) => setTimeout(r, 1500));
  const t0 = performance.now();
  installPreparedProject(copy, "again.kmind");
  await frames();
  const drawn = performance.now() - t0;
  await Promise.all([...document.querySelectorAll("#nodes img")].map((img) => img.decode().catch(() => {})));
  return { drawn, pictures: performance.now() - t0 };`;

const STARTED = (topics) =>
  `return !document.documentElement.classList.contains('app-booting') && document.querySelectorAll('#nodes .mind-node').length === ${topics}`;

const loadBefore = load();
const display = await startDisplay();
const results = {};
const push = (key, value) => (results[key] ??= []).push(value);
try {
  const answers = join(dir, "answers.txt");
  writeFileSync(answers, `${largePath}\n`.repeat(runs));
  const times = join(dir, "times.txt");
  for (let i = 0; i < runs; i += 1) {
    const app = await launchApp({ display, env: { KMIND_TEST_DIALOG_ANSWERS: answers, KMIND_OPEN_TIMES: times, XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) } });
    await app.request("POST", "/timeouts", { script: 120000 });
    const big = await app.execAsync(OPEN("已打开"));
    if (big.tabs !== 100 || big.topics !== 101) throw new Error(`the large document was not drawn whole: ${JSON.stringify(big)}`);
    push("large.installed", big.installed);
    push("large.drawn", big.drawn);
    push("large.pictures", big.pictures);
    const bigFloor = await app.execAsync(REDRAW);
    push("large.redraw", bigFloor.pictures);
    push("handOff", await app.exec("return typeof window.__korvelTake === 'function'"));
    await app.quit();
  }
  // Start-up: from the launch (the automation session included) to the document drawn,
  // beside the same for the starter document.
  for (let i = 0; i < runs; i += 1) {
    let t = performance.now();
    let app = await launchApp({ display, waitForReveal: false, env: { XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) } });
    await app.waitFor("return !document.documentElement.classList.contains('app-booting')", { timeout: 60000, interval: 10 });
    push("start.starter", performance.now() - t);
    await app.quit();
    t = performance.now();
    app = await launchApp({ display, args: [largePath], waitForReveal: false, env: { XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) } });
    await app.waitFor(STARTED(101), { timeout: 60000, interval: 10 });
    push("start.large", performance.now() - t);
    await app.quit();
  }
  const gives = readFileSync(times, "utf8").split("\n").filter((l) => l.startsWith("give ")).map((l) => l.split(" ").map(Number));
  const largeGives = gives.filter(([, , size]) => size > 64 << 20).map(([, ms]) => ms);
  const mib = (large.text.length / 1048576).toFixed(1);
  const read = rawRead(largePath);
  console.log(`load average ${loadBefore} before, ${load()} after; runs ${runs}; hand-off helper: ${results.handOff.every(Boolean) ? "yes" : "no"}`);
  console.log(`large document: ${mib} MiB, 100 canvases of 100 topics, ${large.pictures} pictures (${large.firstCanvasPictures} on the first canvas)`);
  console.log(`  raw read of the file (page cache): ${figure(read)} = ${(large.text.length / 1048576 / (median(read) / 1000)).toFixed(0)} MiB/s`);
  if (largeGives.length)
    console.log(`  window → page, the copy into a sealed memory file: ${figure(largeGives)} = ${(large.text.length / 1048576 / (median(largeGives) / 1000)).toFixed(0)} MiB/s`);
  console.log(`  打开 → installed: ${figure(results["large.installed"])}`);
  console.log(`  打开 → first canvas drawn: ${figure(results["large.drawn"])} (goal ≤ 3000 ms)`);
  console.log(`  打开 → its pictures decoded: ${figure(results["large.pictures"])}`);
  console.log(`  floor, the same document installed again to its pictures decoded: ${figure(results["large.redraw"])}`);
  console.log(`  start-up → first canvas drawn: ${figure(results["start.large"])} beside the starter document ${figure(results["start.starter"])} (both from the launch of the automation session)`);
} finally {
  await display.stop();
  rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
}
