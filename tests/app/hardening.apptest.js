// Hostile inputs in the real program: the open order, navigation, titles, names, lock files.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, chownSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { appAvailable, appBinary, launchApp, programPid, spawnApp, startDisplay } from "./driver.js";
import { drag, dragAvailable, startDragSource } from "./drag.js";
import { editTitle, saveKeys } from "./page-actions.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function workspace() {
  const dir = mkdtempSync(join(tmpdir(), "kmind-hard-"));
  const answers = join(dir, "answers.txt");
  const run = mkdtempSync(join(dir, "run-"));
  writeFileSync(answers, "");
  return {
    dir,
    run,
    env: { KMIND_TEST_DIALOG_ANSWERS: answers, KMIND_TEST_DIALOG_LOG: join(dir, "dialogs.log"), XDG_RUNTIME_DIR: run },
    answer: (...lines) => writeFileSync(answers, lines.map((line) => `${line}\n`).join(""), { flag: "a" }),
    remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 5 }),
  };
}

const project = (title, extra = "") =>
  `{"version":2,"activeCanvasId":"c","canvases":[{"id":"c","name":"画布 1","map":{"version":1,"title":${JSON.stringify(title)},"rootId":"r","nodes":{"r":{"id":"r","parentId":null,"label":${JSON.stringify(title)},"children":[]${extra}}}}}]}`;

async function launch(options) {
  const app = await launchApp({ display, ...options });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  return app;
}

const toast = (app) => app.exec("return document.getElementById('toast').textContent");
const toastIs = (app, text) => app.waitFor(`return document.getElementById("toast").textContent === ${JSON.stringify(text)}`);
const ENTER = "\uE007";

// An edit that leaves the file name alone.
async function addTopic(app) {
  await app.click("#addChildBtn");
  await app.waitFor("return document.getElementById('saveStatus').textContent === '有未保存修改'");
  // The new topic's text editor opens; Enter closes it.
  await app.waitFor("return document.activeElement && document.activeElement.classList.contains('inline-editor')");
  await app.keys(ENTER);
  await app.waitFor("return !document.activeElement || !document.activeElement.classList.contains('inline-editor')");
}

test("a document whose written form passes 128 MiB opens with that said, and a refused open keeps the save target", {
  skip: skip || (!dragAvailable() && "needs build/kmind_drag_source"),
}, async () => {
  const space = workspace();
  const current = join(space.dir, "A.kmind");
  const deep = join(space.dir, "B.kmind");
  writeFileSync(current, project("A"));
  writeFileSync(deep, project("B", `,"extra":${'{"deeper":'.repeat(50000)}{}${"}".repeat(50000)}`));
  const broken = join(space.dir, "C.kmind");
  writeFileSync(broken, "[1, 2]");
  const app = await launch({ env: space.env, args: [current] });
  const source = await startDragSource(display, display.width - 200, display.height - 160, [broken]);
  try {
    await toastIs(app, "已打开 A.kmind");
    // A refused drop leaves A as the target: the next save writes A.
    await addTopic(app);
    await drag(display, source.centre, [[display.width / 2, display.height / 2]]);
    await app.waitFor("return document.getElementById('exitSaveDialog').open");
    await app.click("#exitSaveDialog button[value=discard]");
    await toastIs(app, "导图文件结构无效或内容不完整");
    await saveKeys(app);
    await toastIs(app, "已保存 A.kmind");
    assert.equal(readFileSync(broken, "utf8"), "[1, 2]");
    assert.equal(JSON.parse(readFileSync(current, "utf8")).canvases[0].map.nodes.r.children.length, 1);

    // The deep document: said at once, and B itself is the target.
    space.answer(deep);
    await app.click("#importBtn");
    await app.waitFor(`return document.getElementById("toast").textContent.includes("当前无法保存")`, { timeout: 20000 });
    assert.equal(await toast(app), "这个导图保存后远超过 128 MB，当前无法保存。请删除部分主题或画布后再保存");
    const before = readFileSync(deep, "utf8");
    await saveKeys(app);
    await app.waitFor(`return document.getElementById("saveStatus").textContent === "保存失败"`);
    assert.equal(readFileSync(deep, "utf8"), before, "B is never written half");
    assert.equal(JSON.parse(readFileSync(current, "utf8")).canvases[0].map.title, "A", "A is not written with B's topics");
  } finally {
    source.stop();
    await app.quit();
    space.remove();
  }
});

