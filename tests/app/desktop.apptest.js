import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, existsSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appAvailable, appBinary, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("the desktop integration runs at start beside the page and never holds the reveal back", { skip }, async () => {
  const home = mkdtempSync(join(tmpdir(), "kmind-desktop-"));
  const data = join(home, "data");
  const go = join(home, "go");
  // kmind-test keeps its maintenance waiting until the file named here exists.
  const app = await launchApp({
    display,
    env: { HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(home, "config"), KMIND_TEST_HOLD_MAINTENANCE: go },
  });
  try {
    let state;
    for (let i = 0; i < 100 && !(state && state.viewable && !state.shaped); i += 1) {
      state = await app.windowState();
      await sleep(50);
    }
    assert.ok(state && state.viewable && !state.shaped, "the window is revealed");
    assert.equal(await app.execAsync("return await desktopApp.getVersion();"), "1.0.56");
    assert.ok(!existsSync(join(data, "kmind")), "nothing of the maintenance has run yet");

    writeFileSync(go, "");
    const entry = join(data, "applications", "kmind.desktop");
    const cache = join(data, "mime", "mime.cache");
    // It runs at the lowest priority, so a busy machine may take a while.
    for (let i = 0; i < 1800 && !(existsSync(entry) && existsSync(cache)); i += 1) await sleep(50);
    assert.ok(existsSync(entry), "the desktop entry is written");
    assert.ok(existsSync(cache), "the MIME database is rebuilt");
    const stable = join(data, "kmind", "kmind");
    assert.ok(readFileSync(stable).equals(readFileSync(appBinary)), "the stable copy is the running program");
    assert.match(readFileSync(entry, "utf8"), new RegExp(`^Exec="${stable.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}" %f$`, "m"));
    // The page kept working throughout.
    assert.equal(await app.exec("return document.visibilityState"), "visible");
  } finally {
    await app.quit();
    rmSync(home, { recursive: true, force: true });
  }
});

test("the new-document template that a start leaves opens in the editor as a new map", { skip }, async () => {
  const home = mkdtempSync(join(tmpdir(), "kmind-desktop-"));
  const env = { HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), XDG_RUNTIME_DIR: mkdtempSync(join(home, "run-")) };
  mkdirSync(join(home, "config"));
  mkdirSync(join(home, "模板"));
  writeFileSync(join(home, "config", "user-dirs.dirs"), 'XDG_TEMPLATES_DIR="$HOME/模板"\n');
  const template = join(home, "模板", "kmind 导图.kmind");
  let app = await launchApp({ display, env });
  try {
    for (let i = 0; i < 1800 && !existsSync(template); i += 1) await sleep(50);
    assert.ok(existsSync(template), "the template is written");
  } finally {
    await app.quit();
  }
  // As the file manager's "new document" menu makes it: a copy of the template.
  const made = join(home, "计划.kmind");
  copyFileSync(template, made);
  app = await launchApp({ display, env, args: [made] });
  try {
    // The toast lasts 1.8 s: what stays is the document's name and its map.
    const opened = `const { state } = await import("/editor/state.js");
      return state.currentProjectName === "计划.kmind"
        ? { root: state.data.nodes[state.data.rootId].label, topics: Object.keys(state.data.nodes).length, title: state.data.title }
        : null;`;
    let map = null;
    for (let i = 0; i < 200 && !map; i += 1) {
      map = await app.execAsync(opened);
      if (!map) await sleep(50);
    }
    assert.deepEqual(map, { root: "中心主题", topics: 5, title: "计划" });
    assert.equal(await app.exec(`return document.getElementById("saveStatus").textContent`), "已保存");
  } finally {
    await app.quit();
    rmSync(home, { recursive: true, force: true });
  }
});
