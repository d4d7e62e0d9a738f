// Composing on the selected topic in the real program (WebKitGTK under Xvfb, real keys
// through xdotool): GTK's own dead keys and a pinyin input method (IBus, ./input-method.js)
// start editing the topic after every way a panel closes or a press leaves the focus
// behind, and the pinyin candidates stand at the topic, not at the screen's corner.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { inputMethodMissing, startInputMethod } from "./input-method.js";
import { altDrag } from "./page-actions.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
const skipPinyin = skip || inputMethodMissing();
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

async function revealedApp(env = {}) {
  const app = await launchApp({ display, env });
  // Real keys go to the window that has the X input focus.
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized && state.focused, { timeout: 10000 });
  await app.waitForStartup(display);
  const origin = await app.windowState();
  app.x = (...args) => display.x11("xdotool", ...args);
  // Screen point of a page point (the frameless window's page starts at its corner).
  app.screen = ([x, y]) => [String(origin.x + x), String(origin.y + y)];
  app.origin = origin;
  app.box = (selector) =>
    app.exec(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
      return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`, selector);
  app.pointAt = async (selector) => {
    const b = await app.box(selector);
    return app.screen([Math.round((b.left + b.right) / 2), Math.round((b.top + b.bottom) / 2)]);
  };
  app.clickOn = async (selector, button = "1") => app.x("mousemove", ...(await app.pointAt(selector)), "click", button);
  app.shown = (id) => app.waitFor(`return !document.getElementById(${JSON.stringify(id)}).hidden`);
  app.gone = (id) => app.waitFor(`return document.getElementById(${JSON.stringify(id)}).hidden`);
  app.selectTopic = async (id) => {
    await app.clickOn(`#mind-node-${id} .node-text`);
    await app.waitFor(`return document.activeElement?.id === "topicInputProxy" &&
      document.getElementById("nodes").getAttribute("aria-activedescendant") === "mind-node-${id}"`);
  };
  app.editor = () => app.exec(`return document.querySelector(".inline-editor")?.value ?? null`);
  // Ends whatever editor (and composition in it) a composition opened, keeping nothing.
  app.dropEditor = async () => {
    for (let i = 0; i < 4 && (await app.editor()) !== null; i += 1) {
      await app.x("key", "Escape");
      await sleep(150);
    }
    await app.waitFor(`return !document.querySelector(".inline-editor")`);
    await app.execAsync(frames);
  };
  return app;
}

// Frames held back, as on a page too busy to draw: the next frame comes when released.
const HOLD_FRAMES = `window.__heldFrames = [];
  window.__frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => window.__heldFrames.push(callback);`;
const RELEASE_FRAMES = `window.requestAnimationFrame = window.__frame;
  window.__heldFrames.splice(0).forEach((callback) => window.__frame(callback));`;

