// A document named on the command line, in the real program (WebKitGTK): it is installed
// while the window is still unseen and shows at the revealed size; and
// an XMind workbook is read by the engine's own XML parser, stricter than Node's.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { noisePng } from "./png.js";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { workspace } from "./workspace.js";
import { buildZip } from "../node/support/zip-builder.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The drawing's centre against the canvas's centre, the transform and the labels.
const READ = `return (async () => {
  const { state } = await import("./editor/state.js");
  const canvas = document.getElementById("canvas").getBoundingClientRect();
  const boxes = [...document.querySelectorAll("#nodes .mind-node")].map((n) => n.getBoundingClientRect());
  const mid = (a, b) => (Math.min(...boxes.map(a)) + Math.max(...boxes.map(b))) / 2;
  return {
    size: [innerWidth, innerHeight],
    offCentre: [mid((b) => b.left, (b) => b.right) - (canvas.left + canvas.width / 2),
      mid((b) => b.top, (b) => b.bottom) - (canvas.top + canvas.height / 2)].map(Math.round),
    transform: { ...state.transform },
    labels: Object.values(state.data.nodes).map((n) => n.label).sort(),
    toast: document.getElementById("toast").textContent,
  };
})();`;

async function launchWith(path, dir) {
  const app = await launchApp({ display, args: [path], env: { XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) } });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  await app.waitFor(`return innerWidth === ${display.width} && innerHeight === ${display.height}`);
  // Centring follows the resize on the next frame; give a loaded machine a moment more.
  await sleep(300);
  await app.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  return app;
}

// content.xml as XMind has written it: control-character references inside titles.
const CONTENT_XML = `<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" xmlns:xlink="http://www.w3.org/1999/xlink" version="2.0">
<sheet id="s1"><topic id="t0"><title>年度&#8;计划</title><children><topics type="attached">
<topic id="t1"><title>一季度&#8;</title></topic>
<topic id="t2"><title>&#x8;二季度</title></topic>
<topic id="t3"><title>三季度 &amp; 四季度&#8;&#8;</title></topic>
</topics></children></topic><title>计划</title></sheet>
</xmap-content>`;

test("an XMind workbook with control-character references opens at start-up, centred in the revealed window", { skip }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "kmind-startup-"));
  const path = join(dir, "计划.xmind");
  writeFileSync(path, buildZip([{ name: "content.xml", data: CONTENT_XML }, { name: "META-INF/manifest.xml", data: "<manifest/>" }]));
  const app = await launchWith(path, dir);
  try {
    const view = await app.execAsync(READ);
    assert.deepEqual(view.labels, ["一季度", "三季度 & 四季度", "二季度", "年度计划"]);
    assert.equal(view.toast, "已导入 计划.xmind，可继续编辑");
    assert.equal(view.transform.scale, 1);
    for (const d of view.offCentre) assert.ok(Math.abs(d) <= 1, `centred in ${view.size}: ${view.offCentre}`);
  } finally {
    await app.quit();
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a document without a stored view is centred in the revealed window; a stored view is kept", { skip }, async () => {
  const map = { version: 1, title: "视图", rootId: "r", nodes: { r: { id: "r", parentId: null, label: "中心", children: ["a"] }, a: { id: "a", parentId: "r", label: "分支", children: [] } } };
  const viewport = { x: 250, y: 180, scale: 0.75 };
  for (const stored of [false, true]) {
    const dir = mkdtempSync(join(tmpdir(), "kmind-startup-"));
    const path = join(dir, "视图.kmind");
    const canvas = { id: "c", name: "画布 1", ...(stored ? { viewport } : {}), map };
    writeFileSync(path, JSON.stringify({ version: 2, activeCanvasId: "c", canvases: [canvas] }));
    const app = await launchWith(path, dir);
    try {
      const view = await app.execAsync(READ);
      assert.deepEqual(view.labels, ["中心", "分支"].sort());
      if (stored) assert.deepEqual(view.transform, viewport);
      else for (const d of view.offCentre) assert.ok(Math.abs(d) <= 1, `centred in ${view.size}: ${view.offCentre}`);
    } finally {
      await app.quit();
      rmSync(dir, { recursive: true, force: true });
    }
  }
});

// Tall enough to scroll at the window's default size but not once it is maximized, so the
// engine pulls the scroll position in should the window grow after the page has drawn (a
// window manager slow to maximize); and wide enough to scroll sideways at both sizes.
function growingWindowMap() {
  const nodes = { r: { id: "r", parentId: null, label: "中心", children: [] } };
  const add = (id, parentId, label) => {
    nodes[id] = { id, parentId, label, children: [] };
    nodes[parentId].children.push(id);
  };
  for (let i = 0; i < 30; i += 1) add(`a${i}`, "r", `分支 ${i}`);
  let parent = "a0";
  for (let i = 0; i < 8; i += 1) add(`c${i}`, parent, `很长的一段主题文字 ${i}`), (parent = `c${i}`);
  return { version: 1, title: "长图", rootId: "r", nodes };
}

