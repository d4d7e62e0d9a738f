// Saving a document of about 128 MiB in the real program (the kmind-test build) under Xvfb,
// part by part: serialising on the page, the bridge, the native write; beside it the raw
// write + fsync of the same bytes (build/kmind_save_bench). Prints figures; not a timed test.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appAvailable, launchApp, repoRoot, startDisplay } from "../tests/app/driver.js";

if (!appAvailable()) {
  console.log("needs build/kmind-test, WebKitWebDriver and Xvfb");
  process.exit(0);
}
const runs = Number(process.env.RUNS || 3);
// BEFORE=0 leaves out the old road (the whole text at every save), which takes long.
const before = process.env.BEFORE !== "0";
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const dir = mkdtempSync(join(process.env.BENCH_DIR || tmpdir(), "kmind-save-bench-"));
const answers = join(dir, "answers.txt");
const target = join(dir, "Large.kmind");
// The old road's saves, then per run of the new one a save whose dialog is canceled (the
// hand-over alone, nothing written) and a real one.
writeFileSync(answers, `${target}\n`.repeat(before ? runs : 0) + `cancel\n${target}\n`.repeat(runs));
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const loadBefore = load();
// The helper's copy into shared memory and the window's taking of it, one line per save.
const times = join(dir, "times.txt");
const timesOf = (kind) =>
  existsSync(times)
    ? readFileSync(times, "utf8").split("\n").filter((line) => line.startsWith(`${kind} `)).map((line) => Number(line.split(" ")[1]))
    : [];
