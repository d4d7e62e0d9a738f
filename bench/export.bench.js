// Export in the real program (WebKitGTK): a 1,000-topic canvas to SVG and to PNG, and all
// canvases of a 10-canvas document to PNG, through the 导出 menu and the scripted export
// dialog. Reports the time to build the file (menu choice to save_export), the whole run
// (to the end of the busy state), for pictures when the first SVG was ready and how long
// the encoder took, the file size, and the web process's peak memory. "busy state from" is
// when the page next ran a task after the choice (the overlay is shown before any work).
//   cmake --build build -j3 --target kmind-test && node bench/export.bench.js
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { workspace } from "../tests/app/workspace.js";

if (!appAvailable()) {
  console.log("WebKitGTK: skipped (needs build/kmind-test with KMIND_TEST_APP=ON, WebKitWebDriver and Xvfb)");
  process.exit(0);
}

// The web processes started for this display: peak and current resident memory in MiB.
function webProcessMemory(display) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      if (!/^Name:\s*WebKitWebProces/m.test(status)) continue;
      const environ = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (!environ.includes(`DISPLAY=${display}`)) continue;
      const kib = (key) => Number(new RegExp(`^${key}:\\s*(\\d+) kB`, "m").exec(status)?.[1] ?? 0);
      found.push({ pid, peak: kib("VmHWM") / 1024, now: kib("VmRSS") / 1024 });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found.sort((a, b) => b.peak - a.peak)[0] || { pid: "?", peak: NaN, now: NaN };
}

const installProject = (canvases, topics) => `
  const { applyImportedProject } = await import("/editor/state.js");
  const map = (tag) => {
    const nodes = { root: { id: "root", parentId: null, label: tag + " 中心主题", children: [] } };
    for (let i = 1; i < ${topics}; i += 1) {
      const parentId = i <= 10 ? "root" : "n" + Math.floor((i - 1) / 10);
      nodes["n" + i] = { id: "n" + i, parentId, label: tag + " 主题 " + i + (i % 7 === 0 ? " 稍长一些的主题文字需要换行" : ""), children: [] };
      nodes[parentId].children.push("n" + i);
    }
    return { version: 1, title: "bench", rootId: "root", nodes };
  };
  applyImportedProject({ version: 2, activeCanvasId: "c0",
    canvases: Array.from({ length: ${canvases} }, (_, i) => ({ id: "c" + i, name: "画布 " + (i + 1), map: map("画布" + (i + 1)) })) }, "bench.kmind");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 500))));`;

// Times one export chosen through the menu; save_export is wrapped to see when the file is built.
const runExport = (type, scope) => `
  const bridge = globalThis.desktopApp;
  const save = bridge.saveExport;
  const objectUrl = URL.createObjectURL;
  const toBlob = HTMLCanvasElement.prototype.toBlob;
  let built = 0;
  let firstPicture = 0;
  let encoding = 0;
  bridge.saveExport = (args) => { built = performance.now(); return save.call(bridge, args); };
  URL.createObjectURL = (blob) => { firstPicture ||= performance.now(); return objectUrl.call(URL, blob); };
  HTMLCanvasElement.prototype.toBlob = function (...args) { encoding = performance.now(); return toBlob.apply(this, args); };
  try {
    const t = performance.now();
    document.getElementById("exportBtn").click();
    document.querySelector('#exportMenu [data-export="${type}"]').click();
    document.querySelector('#exportScopeDialog button[value="${scope}"]').click();
    await new Promise((r) => setTimeout(r, 0));
    const overlay = document.getElementById("exportBusyOverlay");
    const shownAfter = overlay.hidden ? -1 : performance.now() - t;
    while (!overlay.hidden) await new Promise((r) => setTimeout(r, 20));
    return { build: built ? built - t : NaN, total: performance.now() - t, shownAfter, toast: document.getElementById("toast").textContent,
      svg: firstPicture ? firstPicture - t : NaN, encode: encoding ? built - encoding : NaN };
  } finally {
    bridge.saveExport = save;
    URL.createObjectURL = objectUrl;
    HTMLCanvasElement.prototype.toBlob = toBlob;
  }`;

const display = await startDisplay();
const space = workspace("kmind-export-bench-");
const cases = [
  ["1,000-topic canvas → SVG", 1, 1000, "svg", "current", "a.svg"],
  ["1,000-topic canvas → PNG", 1, 1000, "png", "current", "a.png"],
  ["10 canvases × 1,000 topics → PNG", 10, 1000, "png", "all", "all.png"],
];
try {
  const app = await launchApp({ display, env: space.env });
  try {
    await app.request("POST", "/timeouts", { script: 900000 });
    console.log("WebKitGTK (real app), export through the menu; memory of the web process");
    console.log(`  start: ${webProcessMemory(display.display).now.toFixed(0)} MiB resident`);
    let installed = "";
    for (const [label, canvases, topics, type, scope, name] of cases) {
      const key = `${canvases}×${topics}`;
      if (installed !== key) {
        await app.execAsync(installProject(canvases, topics));
        installed = key;
      }
      for (let run = 0; run < 2; run += 1) {
        const target = join(space.dir, `${run}-${name}`);
        space.answer(target);
        const r = await app.execAsync(runExport(type, scope));
        const mem = webProcessMemory(display.display);
        const size = statSync(target).size / (1024 * 1024);
        console.log(
          `  ${label} (run ${run + 1}): file built ${r.build.toFixed(0)} ms` +
            (type === "svg" ? "" : ` (first SVG ready ${r.svg.toFixed(0)} ms, encoding ${r.encode.toFixed(0)} ms)`) +
            `, whole run ${r.total.toFixed(0)} ms, ` +
            `busy state from ${r.shownAfter.toFixed(0)} ms, ${size.toFixed(2)} MiB; web process peak ${mem.peak.toFixed(0)} MiB, now ${mem.now.toFixed(0)} MiB` +
            ` — toast "${r.toast}"`,
        );
      }
    }
  } finally {
    await app.quit();
  }
} finally {
  await display.stop();
  space.remove();
}
process.exit(0);
