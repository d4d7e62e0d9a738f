// The document flows in the real program: scripted file dialogs, real files and locks.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { drag, dragAvailable, startDragSource } from "./drag.js";
import { editTitle, saveKeys } from "./page-actions.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());



// The page has painted before the window shows; until it is uncloaked, presses fall outside
// its input shape.
async function launch(options) {
  const app = await launchApp({ display, ...options });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  return app;
}

const project = (title) =>
  JSON.stringify({
    version: 2,
    activeCanvasId: "c",
    canvases: [{ id: "c", name: "画布 1", map: { version: 1, title, rootId: "r", nodes: { r: { id: "r", parentId: null, label: title, children: [] } } } }],
  });
const titleOf = (path) => JSON.parse(readFileSync(path, "utf8")).canvases[0].map.title;

const toastIs = (app, text) => app.waitFor(`return document.getElementById("toast").textContent === ${JSON.stringify(text)}`);

test("New, type, Ctrl+S: the first save asks for a file, which then holds the document", { skip }, async () => {
  const space = workspace();
  const app = await launch({ env: space.env });
  try {
    await app.click("#newMapBtn");
    await app.waitFor("return document.getElementById('confirmDialog').open");
    await app.click("#confirmDialog button[value=confirm]");
    await app.waitFor("return document.getElementById('saveStatus').textContent === '有未保存修改'");
    await editTitle(app, "季度计划");
    space.answer(join(space.dir, "季度计划"));
    await saveKeys(app);
    await toastIs(app, "已保存 季度计划.kmind");
    assert.deepEqual(space.dialogs(), ["save\t首次保存思维导图\t季度计划.kmind\tdesktop"]);
    assert.deepEqual(space.files(), ["季度计划.kmind"], "no temporary file is left");
    const written = JSON.parse(readFileSync(join(space.dir, "季度计划.kmind"), "utf8"));
    assert.equal(written.version, 2);
    assert.equal(written.canvases[0].map.title, "季度计划");
    assert.equal(await app.exec("return document.getElementById('saveStatus').textContent"), "已保存");

    // A closed clean document ends the program at once.
    await app.click("#closeWindowBtn", { mayEnd: true });
    assert.equal(await app.waitForExit(), 0);
  } finally {
    await app.quit();
    space.remove();
  }
});

test("closing a changed document asks; 不保存 ends the program", { skip }, async () => {
  const space = workspace();
  const app = await launch({ env: space.env });
  try {
    await editTitle(app, "草稿");
    await app.click("#closeWindowBtn");
    await app.waitFor("return document.getElementById('exitSaveDialog').open");
    assert.equal(app.exitCode(), null, "the window waits for the answer");
    await app.click("#exitSaveDialog button[value=discard]", { mayEnd: true });
    assert.equal(await app.waitForExit(), 0);
    assert.deepEqual(space.files(), []);
  } finally {
    await app.quit();
    space.remove();
  }
});

