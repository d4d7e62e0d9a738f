// Project search, the outline view and the help dialog in the real program (WebKitGTK).
// KMIND_SCREENSHOT_DIR keeps a screenshot of each.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, writeFileSync } from "node:fs";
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
const ESCAPE = "\uE00C";

async function launchWorkbook() {
  const space = workspace("kmind-side-views-");
  const book = join(space.dir, "两页.xmind");
  copyFileSync(join(repoRoot, "tests/fixtures/xmind/json-zen.xmind"), book);
  const app = await launchApp({ display, env: space.env, args: [book] });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
  return { app, space };
}
const shot = async (app, name) => {
  if (process.env.KMIND_SCREENSHOT_DIR) writeFileSync(join(process.env.KMIND_SCREENSHOT_DIR, name), await app.screenshot());
};
const editorState = (app) =>
  app.execAsync(`const { state } = await import("/editor/state.js");
    return { active: state.canvases.findIndex((c) => c.id === state.activeCanvasId), selected: [...state.selectedIds],
      root: state.data.rootId, history: state.history.length, dirty: state.isDirty };`);

test("search a two-canvas workbook for a word on the second canvas and open the hit", { skip }, async () => {
  const { app, space } = await launchWorkbook();
  try {
    await app.click("#searchBtn");
    await app.waitFor(`return document.activeElement && document.activeElement.id === "projectSearchInput"`);
    await app.keys("ANOTHER");
    await app.waitFor(`return document.querySelectorAll(".project-search-result").length > 0`);
    const rows = await app.exec(`return [document.getElementById("projectSearchSummary").textContent,
      ...[...document.querySelectorAll(".project-search-result")].map((r) => [...r.children].map((c) => c.textContent).join("|"))];`);
    assert.deepEqual(rows, ["第 1 个结果，共 1 个结果", "another sheet|Map 2|another sheet"]);
    const listed = await editorState(app);
    assert.equal(listed.active, 0, "listing opens nothing");
    await app.click("#project-search-result-0");
    await app.waitFor(`return document.querySelector("#nodes .mind-node.selected .node-text")?.textContent === "another sheet"`);
    const after = await editorState(app);
    assert.deepEqual([after.active, after.selected, after.history, after.dirty], [1, [after.root], 0, listed.dirty]);
    assert.deepEqual(
      await app.exec(`return [...document.querySelectorAll("#canvasTabList .canvas-tab")].map((t) => t.getAttribute("aria-selected"));`),
      ["false", "true"],
    );
    await shot(app, "search-hit.png");
  } finally {
    await app.quit();
    space.remove();
  }
});

test("rename a topic in the outline and see the canvas change; open help and close it with Escape", { skip }, async () => {
  const { app, space } = await launchWorkbook();
  try {
    await app.click("#outlineBtn");
    await app.waitFor(`return !document.getElementById("outlinePanel").hidden && document.querySelectorAll("#outlineTree .outline-row").length > 1`);
    const id = await app.exec(`return document.querySelectorAll("#outlineTree .outline-row")[1].dataset.id;`);
    const before = await app.exec(`return document.querySelector('#nodes .mind-node[data-id="${id}"] .node-text').textContent;`);
    await app.click(`#outlineTree .outline-row[data-id="${id}"] .outline-label`);
    await app.waitFor(`return document.activeElement && document.activeElement.classList.contains("outline-editor")`);
    await app.keys(" 改名");
    await shot(app, "outline-editing.png");
    await app.keys(ENTER);
    await app.waitFor(`return document.querySelector('#outlineTree .outline-row[data-id="${id}"] .outline-label')?.textContent === ${JSON.stringify(`${before} 改名`)}`);
    await shot(app, "outline-renamed.png");
    await app.click("#closeOutlineBtn");
    await app.waitFor(`return document.querySelector('#nodes .mind-node[data-id="${id}"] .node-text')?.textContent === ${JSON.stringify(`${before} 改名`)}`);
    const after = await editorState(app);
    assert.deepEqual([after.history, after.dirty, after.selected], [1, true, [id]]);

    // Help over an open search panel: the first Escape closes the dialog only.
    await app.click("#searchBtn");
    await app.click("#helpBtn");
    await app.waitFor(`return document.getElementById("helpDialog").open && document.querySelectorAll(".help-shortcut-row").length === 24`);
    await shot(app, "help.png");
    await app.keys(ESCAPE);
    await app.waitFor(`return !document.getElementById("helpDialog").open`);
    assert.equal(await app.exec(`return document.getElementById("searchPanel").hidden;`), false, "the search panel stays");
    await app.keys(ESCAPE);
    await app.waitFor(`return document.getElementById("searchPanel").hidden`);
  } finally {
    await app.quit();
    space.remove();
  }
});
