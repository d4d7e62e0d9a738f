// Opening large documents in the real program (WebKitGTK), timed to the first canvas drawn:
// a 10,000-topic .kmind and a 4,879-topic XMind workbook, both generated here (a document of
// about 128 MiB: open-large.bench.js).
//   cmake --build build -j3 --target kmind-test && node bench/open.bench.js [--runs=N] [--phases] [--startup]
// Each figure is printed beside its floor from the same run, taken moments apart: the first
// drawing of the same map in the same page (the already-parsed project installed and drawn).
// - 打开: the button, the scripted dialog, the native read, the page's reading, checking,
//   repair and drawing, to two frames after the opened document's toast.
// - --phases: the page's own steps on the same text or bytes, one by one.
// - --startup: the program started with the document, to the revealed page, beside a start
//   without one (the difference is the document's share).
import { mkdtempSync, rmSync, writeFileSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appAvailable, startDisplay, launchApp } from "../tests/app/driver.js";
import { workspace } from "../tests/app/workspace.js";
import { buildZip } from "../tests/node/support/zip-builder.js";
import { fanOutMap } from "./fan-out-map.js";

if (!appAvailable()) {
  console.log("needs build/kmind-test, WebKitWebDriver and Xvfb");
  process.exit(0);
}
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=5").slice(7));
const phases = process.argv.includes("--phases");
const startup = process.argv.includes("--startup") || process.argv.includes("--startup-only");
const openRuns = process.argv.includes("--startup-only") ? 0 : runs;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const range = (values) => `[${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}]`;
const figure = (values) => `${median(values).toFixed(0)} ms ${range(values)}`;
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// The canvas benchmark's maps, with a note on every seventh topic.
function kmindProject(count) {
  const map = fanOutMap(count, { title: "大导图", base: { textColor: "#111820" }, topic: (n) => (n % 7 === 0 ? { note: `第 ${n} 个主题的备注` } : {}) });
  return { version: 2, activeCanvasId: "canvas-1", canvases: [{ id: "canvas-1", name: "画布 1", map }] };
}

// content.json of one sheet, the same shape of tree.
function xmindWorkbook(count) {
  let made = 1;
  const root = { id: "root", class: "topic", title: "中心主题", children: { attached: [] } };
  const queue = [root];
  while (made < count) {
    const parent = queue.shift();
    for (let i = 1; i <= 10 && made < count; i += 1, made += 1) {
      const topic = { id: `topic-${made}`, class: "topic", title: `${parent.title === "中心主题" ? "分支" : parent.title}.${i}` };
      if (made % 7 === 0) topic.notes = { plain: { content: `第 ${made} 个主题的备注` } };
      topic.children = { attached: [] };
      parent.children.attached.push(topic);
      queue.push(topic);
    }
  }
  const sheets = [{ id: "sheet-1", class: "sheet", title: "画布 1", rootTopic: root }];
  return buildZip([
    { name: "content.json", data: JSON.stringify(sheets) },
    { name: "metadata.json", data: "{}" },
    { name: "manifest.json", data: '{"file-entries":{"content.json":{},"metadata.json":{}}}' },
  ]);
}

// In the page: the text widths the canvas keeps forgotten (as when the page's fonts change),
// so that every timed step measures its labels afresh, as a first open does; the starter
// document installed; then a rest long enough for the engine to collect what the last run
// left, so that no step pays for its predecessor's garbage.
const RESET = `
  document.fonts.dispatchEvent(new Event("loadingdone"));
  const { applyImportedProject } = await import("./editor/state.js");
  const { createStarterProject } = await import("./model/starter.js");
  applyImportedProject(createStarterProject(), "");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await new Promise((r) => setTimeout(r, 1500));
  return true;`;

