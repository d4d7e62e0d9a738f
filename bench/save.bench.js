// Saving a document of about 128 MiB in the real program (the kmind-test build) under Xvfb,
// part by part: serialising on the page, the bridge, the native write; beside it the raw
// write + fsync of the same bytes (build/kmind_save_bench). Prints figures; not a timed test.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appAvailable, launchApp, repoRoot, startDisplay } from "../tests/app/driver.js";

if (!appAvailable()) {
  console.log("needs build/kmind-test, WebKitWebDriver and Xvfb");
  process.exit(0);
}
const runs = Number(process.env.RUNS || 3);
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const dir = mkdtempSync(join(process.env.BENCH_DIR || tmpdir(), "kmind-save-bench-"));
const answers = join(dir, "answers.txt");
const target = join(dir, "Large.kmind");
writeFileSync(answers, `${target}\n`.repeat(runs * 4));
const display = await startDisplay();
try {
  const app = await launchApp({ display, env: { KMIND_TEST_DIALOG_ANSWERS: answers, XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) } });
  await app.request("POST", "/timeouts", { script: 900000 });
  // 100 canvases of 100 topics, each topic with a picture of about 12.7 KiB: the pictures
  // make most of the document, as in the documents that reach the limit.
  const figures = await app.execAsync(`
    const { serializeProject } = await import("/model/payload.js");
    const { writtenSize } = await import("/model/written-size.js");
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
    const serialise = [], call = [];
    let bytes = 0;
    for (let i = 0; i < ${runs}; i += 1) {
      let t = performance.now();
      const size = writtenSize(project, 128 * 1024 * 1024);
      const content = serializeProject(project);
      serialise.push(performance.now() - t);
      bytes = size;
      t = performance.now();
      const answer = await desktopApp.saveProject({ content, suggestedName: "Large.kmind", saveAs: true, renameCurrent: false });
      call.push(performance.now() - t);
      if (!answer || answer.canceled) throw "the save did not happen";
    }
    const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
    return { bytes, serialise: median(serialise), call: median(call) };`);
  await app.quit();
  const written = statSync(target).size;
  const bench = join(repoRoot, "build/kmind_save_bench");
  let native = null;
  if (existsSync(bench)) native = JSON.parse(execFileSync(bench, [join(dir, "native.kmind"), String(written), String(runs)], { encoding: "utf8" }));
  const mib = (written / 1048576).toFixed(1);
  console.log(`document: ${mib} MiB written (${figures.bytes} counted on the page)`);
  console.log(`serialising on the page (size count + JSON), median of ${runs}: ${figures.serialise.toFixed(0)} ms`);
  console.log(`save_project call (bridge + native write), median of ${runs}: ${figures.call.toFixed(0)} ms`);
  if (native) {
    console.log(`native write (write_file_atomically), median of ${runs}: ${native.atomic.toFixed(0)} ms`);
    console.log(`raw write + fsync of the same bytes, median of ${runs}: ${native.raw.toFixed(0)} ms`);
    console.log(`bridge (call − native write): ${(figures.call - native.atomic).toFixed(0)} ms`);
    const whole = figures.serialise + figures.call;
    console.log(`whole save ${whole.toFixed(0)} ms = ${(whole / native.raw).toFixed(2)} × raw write (goal ≤ 2 ×)`);
  }
} finally {
  await display.stop();
  rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
}