// A key (as xdotool names it) or a click on an element (a selector).
const press = (app, what) => (/^[#[]/.test(what) ? app.clickOn(what) : app.x("key", what));
// Opens a panel (unless `open` is null) and closes it, waiting for each.
async function through(app, panel, open, close) {
  if (open) await press(app, open);
  await app.shown(panel);
  await press(app, close);
  await app.gone(panel);
}

// Every way, from one topic selected with the focus on it, that closes a panel or leaves the
// focus where a press or an editor put it. Each ends with one topic selected and no panel,
// field or menu holding the focus; one answers what to do once the composition is typed.
const ROADS = [
  ["the search closed by Escape", (app) => through(app, "searchPanel", "ctrl+f", "Escape")],
  ["the search closed by its ×", (app) => through(app, "searchPanel", "ctrl+f", "#closeSearchBtn")],
  ["the outline closed by its ×", (app) => through(app, "outlinePanel", "#outlineBtn", "#closeOutlineBtn")],
  ["the outline closed by its button", (app) => through(app, "outlinePanel", "#outlineBtn", "#outlineBtn")],
  ["the outline closed by opening the search, the search by its ×", async (app) => {
    await through(app, "outlinePanel", "#outlineBtn", "ctrl+f");
    await through(app, "searchPanel", null, "#closeSearchBtn");
  }],
  ["the property panel closed by its ×", (app) => through(app, "propertyPanel", '[data-panel-tab="style"]', "#closePanelBtn")],
  ["a press on the top bar", async (app) => {
    const at = await app.exec(`const bar = document.querySelector(".topbar").getBoundingClientRect();
      const y = Math.round(bar.top + bar.height / 2);
      for (let x = Math.round(bar.left) + 10; x < bar.right; x += 10) {
        if (document.elementFromPoint(x, y)?.classList.contains("topbar")) return [x, y];
      }
      return null;`);
    assert.ok(at, "a bare point of the top bar");
    await app.x("mousemove", ...app.screen(at), "click", "1");
  }],
  ["an item of the topic menu", async (app) => {
    await app.clickOn("#mind-node-root .node-text", "3");
    await app.shown("nodeContextMenu");
    await app.clickOn('[data-collapse-action="expand"]');
    await app.gone("nodeContextMenu");
  }],
  ["a topic added with Ctrl held and taken off again", async (app) => {
    for (const count of [2, 1]) {
      await app.x("mousemove", ...(await app.pointAt("#mind-node-branch2 .node-text")), "keydown", "ctrl", "click", "1", "keyup", "ctrl");
      await app.waitFor(`return document.querySelectorAll("#nodes .mind-node.selected").length === ${count}`);
    }
  }],
  ["a pan with Alt held", async (app) => {
    await altDrag(app, 40, 30);
  }],
  ["the topic editor ended by Enter on a page whose next frame is late", async (app) => {
    await app.x("key", "F2");
    await app.waitFor(`return document.activeElement?.classList.contains("inline-editor")`);
    await app.exec(HOLD_FRAMES);
    await app.x("key", "Return");
    return () => app.exec(RELEASE_FRAMES);
  }],
];

// Runs `compose` after every road; answers what the editor it opened holds, by road. A road
// that leaves the window unusable (what a fault can do) is noted, and the next one starts
// in a new window.
async function afterEveryRoad(launch, compose, wanted) {
  const found = {};
  let app = await launch();
  try {
    for (const [road, walk] of ROADS) {
      try {
        await app.selectTopic("branch1");
        const afterTyping = await walk(app);
        await compose(app);
        await afterTyping?.();
        found[road] = await app.waitFor(`const v = document.querySelector(".inline-editor")?.value;
          return v === ${JSON.stringify(wanted)} ? v : null`, { timeout: 4000 }).catch(() => app.editor());
        await app.dropEditor();
      } catch (error) {
        found[road] ??= null;
        found[road] = `${found[road]} (then: ${error.message.split("\n")[0]})`;
        await app.quit();
        app = await launch();
      }
    }
  } finally {
    await app.quit();
  }
  return found;
}

const everyRoad = (value) => Object.fromEntries(ROADS.map(([road]) => [road, value]));

test("after every road a dead key composed with a letter edits the selected topic", { skip, timeout: 180000 }, async () => {
  // A layout that holds the dead key (see input.apptest.js).
  await display.x11("setxkbmap", "-layout", "us", "-variant", "intl");
  try {
    const found = await afterEveryRoad(() => revealedApp(), (app) => app.x("key", "--delay", "40", "dead_acute", "e"), "é");
    assert.deepEqual(found, everyRoad("é"));
  } finally {
    await display.x11("setxkbmap", "-layout", "us");
  }
});

test("after every road the pinyin input method types 你好 on the selected topic", { skip: skipPinyin, timeout: 240000 }, async () => {
  const ime = await startInputMethod(display);
  try {
    const found = await afterEveryRoad(() => revealedApp(ime.env), async (app) => {
      await app.x("type", "--delay", "60", "nihao");
      await app.x("key", "space");
    }, "你好");
    assert.deepEqual(found, everyRoad("你好"));
  } finally {
    await ime.stop();
  }
});

test("the pinyin candidates stand under the selected topic, and at the canvas's edge for one out of view", { skip: skipPinyin, timeout: 120000 }, async () => {
  const ime = await startInputMethod(display);
  const app = await revealedApp(ime.env).catch(async (error) => {
    await ime.stop();
    throw error;
  });
  try {
    // Types nihao and answers the candidate window once it stands where `wanted` holds, or
    // the last place it was seen at. The engine tells the input method a new place only as
    // a composition goes on, so the list can show first where the last one stood.
    const listAfterTyping = async (wanted) => {
      await app.x("type", "--delay", "60", "nihao");
      const end = Date.now() + 5000;
      let list = null;
      for (;;) {
        list = (await ime.candidates()) ?? list;
        if ((list && wanted(list)) || Date.now() > end) break;
        await sleep(50);
      }
      assert.ok(list, "the candidate window shows");
      return list;
    };
    const screenBox = (b) => ({ left: app.origin.x + b.left, top: app.origin.y + b.top, right: app.origin.x + b.right, bottom: app.origin.y + b.bottom });
    await app.selectTopic("branch1");
    let text = screenBox(await app.box("#mind-node-branch1 .node-text"));
    const win = { left: app.origin.x, top: app.origin.y, right: app.origin.x + app.origin.width, bottom: app.origin.y + app.origin.height };
    const underText = (list) =>
      list.x >= win.left && list.y >= win.top && list.x < win.right && list.y < win.bottom &&
      Math.abs(list.x - text.left) <= 3 && list.y >= text.bottom - 1 && list.y <= text.bottom + 4;
    let list = await listAfterTyping(underText);
    assert.ok(underText(list), `list at (${list.x}, ${list.y}), the topic's text ends at (${text.left}, ${text.bottom})`);
    await app.x("key", "space");
    await app.waitFor(`return document.querySelector(".inline-editor")?.value === "你好"`);
    await app.dropEditor();

    // Panned until the topic stands above the canvas: the list stands under the canvas's top
    // edge, below the topic's text.
    const canvasTop = (await app.box("#canvas")).top;
    const pan = Math.round(-(text.bottom - app.origin.y - canvasTop) - 120);
    await altDrag(app, 0, pan);
    await app.waitFor(`return document.activeElement?.id === "topicInputProxy"`);
    text = screenBox(await app.box("#mind-node-branch1 .node-text"));
    assert.ok(text.bottom < app.origin.y + canvasTop, "the topic is out of view");
    const top = app.origin.y + canvasTop;
    const atEdge = (list) => Math.abs(list.x - text.left) <= 3 && list.y >= top && list.y <= top + 4;
    list = await listAfterTyping(atEdge);
    assert.ok(atEdge(list), `list at (${list.x}, ${list.y}), the canvas's top at ${top}`);
    await app.x("key", "space");
    await app.waitFor(`return document.querySelector(".inline-editor")?.value === "你好"`);
  } finally {
    await app.quit();
    await ime.stop();
  }
});