// 打开 through the scripted dialog, to two frames after the toast that ends the open.
const OPEN = (toast) => `
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const element = document.getElementById("toast");
  element.textContent = "";
  const shown = new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (element.textContent === ${JSON.stringify(toast)}) {
        watch.disconnect();
        resolve(performance.now());
      }
    });
    watch.observe(element, { childList: true, characterData: true, subtree: true });
  });
  // When the native answers come: the read document, then the save target's step.
  const marks = {};
  const app = window.desktopApp;
  const wrapped = {};
  for (const name of ["openProject", "activateProjectPath", "newProject"]) {
    const original = (wrapped[name] = app[name]);
    app[name] = (...args) => {
      marks[name + " asked"] = performance.now() - t0;
      return original.apply(app, args).finally(() => { marks[name + " answered"] = performance.now() - t0; });
    };
  }
  const t0 = performance.now();
  document.getElementById("importBtn").click();
  const toastAt = await shown;
  Object.assign(app, wrapped);
  await frames();
  const { state } = await import("./editor/state.js");
  return { total: performance.now() - t0, toast: toastAt - t0, topics: document.querySelectorAll("#nodes .mind-node").length,
    count: Object.keys(state.data.nodes).length, marks };`;

// The floor: the project now shown, as plain data, repaired untimed and then installed and
// drawn (first resetting to the starter document, so that nothing drawn is kept).
const FLOOR_PREPARE = `
  const { projectPayload, prepareImportedProject } = await import("./editor/state.js");
  window.__openBenchProject = JSON.stringify(projectPayload());
  return window.__openBenchProject.length;`;
const FLOOR = (name) => `
  const { installPreparedProject, prepareImportedProject } = await import("./editor/state.js");
  const project = prepareImportedProject(JSON.parse(window.__openBenchProject));
  await new Promise((r) => setTimeout(r, 300));
  const t0 = performance.now();
  installPreparedProject(project, ${JSON.stringify(name)});
  const drawn = performance.now();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return { total: performance.now() - t0, pass: drawn - t0, topics: document.querySelectorAll("#nodes .mind-node").length };`;

// The page's own steps, one by one, on the same text or archive bytes.
const PHASES = `
  const [{ parseRecoverableProjectJson }, { isValidProject, isValidMap }, { prepareImportedProject }, { writtenSize }, xmind] = await Promise.all([
    import("./documents/recover-json.js"), import("./model/validate.js"), import("./editor/state.js"),
    import("./model/written-size.js"), import("./xmind/convert.js")]);
  const { readZipTextEntry } = await import("./xmind/zip-reader.js");
  const lap = (() => { let t = performance.now(); return () => { const n = performance.now(); const d = n - t; t = n; return d; }; })();
  const out = [];
  const text = window.__openBenchText;
  lap();
  const { value } = parseRecoverableProjectJson(text); out.push(["kmind: parse", lap()]);
  isValidProject(value) || isValidMap(value); out.push(["kmind: check", lap()]);
  const project = prepareImportedProject(value); out.push(["kmind: repair", lap()]);
  writtenSize(project, 128 * 1024 * 1024 * 4); out.push(["kmind: written size", lap()]);
  const bytes = Uint8Array.from(atob(window.__openBenchXMind), (c) => c.charCodeAt(0));
  lap();
  const json = await readZipTextEntry(bytes, ["content.json"]); out.push(["xmind: inflate", lap()]);
  const converted = xmind.parseXMindJson(json); out.push(["xmind: convert", lap()]);
  await xmind.attachXMindImages(converted, bytes); out.push(["xmind: pictures", lap()]);
  isValidProject(converted); out.push(["xmind: check", lap()]);
  const imported = prepareImportedProject(converted); out.push(["xmind: repair", lap()]);
  writtenSize(imported, 128 * 1024 * 1024 * 4); out.push(["xmind: written size", lap()]);
  return out;`;

const dir = mkdtempSync(join(tmpdir(), "kmind-open-bench-"));
const space = workspace("kmind-open-bench-");
const kmindText = JSON.stringify(kmindProject(10000), null, 2);
const kmindPath = join(space.dir, "大导图.kmind");
writeFileSync(kmindPath, kmindText);
const workbook = xmindWorkbook(4879);
const xmindPath = join(space.dir, "工作簿.xmind");
writeFileSync(xmindPath, workbook);
console.log(`documents: .kmind ${(kmindText.length / 1e6).toFixed(2)} MB (10,000 topics), .xmind ${(workbook.length / 1e3).toFixed(0)} KB (4,879 topics); load ${load()}`);

