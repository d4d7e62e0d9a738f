// Canvases in the real program: a workbook's sheets as tabs, sessions per canvas, the
// rename field in WebKitGTK, and "画布另存为" through the scripted export dialog.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, repoRoot, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const ENTER = "\uE007";


async function launch(options) {
  const app = await launchApp({ display, ...options });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  return app;
}

const tabs = (app) =>
  app.exec(`return [...document.querySelectorAll("#canvasTabList .canvas-tab")].map((t) => [t.textContent, t.getAttribute("aria-selected")]);`);
const editorState = (app) =>
  app.execAsync(`const { state } = await import("/editor/state.js");
    return { active: state.activeCanvasId, selected: [...state.selectedIds], scale: state.transform.scale,
      history: state.history.length, root: state.data.nodes[state.data.rootId].label,
      status: document.getElementById("saveStatus").textContent, names: state.canvases.map((c) => c.name) };`);
const ROOT_TEXT = `document.querySelector("#nodes .mind-node .node-text")?.textContent`;
const drawnRoot = (app) => app.exec(`return ${ROOT_TEXT} ?? "";`);
const rootDrawnIs = (app, text) => app.waitFor(`return ${ROOT_TEXT} === ${JSON.stringify(text)}`);
// A child of the selected topic, its text editor opened and closed with Enter.
async function addChild(app) {
  await app.click("#addChildBtn");
  await app.waitFor(`return document.querySelector(".inline-editor") !== null`);
  await app.keys(ENTER);
  await app.waitFor(`return document.querySelector(".inline-editor") === null`);
}
const tabCentre = (app, index) =>
  app.exec(`const r = document.querySelectorAll("#canvasTabList .canvas-tab")[${index}].getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
async function clickTab(app, index, button = 0) {
  const at = await tabCentre(app, index);
  await app.pointer([{ type: "pointerMove", x: at.x, y: at.y }, { type: "pointerDown", button }, { type: "pointerUp", button }]);
}
const toastIs = (app, text) => app.waitFor(`return document.getElementById("toast").textContent === ${JSON.stringify(text)}`);

test("a two-sheet workbook opened at start-up: two tabs, each drawing its sheet; sessions per canvas", { skip }, async () => {
  const space = workspace("kmind-canvases-");
  const book = join(space.dir, "两页.xmind");
  copyFileSync(join(repoRoot, "tests/fixtures/xmind/json-zen.xmind"), book);
  const app = await launch({ env: space.env, args: [book] });
  try {
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
    assert.deepEqual(await tabs(app), [["Map 1", "true"], ["Map 2", "false"]]);
    assert.equal(await drawnRoot(app), "Central Topic");
    await clickTab(app, 1);
    await rootDrawnIs(app, "another sheet");
    assert.deepEqual(await tabs(app), [["Map 1", "false"], ["Map 2", "true"]]);

    // Canvas 2: add a topic (one undo entry), zoom in. Canvas 1: select another topic.
    await addChild(app);
    await app.click("#zoomInBtn");
    const second = await editorState(app);
    assert.equal(second.history, 1);
    assert.ok(second.scale > 1);
    await app.execAsync(`const { state } = await import("/editor/state.js");
      const { saveNow, setDirtyState } = await import("/editor/state.js");
      setDirtyState(false); saveNow();`);
    await clickTab(app, 0);
    await rootDrawnIs(app, "Central Topic");
    const first = await editorState(app);
    assert.deepEqual([first.history, first.scale, first.status], [0, 1, "已保存"], "the switch marks nothing");
    const other = await app.exec(`return [...document.querySelectorAll("#nodes .mind-node")].map((n) => n.dataset.id)[1];`);
    await app.click(`#nodes .mind-node[data-id="${other}"]`);
    await clickTab(app, 1);
    await rootDrawnIs(app, "another sheet");
    const back = await editorState(app);
    assert.deepEqual([back.history, back.scale, back.selected, back.status], [1, second.scale, second.selected, "已保存"]);
    await app.click("#undoBtn");
    await clickTab(app, 0);
    await rootDrawnIs(app, "Central Topic");
    const firstAgain = await editorState(app);
    assert.deepEqual([firstAgain.selected, firstAgain.history], [[other], 0], "undo on canvas 2 left canvas 1 alone");

    // Rename in WebKitGTK: a rebuild while the field is open keeps the typed name once.
    const at = await tabCentre(app, 0);
    const click = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
    await app.pointer([{ type: "pointerMove", x: at.x, y: at.y }, ...click, ...click]);
    await app.waitFor(`return document.activeElement && document.activeElement.className === "canvas-tab-input"`);
    await app.keys("第一页");
    await app.execAsync(`(await import("/editor/state.js")).render();`);
    assert.deepEqual((await tabs(app)).map(([name]) => name), ["第一页", "Map 2"]);
    assert.equal(await app.exec(`return document.querySelectorAll(".canvas-tab-input").length`), 0);

    // The menu stays inside the window; KMIND_SCREENSHOT_DIR keeps a picture to look at.
    await clickTab(app, 1, 2);
    await app.waitFor(`return !document.getElementById("canvasContextMenu").hidden`);
    const box = await app.exec(`const r = document.getElementById("canvasContextMenu").getBoundingClientRect();
      return [Math.round(r.width), r.bottom <= innerHeight - 8];`);
    assert.deepEqual(box, [208, true]);
    if (process.env.KMIND_SCREENSHOT_DIR) {
      writeFileSync(join(process.env.KMIND_SCREENSHOT_DIR, "canvas-menu.png"), await app.screenshot());
    }
  } finally {
    await app.quit();
    space.remove();
  }
});

