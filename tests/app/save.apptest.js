// Saving in the real program: a document of several canvases, edited on two of them and
// saved after each, is on disk byte for byte as a fresh serialisation says, whichever road
// its bytes take to the window (the web process helper beside the program, its copy
// written out from the program, or no helper at all).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { saveKeys } from "./page-actions.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const ENTER = "\uE007";

function project() {
  const picture = `data:image/png;base64,${"iVBORw0KGgo".repeat(400)}`;
  const canvases = ["甲", "乙", "丙"].map((name, c) => ({
    id: `c${c}`,
    name,
    map: {
      version: 1,
      title: "三页",
      rootId: "r",
      nodes: {
        r: { id: "r", parentId: null, label: `中心 ${name}`, children: ["a"] },
        a: { id: "a", parentId: "r", label: "引号 \" 反斜杠 \\ 换行\n表情 🙂", note: "备注", children: [], image: { src: picture, width: 40, height: 30 } },
      },
    },
  }));
  return { version: 2, activeCanvasId: "c0", canvases };
}

async function launch(options) {
  const app = await launchApp({ display, ...options });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  return app;
}

async function clickTab(app, index) {
  const at = await app.exec(`const r = document.querySelectorAll("#canvasTabList .canvas-tab")[${index}].getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await app.pointer([{ type: "pointerMove", x: at.x, y: at.y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab")[${index}].getAttribute("aria-selected") === "true"`);
}

async function addChild(app) {
  await app.click("#addChildBtn");
  await app.waitFor(`return document.querySelector(".inline-editor") !== null`);
  await app.keys(`新主题${ENTER}`);
  await app.waitFor(`return document.querySelector(".inline-editor") === null`);
}

// Ctrl+S, then the file against what the writer makes of the document now.
async function saveAndCompare(app, path, what) {
  await app.exec(`document.getElementById("toast").textContent = ""; return true;`);
  await saveKeys(app);
  await app.waitFor(`return document.getElementById("toast").textContent === "已保存 三页.kmind"`, { timeout: 30000 });
  const fresh = await app.execAsync(`const { serializeProject } = await import("/model/payload.js");
    const { projectPayload } = await import("/editor/state.js");
    return serializeProject(projectPayload());`);
  const written = readFileSync(path);
  assert.ok(written.equals(Buffer.from(fresh, "utf8")), `${what}: the file is not the fresh serialisation`);
  return JSON.parse(fresh);
}

const roads = [
  { name: "the helper beside the program", env: {}, helper: true },
  { name: "the helper's copy written out from the program", env: { KMIND_TEST_WEB_EXTENSION: "embedded" }, helper: true, written: true },
  { name: "no helper: the text road", env: { KMIND_TEST_WEB_EXTENSION: "off" }, helper: false },
];

for (const road of roads) {
  test(`edits on two canvases are saved byte for byte through ${road.name}`, { skip }, async () => {
    const space = workspace("kmind-save-");
    const path = join(space.dir, "三页.kmind");
    writeFileSync(path, JSON.stringify(project()));
    const app = await launch({ env: { ...space.env, ...road.env }, args: [path] });
    try {
      await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 3`);
      assert.equal(await app.exec(`return typeof window.__korvelHandOff === "function"`), road.helper);
      if (road.written) {
        const folder = join(space.env.XDG_RUNTIME_DIR, "kmind");
        const copies = readdirSync(folder).filter((name) => name.startsWith("web-extension-"));
        assert.equal(copies.length, 1);
        assert.equal(statSync(join(folder, copies[0])).mode & 0o777, 0o700);
        assert.equal(statSync(join(folder, copies[0], "libkmind-web-extension.so")).mode & 0o777, 0o600);
      }

      await addChild(app);
      let saved = await saveAndCompare(app, path, "after an edit on canvas 甲");
      assert.equal(Object.keys(saved.canvases[0].map.nodes).length, 3);

      await clickTab(app, 2);
      await addChild(app);
      saved = await saveAndCompare(app, path, "after an edit on canvas 丙");
      assert.deepEqual(saved.canvases.map((canvas) => Object.keys(canvas.map.nodes).length), [3, 2, 3]);
      assert.equal(saved.activeCanvasId, "c2");

      // Back on 甲, a second edit there: the kept form of 丙 serves, 甲 is written anew.
      await clickTab(app, 0);
      await addChild(app);
      saved = await saveAndCompare(app, path, "after a second edit on canvas 甲");
      assert.deepEqual(saved.canvases.map((canvas) => Object.keys(canvas.map.nodes).length), [4, 2, 3]);
      assert.deepEqual(space.files(), ["三页.kmind"], "no temporary file is left");
    } finally {
      await app.quit();
      space.remove();
    }
  });
}

// Bytes that are not UTF-8, whichever road they take to the window, replace nothing and
// leave no temporary; where a dialog would come first, the refusal comes before it.
for (const road of roads.filter((each) => !each.written)) {
  test(`a document that is not UTF-8 is refused through ${road.name}`, { skip }, async () => {
    const space = workspace("kmind-save-");
    const path = join(space.dir, "三页.kmind");
    const original = JSON.stringify(project());
    writeFileSync(path, original);
    space.answer("cancel");
    const app = await launch({ env: { ...space.env, ...road.env }, args: [path] });
    try {
      await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 3`);
      const answers = await app.execAsync(`
        const encode = (text) => new TextEncoder().encode(text);
        // Megabytes of good text first, so that the fault is found late.
        const parts = [encode('{"a": "' + "x".repeat(3 << 20)), new Uint8Array([0xff]), encode('"}')];
        const results = [];
        for (const saveAs of [false, true]) {
          try {
            results.push({ answer: await desktopApp.saveProject({ content: parts, suggestedName: "三页.kmind", saveAs, renameCurrent: false }) });
          } catch (error) {
            results.push({ error: error instanceof Error ? error.message : String(error) });
          }
        }
        return results;`);
      const refusal = { error: "invalid args `content` for command `save_project`: expected a string" };
      assert.deepEqual(answers, [refusal, refusal]);
      assert.deepEqual(space.dialogs(), [], "no dialog before the refusal");
      assert.equal(readFileSync(path, "utf8"), original);
      assert.deepEqual(space.files(), ["三页.kmind"], "no temporary file is left");
    } finally {
      await app.quit();
      space.remove();
    }
  });
}