const display = await startDisplay();
try {
  const app = await launchApp({ display, env: space.env });
  try {
    await app.request("POST", "/timeouts", { script: 120000 });
    const documents = [
      { label: ".kmind 10,000 topics", path: kmindPath, name: "大导图.kmind", toast: "已打开 大导图.kmind" },
      { label: ".xmind 4,879 topics", path: xmindPath, name: "工作簿.xmind", toast: "已导入 工作簿.xmind，可继续编辑" },
    ];
    const figures = documents.map(() => ({ open: [], toast: [], floor: [], pass: [], ratio: [], marks: [] }));
    for (let r = 0; r < openRuns; r += 1) {
      for (const [i, doc] of documents.entries()) {
        const f = figures[i];
        await app.execAsync(RESET);
        space.answer(doc.path);
        const opened = await app.execAsync(OPEN(doc.toast));
        if (r === 0) console.log(`  ${doc.label}: ${opened.count} topics opened, ${opened.topics} drawn`);
        f.marks.push(opened.marks);
        await app.execAsync(FLOOR_PREPARE);
        await app.execAsync(RESET);
        const floor = await app.execAsync(FLOOR(doc.name));
        f.open.push(opened.total);
        f.toast.push(opened.toast);
        f.floor.push(floor.total);
        f.pass.push(floor.pass);
        f.ratio.push(opened.total / floor.total);
      }
    }
    if (openRuns) console.log(`打开, ${runs} runs, load ${load()}`);
    for (const [i, doc] of openRuns ? documents.entries() : []) {
      const f = figures[i];
      console.log(`  ${doc.label}: opened and drawn ${figure(f.open)} (toast at ${figure(f.toast)})`);
      console.log(`    floor, first drawing of the same map ${figure(f.floor)} (its pass ${figure(f.pass)})`);
      if (phases) {
        const names = Object.keys(f.marks[0]).sort((a, b) => f.marks[0][a] - f.marks[0][b]);
        console.log(`    from the click: ${names.map((n) => `${n} ${median(f.marks.map((m) => m[n])).toFixed(0)}`).join(", ")}`);
      }
      console.log(`    ratio ${median(f.ratio).toFixed(2)} [${Math.min(...f.ratio).toFixed(2)}–${Math.max(...f.ratio).toFixed(2)}] x floor`);
    }
    if (phases) {
      await app.exec(`window.__openBenchText = arguments[0]; window.__openBenchXMind = arguments[1]; return true;`, kmindText, Buffer.from(workbook).toString("base64"));
      const all = [];
      for (let r = 0; r < runs; r += 1) {
        await app.execAsync(RESET);
        all.push(await app.execAsync(PHASES));
      }
      console.log(`page steps, ${runs} runs, load ${load()}`);
      all[0].forEach(([key], k) => console.log(`  ${key.padEnd(22)} ${figure(all.map((p) => p[k][1]))}`));
    }
  } finally {
    await app.quit();
  }

  if (startup) {
    const revealed = async (args) => {
      const begin = performance.now();
      const app = await launchApp({ display, args, env: { XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) }, waitForReveal: false });
      await app.waitFor("return !document.documentElement.classList.contains('app-booting')", { timeout: 60000, interval: 10 });
      const took = performance.now() - begin;
      await app.quit();
      return took;
    };
    const rows = [["starter document", [], []], [".kmind 10,000 topics", [kmindPath], []], [".xmind 4,879 topics", [xmindPath], []]];
    for (let r = 0; r < runs; r += 1) for (const row of rows) row[2].push(await revealed(row[1]));
    console.log(`start-up to the revealed page, ${runs} runs, load ${load()}`);
    for (const [label, , values] of rows) console.log(`  ${label.padEnd(22)} ${figure(values)}`);
    const base = rows[0][2];
    for (const [label, , values] of rows.slice(1)) {
      console.log(`  ${label}: the document's share ${figure(values.map((v, i) => v - base[i]))}`);
    }
  }
} finally {
  await display.stop();
  space.remove();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(0);