test("Open with unsaved changes, 保存 in the prompt: the current file is saved and the chosen one opens", { skip }, async () => {
  const space = workspace();
  const current = join(space.dir, "当前.kmind");
  const chosen = join(space.dir, "选中.kmind");
  writeFileSync(current, project("当前"));
  writeFileSync(chosen, project("选中"));
  const app = await launch({ env: space.env, args: [current] });
  try {
    await toastIs(app, "已打开 当前.kmind");
    await editTitle(app, "改名");
    space.answer(chosen);
    await app.click("#importBtn");
    await app.waitFor("return document.getElementById('exitSaveDialog').open");
    await app.click("#exitSaveDialog button[value=save]");
    await toastIs(app, "已打开 选中.kmind");
    // The prompt's save renamed the current file as the title edit asked.
    assert.deepEqual(space.files(), ["改名.kmind", "选中.kmind"]);
    assert.equal(titleOf(join(space.dir, "改名.kmind")), "改名");

    // The chosen file is the save target now: a save writes it without a dialog.
    await editTitle(app, "选中");
    await app.exec("document.getElementById('saveProjectBtn').click()");
    await toastIs(app, "已保存 选中.kmind");
    assert.deepEqual(space.dialogs(), ["open\t打开思维导图\t\tdesktop"]);
    assert.equal(titleOf(chosen), "选中");
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a file dropped onto a changed document, 保存 in the prompt: the dropped file opens and is the target", {
  skip: skip || (!dragAvailable() && "needs build/kmind_drag_source"),
}, async () => {
  const space = workspace();
  const current = join(space.dir, "当前.kmind");
  const dropped = join(space.dir, "拖入.kmind");
  writeFileSync(current, project("当前"));
  writeFileSync(dropped, project("拖入"));
  const app = await launch({ env: space.env, args: [current] });
  const source = await startDragSource(display, display.width - 200, display.height - 160, [dropped]);
  try {
    await toastIs(app, "已打开 当前.kmind");
    await editTitle(app, "当前二");
    await drag(display, source.centre, [[display.width / 2, display.height / 2]]);
    await app.waitFor("return document.getElementById('exitSaveDialog').open");
    await app.click("#exitSaveDialog button[value=save]");
    await toastIs(app, "已打开 拖入.kmind");
    assert.deepEqual(space.files(), ["当前二.kmind", "拖入.kmind"]);
    assert.equal(titleOf(join(space.dir, "当前二.kmind")), "当前二");

    await editTitle(app, "拖入");
    await saveKeys(app);
    await toastIs(app, "已保存 拖入.kmind");
    assert.deepEqual(space.dialogs(), [], "no dialog: the dropped file is the save target");
  } finally {
    source.stop();
    await app.quit();
    space.remove();
  }
});

// Some 3,000 topics of long labels: over the size an open shows busy at once.
function largeProject(title) {
  const nodes = { r: { id: "r", parentId: null, label: title, children: [] } };
  for (let i = 0; i < 3000; i += 1) {
    nodes.r.children.push(`n${i}`);
    nodes[`n${i}`] = { id: `n${i}`, parentId: "r", label: `主题 ${i} ${"长".repeat(100)}`, children: [] };
  }
  return JSON.stringify({ version: 2, activeCanvasId: "c", canvases: [{ id: "c", name: "画布 1", map: { version: 1, title, rootId: "r", nodes } }] });
}

test("a large document: at start-up no busy state is left; through 打开 the busy pointer covers the window, then clears", { skip }, async () => {
  const space = workspace();
  const first = join(space.dir, "大一.kmind");
  const second = join(space.dir, "大二.kmind");
  writeFileSync(first, largeProject("大一"));
  writeFileSync(second, largeProject("大二"));
  const app = await launch({ env: space.env, args: [first] });
  try {
    await toastIs(app, "已打开 大一.kmind");
    const idle = `return [document.getElementById("openBusyOverlay").hidden, document.body.hasAttribute("aria-busy")]`;
    assert.deepEqual(await app.exec(idle), [true, false]);
    await app.exec(`
      const overlay = document.getElementById("openBusyOverlay");
      window.__busySeen = [];
      new MutationObserver(() => window.__busySeen.push([overlay.hidden, document.body.getAttribute("aria-busy"),
        getComputedStyle(overlay).cursor, document.elementFromPoint(innerWidth / 2, innerHeight / 2) === overlay]))
        .observe(overlay, { attributes: true, attributeFilter: ["hidden"] });
      return true;`);
    space.answer(second);
    await app.click("#importBtn");
    await toastIs(app, "已打开 大二.kmind");
    await app.waitFor(`return document.getElementById("openBusyOverlay").hidden`);
    assert.deepEqual(await app.exec("return window.__busySeen"), [[false, "true", "progress", true], [true, null, "progress", false]]);
    assert.deepEqual(await app.exec(idle), [true, false]);
    assert.equal(await app.exec("return document.querySelectorAll('#nodes .mind-node').length"), 3001);
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a document cut off at its end opens repaired, without a save target", { skip }, async () => {
  const space = workspace();
  const cut = join(space.dir, "残缺.kmind");
  const whole = JSON.stringify(
    { version: 2, activeCanvasId: "c", canvases: [{ id: "c", name: "画布 1", map: { version: 1, title: "残缺", rootId: "r", nodes: { r: { id: "r", parentId: null, label: "根", children: [] } } } }] },
    null,
    2,
  );
  writeFileSync(cut, whole.slice(0, whole.lastIndexOf("]") + 1));
  const app = await launch({ env: space.env, args: [cut] });
  try {
    await toastIs(app, "文件末尾不完整，已恢复可读取内容，请另存为新文件");
    assert.equal(await app.exec("return document.getElementById('saveStatus').textContent"), "有未保存修改");
    space.answer("cancel");
    await saveKeys(app);
    for (let i = 0; i < 100 && space.dialogs().length === 0; i += 1) await new Promise((r) => setTimeout(r, 50));
    assert.equal(space.dialogs()[0].split("\t")[1], "首次保存思维导图", "the repaired file is not written over");
  } finally {
    await app.quit();
    space.remove();
  }
});
