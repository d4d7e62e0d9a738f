// Export in the real program (WebKitGTK), each figure beside its floor from the same run:
// a 1,000-topic canvas to SVG and PNG, a 10,000-topic canvas to PNG, JPG, PDF, Word and
// Excel, and all canvases of a 10-canvas document to PNG, PDF and Word, through the 导出
// menu and the scripted export dialog.
//
// "export" runs from the press on the scope dialog's choice until the page is free again
// after the busy state has ended (a frame drawn and a task run), and also to the end of the
// busy state (the file written); "with menu" from the press on 导出. The floor of a picture
// export is the engine drawing the same SVGs at the same sizes alone (loading each as an
// image, drawing it and letting it go, nothing else), timed to the same end point (and to
// the last pixel drawn), plus the native encoder alone on the same pixels, all at once
// (build/kmind_encode_bench on the pictures the file holds). The ratio compares the two
// timed to the page free. Medians [ranges] over RUNS
// runs (default 3), with the load average, since the machine may be busy. Also the web
// process's peak memory during the export (VmHWM, started over before each run where the
// system lets it).
//   cmake --build build -j3 --target kmind-test kmind_encode_bench && node bench/export.bench.js
//   CASES=png-10k,pdf-10x RUNS=5 node bench/export.bench.js
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { appAvailable, launchApp, repoRoot, startDisplay, webProcessIds } from "../tests/app/driver.js";
import { workspace } from "../tests/app/workspace.js";

if (!appAvailable()) {
  console.log("WebKitGTK: skipped (needs build/kmind-test with KMIND_TEST_APP=ON, WebKitWebDriver and Xvfb)");
  process.exit(0);
}
const encodeBench = join(repoRoot, "build/kmind_encode_bench");
const RUNS = Number(process.env.RUNS || 3);

// The web processes started for this display: peak and current resident memory in MiB.
function webProcessMemory(display) {
  const found = [];
  for (const pid of webProcessIds(display)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      const kib = (key) => Number(new RegExp(`^${key}:\\s*(\\d+) kB`, "m").exec(status)?.[1] ?? 0);
      found.push({ pid, peak: kib("VmHWM") / 1024, now: kib("VmRSS") / 1024 });
    } catch {
      // gone meanwhile
    }
  }
  return found.sort((a, b) => b.peak - a.peak)[0] || { pid: "?", peak: NaN, now: NaN };
}

// Starts the peak over (VmHWM) of this display's web processes, so each export's own peak is
// seen rather than the whole run's.
function resetPeak(display) {
  for (const pid of webProcessIds(display)) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
    } catch {
      // gone meanwhile, or not ours to reset
    }
  }
}

const installProject = (canvases, topics) => `
  const { applyImportedProject } = await import("/editor/state.js");
  const map = (tag) => {
    const nodes = { root: { id: "root", parentId: null, label: tag + " 中心主题", children: [] } };
    for (let i = 1; i < ${topics}; i += 1) {
      const parentId = i <= 10 ? "root" : "n" + Math.floor((i - 1) / 10);
      nodes["n" + i] = { id: "n" + i, parentId, label: tag + " 主题 " + i + (i % 7 === 0 ? " 稍长一些的主题文字需要换行" : ""),
        note: i % 7 ? "" : "备注", children: [] };
      nodes[parentId].children.push("n" + i);
    }
    return { version: 1, title: "bench", rootId: "root", nodes };
  };
  applyImportedProject({ version: 2, activeCanvasId: "c0",
    canvases: Array.from({ length: ${canvases} }, (_, i) => ({ id: "c" + i, name: "画布 " + (i + 1), map: map("画布" + (i + 1)) })) }, "bench.kmind");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 500))));`;

// Resolves once the page has drawn a frame and run a task after it: whatever the engine
// still owes for the work before (a layout, a teardown) is paid by then.
const PAGE_FREE = `const pageFree = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));`;