test("a document without a stored view stays saved while the window reaches its size; a user's scroll marks it changed", { skip }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "kmind-startup-"));
  const path = join(dir, "长图.kmind");
  writeFileSync(path, JSON.stringify({ version: 2, activeCanvasId: "c", canvases: [{ id: "c", name: "画布 1", map: growingWindowMap() }] }));
  const app = await launchWith(path, dir);
  const read = () =>
    app.execAsync(`const { state } = await import("./editor/state.js");
      const s = document.getElementById("canvasScroller");
      return { dirty: state.isDirty, revision: state.documentRevision, status: document.getElementById("saveStatus").textContent,
        saveDisabled: document.getElementById("saveProjectBtn").disabled, x: state.transform.x,
        overflow: [s.scrollWidth > s.clientWidth, s.scrollHeight > s.clientHeight] };`);
  try {
    // Past the centring that follows the window's growth after the reveal.
    await sleep(3500);
    const start = await read();
    assert.deepEqual(start.overflow, [true, false], "the fixture scrolls sideways only");
    assert.deepEqual([start.dirty, start.revision, start.status, start.saveDisabled], [false, 0, "已保存", true]);

    const box = await app.exec(`const b = document.getElementById("canvas").getBoundingClientRect(); return [b.left + 40, b.bottom - 80];`);
    await display.x11("xdotool", "mousemove", String(Math.round(box[0])), String(Math.round(box[1])));
    await display.x11("xdotool", "keydown", "shift", "click", "5", "keyup", "shift");
    await app.waitFor(`return document.getElementById("saveStatus").textContent === "有未保存修改"`);
    const scrolled = await read();
    assert.ok(scrolled.x < start.x, `scrolled sideways: ${start.x} -> ${scrolled.x}`);
    assert.deepEqual([scrolled.dirty, scrolled.saveDisabled], [true, false]);
  } finally {
    await app.quit();
    rmSync(dir, { recursive: true, force: true });
  }
});


const DRAWN_WHOLE = `return (async () => {
  const images = [...document.querySelectorAll("#nodes img.node-image")];
  await Promise.all(images.map((img) => img.decode().catch(() => {})));
  return {
    tabs: document.querySelectorAll("#canvasTabList .canvas-tab").length,
    topics: document.querySelectorAll("#nodes .mind-node").length,
    pictures: images.length,
    shown: images.filter((img) => img.complete && img.naturalWidth === 800).length,
    toast: document.getElementById("toast").textContent,
  };
})();`;

test("a document of nearly 128 MiB opened at start-up is drawn whole and saves back byte for byte", { skip, timeout: 600000 }, async () => {
  const space = workspace("kmind-large-");
  try {
    // 100 canvases of 100 topics; a picture on the first topic of each of the first canvases.
    const canvases = [];
    for (let c = 0; c < 100; c += 1) {
      const nodes = { r: { id: "r", parentId: null, label: `画布 ${c}`, children: [] } };
      for (let n = 0; n < 100; n += 1) {
        nodes.r.children.push(`n${n}`);
        nodes[`n${n}`] = { id: `n${n}`, parentId: "r", label: `主题 ${c}.${n}`, children: [] };
      }
      canvases.push({ id: `c${c}`, name: `画布 ${c}`, map: { version: 1, title: "大", rootId: "r", nodes } });
    }
    let pictures = 0;
    // Below the limit by what repairing the topics adds.
    for (let size = 0; size + 2.6e6 < 124 * 1024 * 1024; size += 2.53e6, pictures += 1) {
      const src = `data:image/png;base64,${noisePng(pictures + 1).toString("base64")}`;
      canvases[pictures % 100].map.nodes[`n${Math.floor(pictures / 100)}`].image = { src, width: 220, height: 217 };
    }
    // One file name throughout: an open takes the map's title from it.
    const [generated, saved, again] = ["生成", "保存", "再存"].map((folder) => {
      mkdirSync(join(space.dir, folder));
      return join(space.dir, folder, "大.kmind");
    });
    writeFileSync(generated, JSON.stringify({ version: 2, activeCanvasId: "c0", canvases }));
    // The program's own form of it first, then that form opened, drawn and saved again.
    space.answer(saved, again);
    for (const [path, target] of [[generated, saved], [saved, again]]) {
      const app = await launchApp({ display, args: [path], env: space.env });
      try {
        await app.request("POST", "/timeouts", { script: 120000 });
        await app.waitFor(`return document.getElementById("toast").textContent.startsWith("已打开")`, { timeout: 60000 });
        const view = await app.execAsync(DRAWN_WHOLE);
        assert.equal(view.tabs, 100);
        assert.equal(view.topics, 101);
        assert.equal(view.pictures, 1);
        assert.equal(view.shown, 1, "the first canvas's picture is shown");
        await app.click("#saveAsProjectBtn");
        await app.waitFor(`return document.getElementById("toast").textContent === "已保存 大.kmind"`, { timeout: 120000 });
        // The page closes its clean window itself; the answer never comes.
        await app.execAsync("window.__korvelShell.window.close(); await new Promise(() => {});").catch(() => {});
      } finally {
        await app.quit();
      }
    }
    assert.ok(statSync(saved).size > 120 * 1024 * 1024, `${statSync(saved).size} bytes`);
    // Byte for byte but for the view, which the start-up centring takes from the window as it
    // then is: every other byte of the second save is the first's.
    const withoutView = (path) => readFileSync(path, "utf8").replace(/"viewport": \{[^}]*\}/g, '"viewport": {}');
    const [first, second] = [withoutView(saved), withoutView(again)];
    assert.equal(first.length, second.length);
    assert.ok(first === second, "the second save wrote other bytes");
    assert.ok(pictures >= 45);
  } finally {
    space.remove();
  }
});
