// Keys and canvas switches that come early, in the real program (WebKitGTK) driven through
// WebDriver: a two-sheet workbook opened at start-up, keys pressed as soon as its tabs show,
// and a switch to the other canvas right after an edit, before its editor has opened. What
// they do must follow the order of the input, however slowly the page draws; run these on
// a loaded machine too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { buildZip } from "../node/support/zip-builder.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const TAB = "\uE004";
const ENTER = "\uE007";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

const topic = (title, children = []) => ({ id: title, title, children: { attached: children } });
function twoSheetBook(dir) {
  const sheets = [
    { id: "s1", title: "甲页", rootTopic: topic("甲中心", [topic("甲一"), topic("甲二")]) },
    { id: "s2", title: "乙页", rootTopic: topic("乙中心", [topic("乙一")]) },
  ];
  const path = join(dir, "两页.xmind");
  writeFileSync(path, buildZip([{ name: "content.json", data: JSON.stringify(sheets) }, { name: "manifest.json", data: "{}" }]));
  return path;
}

// Both canvases: their labels by parent, the stacks, and what the page shows.
const READ = `return (async () => {
  const { state } = await import("/editor/state.js");
  const { serializeSnapshot } = await import("/model/payload.js");
  const canvases = state.canvases.map((canvas) => {
    const map = canvas.id === state.activeCanvasId ? state.data : canvas.map;
    const session = state.canvasSessions.get(canvas.id);
    const history = canvas.id === state.activeCanvasId ? state.history : session ? session.history : [];
    const tree = {};
    for (const node of Object.values(map.nodes)) {
      if (node.children.length) tree[node.label] = node.children.map((id) => map.nodes[id].label);
    }
    return { name: canvas.name, tree, history: history.length };
  });
  return {
    active: state.canvases.findIndex((canvas) => canvas.id === state.activeCanvasId),
    canvases,
    undoDisabled: document.getElementById("undoBtn").disabled,
    editors: document.querySelectorAll(".inline-editor").length,
  };
})();`;

async function openBook(space) {
  const app = await launchApp({ display, args: [twoSheetBook(space.dir)], env: space.env });
  // What the page holds once the frames asked for by the input have come.
  app.read = async () => {
    await app.execAsync(`await new Promise((r) => setTimeout(r, 300)); ${frames} ${frames}`);
    return app.execAsync(READ);
  };
  return app;
}

async function clickTab(app, index) {
  const at = await app.exec(`const r = document.querySelectorAll("#canvasTabList .canvas-tab")[${index}].getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await app.pointer([{ type: "pointerMove", x: at.x, y: at.y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
}

test("Tab as soon as the tabs of a start-up workbook show, then Enter: one child, its editor ended by the Enter", { skip }, async () => {
  const space = workspace("kmind-busy-");
  const app = await openBook(space);
  try {
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
    await app.keys(TAB);
    await sleep(600);
    await app.keys(ENTER);
    const view = await app.read();
    assert.deepEqual(view.canvases[0].tree, { 甲中心: ["甲一", "甲二", "新主题"] });
    assert.deepEqual([view.canvases[0].history, view.editors, view.undoDisabled], [1, 0, false]);
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a switch right after an edit: the edit stays on its canvas, the other keeps an empty history", { skip }, async () => {
  const space = workspace("kmind-busy-");
  const app = await openBook(space);
  try {
    // The tab is pressed where it stands in the maximized window.
    await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
    await app.waitFor(`return innerWidth === ${display.width} && innerHeight === ${display.height} &&
      document.activeElement && document.activeElement.id === "topicInputProxy"`);
    // Typed on the central topic, then Tab and a name; on a busy machine the switch comes
    // before their editors have opened.
    await app.keys(`甲${TAB}丙`);
    await clickTab(app, 1);
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab")[1].getAttribute("aria-selected") === "true"`);
    const view = await app.read();
    assert.deepEqual([view.active, view.editors], [1, 0]);
    assert.deepEqual(view.canvases[1], { name: "乙页", tree: { 乙中心: ["乙一"] }, history: 0 });
    assert.equal(view.undoDisabled, true, "撤销 follows the shown canvas's own history");
    assert.deepEqual(view.canvases[0].tree, { 甲: ["甲一", "甲二", "丙"] });
    assert.equal(view.canvases[0].history, 3);
  } finally {
    await app.quit();
    space.remove();
  }
});