// One export through the menu. Keeps each SVG the export loads and the size it is drawn at,
// for the floor.
const runExport = (type, scope) => `
  ${PAGE_FREE}
  const objectUrl = URL.createObjectURL;
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  const blobs = new Map();
  const drawn = [];
  URL.createObjectURL = (blob) => { const url = objectUrl.call(URL, blob); blobs.set(url, blob); return url; };
  CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
    if (image instanceof HTMLImageElement && blobs.has(image.src)) drawn.push({ url: image.src, width: this.canvas.width, height: this.canvas.height });
    return drawImage.call(this, image, ...rest);
  };
  try {
    const menu = performance.now();
    document.getElementById("exportBtn").click();
    document.querySelector('#exportMenu [data-export="${type}"]').click();
    const chosen = performance.now();
    document.querySelector('#exportScopeDialog button[value="${scope}"]').click();
    await new Promise((r) => setTimeout(r, 0));
    const overlay = document.getElementById("exportBusyOverlay");
    while (!overlay.hidden) await new Promise((r) => setTimeout(r, 10));
    const end = performance.now();
    await pageFree();
    const free = performance.now();
    globalThis.__benchDrawn = drawn.map((d) => ({ ...d, blob: blobs.get(d.url) }));
    return { export: end - chosen, free: free - chosen, withMenu: end - menu, toast: document.getElementById("toast").textContent, svgs: drawn.length };
  } finally {
    URL.createObjectURL = objectUrl;
    CanvasRenderingContext2D.prototype.drawImage = drawImage;
  }`;

// The engine drawing the export's SVGs alone, at the same sizes: until the last pixel can
// be read ("drawn"), and until the page is free again after it ("free", the end point the
// export is timed to as well).
const drawFloor = `
  ${PAGE_FREE}
  let total = 0;
  const first = performance.now();
  for (const { blob, width, height } of globalThis.__benchDrawn || []) {
    const start = performance.now();
    const url = URL.createObjectURL(blob);
    const image = new Image();
    await new Promise((resolve, reject) => { image.onload = resolve; image.onerror = reject; image.src = url; });
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d", { willReadFrequently: true }); // as the export's own
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    context.drawImage(image, 0, 0, width, height);
    context.getImageData(0, 0, 1, 1); // the drawing is done once a pixel can be read
    total += performance.now() - start;
    URL.revokeObjectURL(url);
    image.removeAttribute("src"); // its document let go as the export lets go of it
    canvas.width = canvas.height = 0;
  }
  globalThis.__benchDrawn = null;
  await pageFree();
  return { drawn: total, free: performance.now() - first };`;

// The pictures a written file holds: the file itself, the JPEGs of a PDF, the PNGs of a
// Word package (stored, so they lie in the file as they are).
function picturesOf(file, type) {
  const bytes = readFileSync(file);
  if (type === "png" || type === "jpg") return [bytes];
  const found = [];
  if (type === "pdf") {
    for (let at = bytes.indexOf("/DCTDecode /Length "); at >= 0; at = bytes.indexOf("/DCTDecode /Length ", at + 1)) {
      const length = Number(/\/Length (\d+)/.exec(bytes.subarray(at, at + 40).toString("latin1"))[1]);
      const start = bytes.indexOf("stream\n", at) + 7;
      found.push(bytes.subarray(start, start + length));
    }
  } else if (type === "word") {
    const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    for (let at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
      const end = bytes.indexOf("IEND", at) + 8;
      found.push(bytes.subarray(at, end));
      at = end;
    }
  }
  return found;
}