const display = await startDisplay();
try {
  const app = await launchApp({
    display,
    env: { KMIND_TEST_DIALOG_ANSWERS: answers, XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")), KMIND_SAVE_TIMES: times },
  });
  await app.request("POST", "/timeouts", { script: 900000 });
  // 100 canvases of 100 topics, each topic with a picture of about 12.7 KiB: the pictures
  // make most of the document, as in the documents that reach the limit.
  const figures = await app.execAsync(`
    const { serializeProject } = await import("/model/payload.js");
    const { writtenSize } = await import("/model/written-size.js");
    const { createSavedForm } = await import("/model/saved-form.js");
    const picture = "data:image/png;base64," + "iVBORw0KGgo".repeat(1180);
    const canvases = [];
    for (let c = 0; c < 100; c += 1) {
      const nodes = { r: { id: "r", parentId: null, label: "画布 " + c, children: [] } };
      for (let n = 0; n < 100; n += 1) {
        const id = "n" + n;
        nodes.r.children.push(id);
        nodes[id] = { id, parentId: "r", label: "主题 " + n, children: [], image: { src: picture + n, width: 220, height: 140 } };
      }
      canvases.push({ id: "c" + c, name: "画布 " + c, map: { version: 1, title: "大", rootId: "r", nodes } });
    }
    // Read back as an opened document is: flat strings, not the ropes built above.
    const project = JSON.parse(JSON.stringify({ version: 2, activeCanvasId: "c0", canvases }));
    const median = (v) => (v.length ? [...v].sort((a, b) => a - b)[v.length >> 1] : NaN);
    const request = (content) => ({ content, suggestedName: "Large.kmind", saveAs: true, renameCurrent: false });
    const limit = 128 * 1024 * 1024;
    // Before: the whole text serialised at every save and sent as one text.
    const serialise = [], call = [];
    let bytes = 0;
    for (let i = 0; i < ${before ? runs : 0}; i += 1) {
      let t = performance.now();
      bytes = writtenSize(project, limit);
      const content = serializeProject(project);
      serialise.push(performance.now() - t);
      t = performance.now();
      const answer = await desktopApp.saveProject(request(content));
      call.push(performance.now() - t);
      if (!answer || answer.canceled) throw "the save did not happen";
    }
    // Now: canvases keep their bytes; each save follows an edit on two canvases.
    const form = createSavedForm();
    let t = performance.now();
    bytes = form.parts(project, limit).size;
    const firstForm = performance.now() - t;
    const serialiseKept = [], callKept = [], handOver = [];
    for (let i = 0; i < ${runs}; i += 1) {
      project.canvases[i % 100].map.nodes.n1.label = "改 " + i;
      project.canvases[(i + 50) % 100].name = "画布 改 " + i;
      t = performance.now();
      const saved = form.parts(project, limit);
      serialiseKept.push(performance.now() - t);
      bytes = saved.size;
      t = performance.now();
      const canceled = await desktopApp.saveProject(request(saved));
      handOver.push(performance.now() - t);
      if (!canceled || !canceled.canceled) throw "the dialog was not canceled";
      t = performance.now();
      const answer = await desktopApp.saveProject(request(saved));
      callKept.push(performance.now() - t);
      if (!answer || answer.canceled) throw "the save did not happen";
    }
    // The same edits saved over the current file (no dialog): the usual save.
    const serialiseCurrent = [], callCurrent = [];
    for (let i = 0; i < ${runs}; i += 1) {
      project.canvases[(i + 25) % 100].map.nodes.n2.label = "再改 " + i;
      project.canvases[(i + 75) % 100].name = "画布 再改 " + i;
      t = performance.now();
      const saved = form.parts(project, limit);
      serialiseCurrent.push(performance.now() - t);
      t = performance.now();
      const answer = await desktopApp.saveProject({ content: saved, suggestedName: "Large.kmind", saveAs: false, renameCurrent: false });
      callCurrent.push(performance.now() - t);
      if (!answer || answer.canceled) throw "the save did not happen";
    }
    return {
      serialiseCurrent: median(serialiseCurrent),
      callCurrent: median(callCurrent),
      bytes,
      handOff: typeof window.__korvelHandOff === "function",
      serialise: median(serialise),
      call: median(call),
      firstForm,
      serialiseKept: median(serialiseKept),
      callKept: median(callKept),
      handOver: median(handOver),
    };`);
  await app.quit();
  const written = statSync(target).size;
  const bench = join(repoRoot, "build/kmind_save_bench");
  let native = null;
  if (existsSync(bench)) native = JSON.parse(execFileSync(bench, [join(dir, "native.kmind"), String(written), String(runs)], { encoding: "utf8" }));
  const mib = (written / 1048576).toFixed(1);
  const ms = (value) => `${value.toFixed(0)} ms`;
  console.log(`document: ${mib} MiB written (${figures.bytes} counted on the page); load average ${loadBefore} before, ${load()} after`);
  console.log(`hand-off helper in the page: ${figures.handOff ? "yes" : "no (text sent as a request body)"}`);
  if (native) console.log(`raw write + fsync of the same bytes, median of ${runs}: ${ms(native.raw)}`);
  if (native) console.log(`native write (write_file_atomically), median of ${runs}: ${ms(native.atomic)}`);
  const report = (name, serialised, called) => {
    console.log(`${name}:`);
    console.log(`  serialising on the page, median of ${runs}: ${ms(serialised)}`);
    console.log(`  save_project call (bridge + native write), median of ${runs}: ${ms(called)}`);
    if (!native) return;
    console.log(`  bridge (call − native write): ${ms(called - native.atomic)}`);
    const whole = serialised + called;
    console.log(`  whole save ${ms(whole)} = ${(whole / native.raw).toFixed(2)} × raw write (goal ≤ 2 ×)`);
  };
  if (before) report("whole text at every save (before)", figures.serialise, figures.call);
  console.log(`kept form, first build of all canvases: ${ms(figures.firstForm)}`);
  report("kept form after edits on two canvases (now)", figures.serialiseKept, figures.callKept);
  console.log(`  of the call, the bytes handed over (a save whose dialog is canceled), median of ${runs}: ${ms(figures.handOver)}`);
  report("the same, saved over the current file (no dialog)", figures.serialiseCurrent, figures.callCurrent);
  const copies = timesOf("copy"), takes = timesOf("take");
  if (copies.length) console.log(`    of which the copy into shared memory (web process), median of ${copies.length}: ${ms(median(copies))}`);
  if (takes.length) console.log(`    and the window taking it (its checks), median of ${takes.length}: ${ms(median(takes))}`);
} finally {
  await display.stop();
  rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
}