const twoCanvases = JSON.stringify({
  version: 2,
  activeCanvasId: "a",
  canvases: [
    { id: "a", name: "甲", map: { version: 1, title: "项目", rootId: "r", nodes: { r: { id: "r", parentId: null, label: "甲中心", children: [] } } } },
    // A long note makes the export larger than an inline message: it takes the blob road.
    { id: "b", name: "乙", map: { version: 1, title: "项目", rootId: "r", nodes: { r: { id: "r", parentId: null, label: "乙中心", note: "长".repeat(100000), children: [] } } } },
  ],
});

test("画布另存为 writes a one-canvas document that becomes the document; unsaved edits ask first", { skip }, async () => {
  const space = workspace("kmind-canvases-");
  const source = join(space.dir, "项目.kmind");
  writeFileSync(source, twoCanvases);
  const app = await launch({ env: space.env, args: [source] });
  try {
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
    // With an edit on canvas 甲, saving canvas 乙 as a file asks about the edit first.
    await addChild(app);
    await app.waitFor(`return document.getElementById("saveStatus").textContent === "有未保存修改"`);
    space.answer(join(space.dir, "乙页"));
    await clickTab(app, 1, 2);
    await app.waitFor(`return !document.getElementById("canvasContextMenu").hidden`);
    await app.click(`[data-canvas-action="save-as"]`);
    await app.waitFor(`return document.getElementById("exitSaveDialog").open`);
    const target = join(space.dir, "乙页.kmind");
    const written = JSON.parse(readFileSync(target, "utf8"));
    assert.deepEqual([written.activeCanvasId, written.canvases.map((c) => c.name)], ["b", ["乙"]]);
    assert.equal(written.canvases[0].map.nodes.r.note, "长".repeat(100000));
    assert.deepEqual(space.dialogs(), ["save\t导出文件\t项目-乙.kmind\t-"]);
    await app.click(`#exitSaveDialog button[value="cancel"]`);
    await toastIs(app, "当前画布已另存为独立文件");
    let state = await editorState(app);
    assert.deepEqual([state.names, state.active, state.status], [["甲", "乙"], "b", "有未保存修改"]);

    // Again, now 不保存: the exported canvas is the document and the save target.
    space.answer(target);
    await clickTab(app, 1, 2);
    await app.click(`[data-canvas-action="save-as"]`);
    await app.waitFor(`return document.getElementById("exitSaveDialog").open`);
    await app.click(`#exitSaveDialog button[value="discard"]`);
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 1`);
    state = await editorState(app);
    assert.deepEqual([state.names, state.root, state.status], [["乙"], "乙中心", "已保存"]);
    await addChild(app);
    await app.exec(`document.getElementById("saveProjectBtn").click()`);
    await toastIs(app, "已保存 乙页.kmind");
    const saved = JSON.parse(readFileSync(target, "utf8"));
    assert.equal(Object.keys(saved.canvases[0].map.nodes).length, 2, "the save went to the exported file");
    assert.equal(readFileSync(source, "utf8"), twoCanvases, "the first document was never written");
    assert.deepEqual(space.files(), ["乙页.kmind", "项目.kmind"]);
  } finally {
    await app.quit();
    space.remove();
  }
});