function encodeFloor(space, file, type) {
  if (!existsSync(encodeBench)) return NaN;
  let total = 0;
  for (const [i, picture] of picturesOf(file, type).entries()) {
    const path = join(space.dir, `floor-${i}`);
    writeFileSync(path, picture);
    total += JSON.parse(execFileSync(encodeBench, [path], { encoding: "utf8" })).ms;
  }
  return total;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `[${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}]`;
const figure = (values) => `${median(values).toFixed(0)} ms ${range(values)}`;

const ALL_CASES = [
  ["svg-1k", "1,000-topic canvas → SVG", 1, 1000, "svg", "current", "svg"],
  ["png-1k", "1,000-topic canvas → PNG", 1, 1000, "png", "current", "png"],
  ["png-10k", "10,000-topic canvas → PNG", 1, 10000, "png", "current", "png"],
  ["jpg-10k", "10,000-topic canvas → JPG", 1, 10000, "jpg", "current", "jpg"],
  ["pdf-10k", "10,000-topic canvas → PDF", 1, 10000, "pdf", "current", "pdf"],
  ["word-10k", "10,000-topic canvas → DOCX", 1, 10000, "word", "current", "docx"],
  ["excel-10k", "10,000-topic canvas → XLSX", 1, 10000, "excel", "current", "xlsx"],
  ["png-10x", "10 canvases × 1,000 topics → PNG", 10, 1000, "png", "all", "png"],
  ["pdf-10x", "10 canvases × 1,000 topics → PDF", 10, 1000, "pdf", "all", "pdf"],
  ["word-10x", "10 canvases × 1,000 topics → DOCX", 10, 1000, "word", "all", "docx"],
];
const wanted = process.env.CASES ? process.env.CASES.split(",") : null;
const cases = ALL_CASES.filter(([key]) => !wanted || wanted.includes(key));

const display = await startDisplay();
const space = workspace("kmind-export-bench-");
try {
  // Written files are "opened" into a log, as the user's would be opened in their program.
  const app = await launchApp({ display, env: { ...space.env, KMIND_TEST_OPEN_LOG: join(space.dir, "opened.log") } });
  try {
    // No single call waits long: an export ends well within this.
    await app.request("POST", "/timeouts", { script: 240000 });
    console.log(`WebKitGTK (real app), export through the menu, ${RUNS} runs each; medians [ranges]`);
    console.log(`  start: ${webProcessMemory(display.display).now.toFixed(0)} MiB resident`);
    // The start-up centring listens for the first input for 3 s after the reveal and then
    // lets its wheel listener go; let go while an export's picture is loaded, that would
    // lay out every topic again (ui/engine.js). A user's press on 导出 ends it before.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    let installed = "";
    for (const [, label, canvases, topics, type, scope, extension] of cases) {
      const key = `${canvases}×${topics}`;
      if (installed !== key) {
        await app.execAsync(installProject(canvases, topics));
        installed = key;
      }
      const exports = [], frees = [], menus = [], floors = [], freeFloors = [], draws = [], encodes = [], loads = [], peaks = [];
      let size = 0, toast = "";
      for (let run = 0; run < RUNS; run += 1) {
        const target = join(space.dir, `${run}-${type}-${scope}.${extension}`);
        space.answer(target);
        loads.push(loadavg()[0]);
        resetPeak(display.display);
        const r = await app.execAsync(runExport(type, scope));
        peaks.push(webProcessMemory(display.display).peak);
        const draw = await app.execAsync(drawFloor);
        const encode = ["svg", "excel"].includes(type) ? 0 : encodeFloor(space, target, type);
        exports.push(r.export);
        frees.push(r.free);
        menus.push(r.withMenu);
        draws.push(draw.drawn);
        encodes.push(encode);
        floors.push(draw.drawn + encode);
        freeFloors.push(draw.free + encode);
        size = statSync(target).size / (1024 * 1024);
        toast = r.toast;
      }
      const ratio = median(frees) / median(freeFloors);
      const drawnRatio = median(exports) / median(floors);
      console.log(
        `  ${label.padEnd(36)} export ${figure(frees)} to the page free (${figure(exports)} to the busy state's end), with menu ${figure(menus)}; ` +
          (["svg", "excel"].includes(type)
            ? "no raster"
            : `floor ${figure(freeFloors)} to the page free (${figure(floors)} to the last pixel drawn; drawing ${median(draws).toFixed(0)}, encoding ${median(encodes).toFixed(0)}) → ${ratio.toFixed(2)}× the floor (${drawnRatio.toFixed(2)}× to the busy end over the drawn floor)`) +
          `; ${size.toFixed(2)} MiB; web process peak ${median(peaks).toFixed(0)} MiB ${range(peaks)}; load ${median(loads).toFixed(1)} — "${toast}"`,
      );
    }
  } finally {
    await app.quit();
  }
} finally {
  await display.stop();
  space.remove();
}
process.exit(0);