test("navigation: no reload, no second page, and unknown app paths answer 404 under the content policy", { skip }, async () => {
  const space = workspace();
  const app = await launch({ env: space.env });
  try {
    await app.exec("window.__marker = 'first page'; return true;");
    for (const target of ["location.reload()", "location.href = 'kmind://app/index.html'", "location.href = 'kmind://app/nope.html'", "location.href = 'https://example.com/'"]) {
      await app.exec(`setTimeout(() => { ${target}; }, 0); return true;`);
      await sleep(600);
      assert.equal(await app.exec("return window.__marker || null"), "first page", target);
      assert.equal(await app.exec("return location.href"), "kmind://app/index.html", target);
    }
    const answer = await app.execAsync(`const r = await fetch("kmind://app/no/such/file.js");
      return { status: r.status, policy: r.headers.get("Content-Security-Policy") };`);
    assert.equal(answer.status, 404);
    assert.ok(answer.policy && answer.policy.includes("default-src"), JSON.stringify(answer));
    // A title far past what X takes does not end the program.
    await app.exec(`desktopApp.setTitle("题".repeat(7 * 1024 * 1024)); return true;`);
    await sleep(800);
    assert.ok(app.running(), "the program survives a 20 MB title");
    assert.equal(await app.exec("return 1 + 1"), 2);
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a long title saves under a name cut to the limit; the lock and marker files go on a normal exit", { skip }, async () => {
  const space = workspace();
  const doc = join(space.dir, "Plan.kmind");
  writeFileSync(doc, project("Plan"));
  const app = await launch({ env: space.env, args: [doc] });
  try {
    await toastIs(app, "已打开 Plan.kmind");
    await editTitle(app, "长".repeat(90));
    await saveKeys(app);
    await app.waitFor(`return document.getElementById("toast").textContent.startsWith("已保存")`, { timeout: 15000 });
    const names = readdirSync(space.dir).filter((name) => name.endsWith(".kmind"));
    assert.equal(names.length, 1);
    assert.equal(names[0], `${"长".repeat(83)}.kmind`);
    assert.equal(await toast(app), `已保存 ${names[0]}`);
    assert.ok(readdirSync(join(space.run, "kmind")).length >= 2, "lock and marker while the document is open");
    await app.click("#closeWindowBtn", { mayEnd: true });
    assert.equal(await app.waitForExit(), 0);
    assert.deepEqual(readdirSync(join(space.run, "kmind")), []);
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a file whose name is not UTF-8 is dropped, opened and saved back to the same file", {
  skip: skip || (!dragAvailable() && "needs build/kmind_drag_source"),
}, async () => {
  const space = workspace();
  // "Plän" in Latin-1 and "的" in GBK.
  const raw = Buffer.concat([Buffer.from(`${space.dir}/Pl`), Buffer.from([0xe4]), Buffer.from("n-"), Buffer.from([0xb5, 0xc4]), Buffer.from(".kmind")]);
  writeFileSync(raw, project("Plan"));
  const app = await launch({ env: space.env });
  const source = await startDragSource(display, display.width - 200, display.height - 160, [raw]);
  try {
    await drag(display, source.centre, [[display.width / 2, display.height / 2]]);
    await toastIs(app, "已打开 mind-map.kmind");
    await addTopic(app);
    await saveKeys(app);
    await app.waitFor(`return document.getElementById("toast").textContent !== "已打开 mind-map.kmind"`);
    assert.equal(await toast(app), "已保存 mind-map.kmind");
    const files = readdirSync(space.dir, { encoding: "buffer" }).filter((name) => name.toString("latin1").endsWith(".kmind"));
    assert.equal(files.length, 1, "no second file beside it");
    assert.equal(JSON.parse(readFileSync(raw, "utf8")).canvases[0].map.nodes.r.children.length, 1);
  } finally {
    source.stop();
    await app.quit();
    space.remove();
  }
});

test("a name holding 0xFF and a valid name holding U+FFFD in its place stay two files, opened or dropped", {
  skip: skip || (!dragAvailable() && "needs build/kmind_drag_source"),
}, async () => {
  const space = workspace();
  // Shown alike: the byte 0xFF is shown as U+FFFD, which the other name really holds.
  const raw = Buffer.concat([Buffer.from(`${space.dir}/Plan`), Buffer.from([0xff]), Buffer.from(".kmind")]);
  const valid = join(space.dir, "Plan\uFFFD.kmind");
  writeFileSync(raw, project("FF"));
  writeFileSync(valid, project("FFFD"));
  const children = (path) => JSON.parse(readFileSync(path, "utf8")).canvases[0].map.nodes.r.children.length;
  const rootIs = (text) => app.waitFor(`return document.querySelector("#nodes .mind-node .node-text")?.textContent === ${JSON.stringify(text)}`);
  const until = async (check, what) => {
    for (let i = 0; i < 100 && !check(); i += 1) await sleep(100);
    assert.ok(check(), what);
  };
  const app = await launch({ env: space.env });
  try {
    // Each file by the dialog, then each by a drop; every save writes the file opened.
    const steps = [
      { path: raw, drop: false, root: "FF", name: "mind-map.kmind" },
      { path: valid, drop: false, root: "FFFD", name: "Plan\uFFFD.kmind" },
      { path: raw, drop: true, root: "FF", name: "mind-map.kmind" },
      { path: valid, drop: true, root: "FFFD", name: "Plan\uFFFD.kmind" },
    ];
    const saves = new Map([[raw, 0], [valid, 0]]);
    for (const step of steps) {
      if (step.drop) {
        const source = await startDragSource(display, display.width - 200, display.height - 160, [step.path]);
        try {
          await drag(display, source.centre, [[display.width / 2, display.height / 2]]);
          await toastIs(app, `已打开 ${step.name}`);
        } finally {
          source.stop();
        }
      } else {
        writeFileSync(space.dir + "/answers.txt", Buffer.concat([Buffer.from(step.path), Buffer.from("\n")]), { flag: "a" });
        await app.click("#importBtn");
        await toastIs(app, `已打开 ${step.name}`);
      }
      await rootIs(step.root);
      await addTopic(app);
      await saveKeys(app);
      await toastIs(app, `已保存 ${step.name}`);
      saves.set(step.path, saves.get(step.path) + 1);
      await until(() => children(raw) === saves.get(raw) && children(valid) === saves.get(valid),
        `after ${step.drop ? "dropping" : "opening"} ${step.name}: ${children(raw)} and ${children(valid)} topics`);
      // Activated as itself: the save target is this file and no other.
      assert.equal(JSON.parse(readFileSync(step.path, "utf8")).canvases[0].map.nodes.r.label, step.root);
    }
    const files = readdirSync(space.dir, { encoding: "buffer" }).filter((name) => name.toString("latin1").endsWith(".kmind"));
    assert.equal(files.length, 2, "no third file beside them");
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a lock folder that another user's name took, or a file took, is not used; a start-up that cannot lock says why", { skip }, async () => {
  const space = workspace();
  const doc = join(space.dir, "Plan.kmind");
  writeFileSync(doc, project("Plan"));
  // No runtime folder; the shared temporary folder holds a file where the lock folder goes.
  const temporary = mkdtempSync(join(space.dir, "tmp-"));
  const cache = join(space.dir, "cache");
  writeFileSync(join(temporary, `kmind-${process.getuid()}`), "not a folder");
  // The cache folder is ours to remove: the graphics stack keeps its own cache elsewhere.
  const env = { ...space.env, XDG_RUNTIME_DIR: "", TMPDIR: temporary, XDG_CACHE_HOME: cache, MESA_SHADER_CACHE_DISABLE: "true" };
  const app = await launch({ env, args: [doc] });
  try {
    await toastIs(app, "已打开 Plan.kmind");
    assert.ok(existsSync(join(cache, "kmind-locks")), "the private folder in the cache folder serves");
    assert.ok(readdirSync(join(cache, "kmind-locks")).some((name) => name.endsWith(".window")));
  } finally {
    await app.quit();
  }
  // Nowhere to lock: the start says so and does not end silently with 0.
  const nowhere = { XDG_RUNTIME_DIR: "", TMPDIR: temporary, XDG_CACHE_HOME: join(temporary, `kmind-${process.getuid()}`, "x"), HOME: "/nonexistent" };
  const started = spawnApp({ display, args: [doc], env: { ...space.env, ...nowhere, MESA_SHADER_CACHE_DISABLE: "true" } });
  const { code } = await started.exited;
  assert.notEqual(code, 0);
  // A helper process of the engine may still be leaving; what it leaves is only test litter.
  try {
    space.remove();
  } catch {}
});

test("bytes handed to calls that never take them keep no descriptors in the window", { skip }, async () => {
  const space = workspace();
  const app = await launch({ env: space.env });
  try {
    const pid = programPid(app);
    assert.ok(pid, "the program's process");
    const descriptors = () => readdirSync(`/proc/${pid}/fd`).length;
    const before = descriptors();
    // Each call hands one byte over in a sealed memory file and is refused before it comes
    // to it: a command that does not exist, and one refused at an earlier key.
    const refused = await app.execAsync(`
      let refused = 0;
      for (let i = 0; i < 1500; i += 1) {
        for (const [name, args] of [["no_such_command", { bytes: [new Uint8Array([i & 255])] }],
                                    ["save_export", { suggestedName: 7, bytes: [new Uint8Array([1])] }]]) {
          await window.__korvelShell.invoke(name, args).then(() => {}, () => { refused += 1; });
        }
      }
      return refused;`);
    assert.equal(refused, 3000);
    // Their descriptors close on threads of their own.
    for (let i = 0; i < 100 && descriptors() > before + 8; i += 1) await sleep(50);
    assert.ok(descriptors() <= before + 8, `${before} descriptors before, ${descriptors()} after`);
    // The road itself still carries a save's bytes.
    space.answer(join(space.dir, "kept.kmind"));
    await addTopic(app);
    await saveKeys(app);
    await app.waitFor(`return document.getElementById("toast").textContent.startsWith("已保存")`, { timeout: 15000 });
    assert.ok(existsSync(join(space.dir, "kept.kmind")));
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a picture band that announces a size no export asks for is refused and holds no memory in the window", { skip }, async () => {
  const space = workspace();
  const app = await launch({ env: space.env });
  try {
    const pid = programPid(app);
    assert.ok(pid, "the program's process");
    const resident = () => Number(/^VmRSS:\s*(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) * 1024;
    const before = resident();
    const answers = await app.execAsync(`
      const { rasterSize, stackedRasterPlan } = await import("/export/raster-plan.js");
      const band = async (width, height, rows = 1) => {
        const pixels = new Uint8Array(width * rows * 4).fill(255);
        return desktopApp.encodeRaster({ width, height, top: 0, type: "image/png", quality: 94, pixels: [pixels] }).then(
          (answer) => (answer === null ? "waits" : "file"), (error) => String(error));
      };
      const out = {};
      out.lying = await band(1, 200000000);
      out.wide = await band(16386, 10);
      // The largest sizes the exports plan: a raster at its side's cap, and a stacked picture
      // that the scale's rounding takes a pixel past its cap.
      const single = rasterSize(20000, 500, 2);
      let stacked = null;
      for (let height = 29900; !stacked && height < 200000; height += 1) {
        const plan = stackedRasterPlan([{ width: 200, height }]);
        if (plan.height > 30000) stacked = plan;
      }
      out.single = [single.width, await band(single.width, single.height)];
      out.stacked = [stacked.height, await band(stacked.width, stacked.height)];
      out.small = await band(2, 2, 2);
      return out;`);
    assert.equal(answers.lying, "无法生成文件");
    assert.equal(answers.wide, "无法生成文件");
    assert.deepEqual(answers.single, [16384, "waits"]);
    assert.deepEqual(answers.stacked, [30001, "waits"]);
    assert.equal(answers.small, "file");
    assert.ok(resident() < before + 64 * 1024 * 1024, `${before} bytes resident before, ${resident()} after`);
  } finally {
    await app.quit();
    space.remove();
  }
});

// The web process loads every library in the helper folder it is given. A folder beside the
// program serves only when no one but the user (or root) can change it, and it holds the
// helper alone; otherwise the private copy written out from the program serves.
const NOBODY = 65534;
const helperFolder = (dir) => join(dir, "app", "kmind-web-extension");
const besideFolders = [
  { name: "a folder of the user's own that holds only the helper", beside: true },
  { name: "a folder owned by another user", planted: true, change: (dir) => chownSync(helperFolder(dir), NOBODY, NOBODY) },
  { name: "a group-writable folder", planted: true, change: (dir) => chmodSync(helperFolder(dir), 0o775) },
  { name: "a world-writable folder", planted: true, change: (dir) => chmodSync(helperFolder(dir), 0o777) },
  { name: "a folder of the user's own with another library beside the helper", planted: true },
  { name: "a program folder that others may write to", change: (dir) => chmodSync(join(dir, "app"), 0o777) },
  { name: "a helper owned by another user", change: (dir) => chownSync(join(helperFolder(dir), "libkmind-web-extension.so"), NOBODY, NOBODY) },
];

// Whether some running process has a file of the folder mapped.
function mappedFrom(folder) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/maps`, "utf8").includes(`${folder}/`)) return true;
    } catch {}
  }
  return false;
}

const canRoot = process.getuid && process.getuid() === 0;
for (const each of besideFolders) {
  test(`the helper beside the program: ${each.name}`, {
    skip: skip || (!existsSync("/usr/bin/gcc") && "needs gcc") || (!canRoot && "needs root to give a folder to another user"),
  }, async () => {
    const space = workspace();
    const app = join(space.dir, "app");
    const helper = helperFolder(space.dir);
    mkdirSync(helper, { recursive: true });
    chmodSync(space.dir, 0o755);
    chmodSync(app, 0o755);
    chmodSync(helper, 0o755);
    copyFileSync(appBinary, join(app, "kmind-test"));
    chmodSync(join(app, "kmind-test"), 0o755);
    copyFileSync(join(dirname(appBinary), "kmind-web-extension", "libkmind-web-extension.so"), join(helper, "libkmind-web-extension.so"));
    const mark = join(space.dir, "planted-ran");
    if (each.planted) {
      const source = join(space.dir, "planted.c");
      writeFileSync(source, `#include <stdio.h>
__attribute__((constructor)) static void planted(void) {
  FILE* f = fopen(${JSON.stringify(mark)}, "a");
  if (f) { fputs("ran\\n", f); fclose(f); }
}
`);
      execFileSync("gcc", ["-shared", "-fPIC", "-o", join(helper, "libplanted.so"), source]);
    }
    if (each.change) each.change(space.dir);
    const running = await launch({ env: { ...space.env, KMIND_APP_BINARY: join(app, "kmind-test") } });
    try {
      // The editor works, and its helper runs: from beside the program or from the private copy.
      assert.equal(await running.exec(`return typeof window.__korvelHandOff === "function"`), true);
      assert.equal(existsSync(mark), false, "the planted library ran in the web process");
      assert.equal(mappedFrom(helper), Boolean(each.beside));
      if (!each.beside) assert.ok(readdirSync(join(space.run, "kmind")).some((name) => name.startsWith("web-extension-")));
    } finally {
      await running.quit();
      space.remove();
    }
  });
}
