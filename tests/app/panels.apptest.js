// The property panel in the real program (WebKitGTK): each page open on a selected topic,
// a label typed through the real focus order as one undo entry, a colour input's chooser
// taking the focus, a link handed to the native side only, and the about dialog.
// With KMIND_SCREENSHOT_DIR set, the pages' screenshots are written there to be looked at.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appAvailable, repoRoot, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
const READ = `
  const { state } = await import(new URL("editor/state.js", location.href).href);
  const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [Math.round(r.left), Math.round(r.width)]; };
  return {
    history: state.history.length,
    label: state.data.nodes.branch1.label,
    textColor: state.data.nodes.branch1.textColor ?? null,
    markers: [...document.querySelectorAll("#mind-node-branch1 .node-marker")].map((m) => m.getAttribute("aria-label")),
    panel: box("propertyPanel"),
    canvas: box("canvas"),
    pages: [...document.querySelectorAll("[data-panel-page]")].filter((p) => !p.hidden).map((p) => p.dataset.panelPage),
    heading: document.getElementById("panelNodeName").textContent,
    toast: document.getElementById("toast").textContent,
    focus: document.activeElement?.id ?? "",
  };`;

function keep(name, png) {
  const dir = process.env.KMIND_SCREENSHOT_DIR;
  if (dir) writeFileSync(join(dir, name), png);
}

test("each page opens on a selected topic; typing and marker clicks give one entry each", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    await app.click("#mind-node-branch1");
    await app.click('[data-panel-tab="style"]');
    await app.execAsync(frames);
    let view = await app.execAsync(READ);
    assert.deepEqual([view.pages, view.heading, view.panel[1]], [["style"], "分支主题 1", 286]);
    assert.ok(view.canvas[0] + view.canvas[1] <= view.panel[0], "the canvas column ends where the panel starts");
    keep("panel-style.png", await app.screenshot());

    // Real focus order: the label field's blur comes before the bold click.
    await app.click("#nodeLabel");
    await app.exec("const f = document.getElementById('nodeLabel'); f.setSelectionRange(f.value.length, f.value.length);");
    await app.keys("ABC");
    view = await app.execAsync(READ);
    assert.deepEqual([view.label, view.history], ["分支主题 1ABC", 0]);
    await app.click("#boldBtn");
    assert.equal((await app.execAsync(READ)).history, 2);

    await app.click('[data-panel-tab="markers"]');
    await app.click('[data-marker-group="star"][data-marker-id="yellow"]');
    await app.click('[data-marker-group="task"][data-marker-id="done"]');
    await app.execAsync(frames);
    view = await app.execAsync(READ);
    assert.deepEqual([view.pages, view.markers, view.history], [["markers"], ["黄色星标", "已完成"], 4]);
    keep("panel-markers.png", await app.screenshot());

    await app.click('[data-panel-tab="structure"]');
    await app.click('#layoutPicker [data-layout="right"]');
    await app.execAsync(frames);
    view = await app.execAsync(READ);
    assert.deepEqual([view.pages, view.history], [["structure"], 5]);
    keep("panel-structure.png", await app.screenshot());
  } finally {
    await app.quit();
  }
});

// WebDriver cannot drive the GTK colour dialog, so the sequence it gives (focus, the
// dialog's blur, then the chosen colour as input and change) is replayed on the input.
test("a colour input whose chooser blurs it still records one undo entry", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    await app.click("#mind-node-branch1");
    await app.click('[data-panel-tab="style"]');
    // Focused by script: a real click would open the real chooser, whose own blur races
    // with the replayed one.
    const view = await app.execAsync(`
      const input = document.getElementById("textColorInput");
      input.focus();
      input.blur();
      input.dispatchEvent(new Event("blur"));
      for (const colour of ["#224466", "#336699"]) {
        input.value = colour;
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
      input.dispatchEvent(new Event("change", { bubbles: true }));
      input.dispatchEvent(new Event("blur"));
      ${READ.replace(/^\s*const \{ state \}/m, "const { state }")}`);
    assert.deepEqual([view.textColor, view.history], ["#336699", 1]);
    // The button is enabled by the drawing that follows the commit, which a slow frame delays.
    await app.waitFor("return !document.getElementById('undoBtn').disabled");
    await app.click("#undoBtn");
    let colour = (await app.execAsync(READ)).textColor;
    for (let i = 0; i < 20 && colour !== null; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      colour = (await app.execAsync(READ)).textColor;
    }
    assert.equal(colour, null);
  } finally {
    await app.quit();
  }
});

test("a link goes to the native command only, and the about dialog shows the native version", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    await app.click("#mind-node-branch2");
    await app.click("#linkToolBtn");
    await app.execAsync(frames);
    assert.equal((await app.execAsync(READ)).focus, "nodeLink");
    await app.keys("example.org/文档");
    await app.click("#saveLinkBtn");
    await app.execAsync(frames);
    const before = await app.exec("return location.href;");
    await app.click("#mind-node-branch2 .link-icon");
    await app.waitFor("return document.getElementById('toast').textContent === '无法打开这个链接'");
    assert.equal(await app.exec("return location.href;"), before, "the page did not navigate");
    await app.click("#aboutBtn");
    assert.equal(await app.exec("return document.getElementById('aboutDialog').open && document.getElementById('appVersion').textContent;"), "1.0.56");
    keep("about.png", await app.screenshot());
  } finally {
    await app.quit();
  }
});

const centre = (app, selector) =>
  app.exec(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
const click = ({ x, y }) => [{ type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];

// A document of one branch carrying a picture and one with a long name, opened in the program.
async function launchDocument() {
  const dir = mkdtempSync(join(tmpdir(), "kmind-panels-"));
  const png = readFileSync(join(repoRoot, "tests/fixtures/export/small.png"));
  const image = { src: `data:image/png;base64,${png.toString("base64")}`, type: "image/png", name: "小.png", width: 48, height: 32 };
  const long = "一个很长很长的主题名称，在标记页的标题里要折成好几行才放得下";
  const nodes = {
    r: { id: "r", parentId: null, label: "中心", children: ["pic", "long"] },
    pic: { id: "pic", parentId: "r", label: "", side: "right", image, children: [] },
    long: { id: "long", parentId: "r", label: long, side: "left", children: [] },
  };
  const path = join(dir, "图.kmind");
  const map = { version: 1, title: "图", rootId: "r", nodes, summaries: [] };
  writeFileSync(path, JSON.stringify({ version: 2, activeCanvasId: "c", canvases: [{ id: "c", name: "画布 1", map }] }));
  const app = await launchApp({ display, args: [path], env: { XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) } });
  const done = async () => {
    await app.quit();
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const window = await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
    await app.waitFor(`return innerWidth === ${display.width} && !!document.querySelector('#mind-node-pic .node-image-wrap')`).catch(async (error) => {
      const page = await app.exec("return { innerWidth, picture: !!document.querySelector('#mind-node-pic .node-image-wrap') };");
      throw new Error(`${error.message}; window ${JSON.stringify(window)}, page ${JSON.stringify(page)}`);
    });
    // The view is centred again after the window's last resize: wait until the picture stays put.
    let last = "";
    for (let i = 0; i < 40; i += 1) {
      await app.execAsync(frames);
      const now = JSON.stringify(await centre(app, "#mind-node-pic .node-image"));
      if (now === last) break;
      last = now;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } catch (error) {
    // A program left running would keep the test file from ever ending.
    await done();
    throw error;
  }
  return { app, long, done };
}


test("a quick click on a picture and then on its × removes the picture; two on the picture preview it", { skip }, async () => {
  const { app, done } = await launchDocument();
  try {
    const picture = await centre(app, "#mind-node-pic .node-image");
    await app.pointer([...click(picture), ...click(picture)]);
    await app.waitFor("return document.getElementById('imagePreviewDialog').open");
    await app.keys("\uE00C");
    await app.waitFor("return !document.getElementById('imagePreviewDialog').open");

    // The × shows on the selected topic; the first click comes after the last pair's window.
    await new Promise((resolve) => setTimeout(resolve, 600));
    const remove = await centre(app, "#mind-node-pic .node-image-remove");
    await app.pointer([...click(picture), ...click(remove)]);
    await app.waitFor("return !document.querySelector('#mind-node-pic .node-image-wrap')");
    const view = await app.execAsync(`const { state } = await import(new URL("editor/state.js", location.href).href);
      return { image: "image" in state.data.nodes.pic, label: state.data.nodes.pic.label, history: state.history.length,
        preview: document.getElementById("imagePreviewDialog").open, toast: document.getElementById("toast").textContent };`);
    assert.deepEqual(view, { image: false, label: "新主题", history: 1, preview: false, toast: "图片已删除" });
  } finally {
    await done();
  }
});

test("the markers page keeps 清除 on one line beside a topic name that wraps", { skip }, async () => {
  const { app, long, done } = await launchDocument();
  try {
    await app.click("#mind-node-long");
    await app.click('[data-panel-tab="markers"]');
    await app.execAsync(frames);
    const view = await app.exec(`const box = (id) => document.getElementById(id).getBoundingClientRect();
      const button = document.getElementById("clearMarkersBtn"), heading = box("markerNodeName");
      const line = parseFloat(getComputedStyle(document.getElementById("markerNodeName")).lineHeight);
      return { name: document.getElementById("markerNodeName").textContent, headingLines: Math.round(heading.height / line),
        buttonHeight: Math.round(box("clearMarkersBtn").height), buttonText: button.scrollWidth <= button.clientWidth,
        apart: box("clearMarkersBtn").left - heading.right, inPanel: box("clearMarkersBtn").right <= box("propertyPanel").right };`);
    keep("panel-markers-long.png", await app.screenshot());
    assert.equal(view.name, long);
    assert.ok(view.headingLines >= 2, `the name wraps: ${view.headingLines} lines`);
    assert.equal(view.buttonHeight, 34, "清除 keeps one line");
    assert.ok(view.buttonText && view.apart >= 0 && view.inPanel, JSON.stringify(view));
  } finally {
    await done();
  }
});
