// Keyboard and pointer input in the real program (WebKitGTK) with real X input (xdotool),
// where it differs from Chromium: Shift+Tab arrives as key "Unidentified", keys typed
// right after an add land before its editor has opened, and a busy page runs the handlers
// of a double press long after the presses happened.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { appAvailable, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const READ = `return (async () => {
  const { state } = await import("./editor/state.js");
  const labels = Object.fromEntries(Object.values(state.data.nodes).map((n) => [n.id, n.label]));
  const childLabels = (id) => state.data.nodes[id].children.map((child) => state.data.nodes[child].label);
  return {
    primary: state.selectedId,
    primaryLabel: labels[state.selectedId],
    history: state.history.length,
    count: Object.keys(state.data.nodes).length,
    tree: Object.fromEntries(Object.keys(labels).filter((id) => state.data.nodes[id].children.length).map((id) => [labels[id], childLabels(id)])),
    editor: document.querySelector(".inline-editor")?.value ?? null,
    editors: document.querySelectorAll(".inline-editor").length,
    focus: document.activeElement?.id || document.activeElement?.className || "",
  };
})();`;

const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function revealedApp() {
  const app = await launchApp({ display });
  // Real keys go to the window that has the X input focus.
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized && state.focused, { timeout: 10000 });
  await app.waitForStartup(display);
  const origin = await app.windowState();
  app.read = () => app.execAsync(READ);
  // Screen point of a page point (the frameless window's page starts at its corner).
  app.screen = ([x, y]) => [String(origin.x + x), String(origin.y + y)];
  app.centerOf = (selector) =>
    app.exec(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`, selector);
  app.x = (...args) => display.x11("xdotool", ...args);
  app.clickTopic = async (id) => {
    await app.x("mousemove", ...app.screen(await app.centerOf(`#mind-node-${id} .node-text`)), "click", "1");
    await app.waitFor(`return document.activeElement && document.activeElement.id === "topicInputProxy" &&
      document.getElementById("nodes").getAttribute("aria-activedescendant") === "mind-node-${id}"`);
  };
  // Waits until no editor is on its way or open and the page has drawn.
  app.settle = () => app.waitFor(`return !document.querySelector(".inline-editor")`).then(() => app.execAsync(frames));
  return app;
}

test("Shift+Tab adds a child on the proxy and from inside the text editor", { skip }, async () => {
  const app = await revealedApp();
  try {
    await app.clickTopic("branch1");
    // What the engine reports for Shift+Tab, so the test shows the fault it guards against.
    await app.exec(`window.__keys = []; document.addEventListener("keydown", (e) => __keys.push([e.key, e.code, e.keyCode]), true);`);
    await app.x("key", "shift+Tab");
    await app.waitFor(`return document.querySelector(".inline-editor")`);
    assert.deepEqual((await app.exec("return __keys"))[1], ["Unidentified", "Tab", 9]);
    let view = await app.read();
    assert.deepEqual([view.editor, view.count, view.focus], ["新主题", 6, "inline-editor"]);
    await app.x("type", "--delay", "20", "one");
    await app.x("key", "shift+Tab");
    await app.waitFor(`return document.querySelector(".inline-editor")?.value === "新主题"`);
    view = await app.read();
    assert.deepEqual(view.tree["分支主题 1"], ["one"]);
    assert.deepEqual(view.tree.one, ["新主题"]);
    assert.deepEqual([view.count, view.focus], [7, "inline-editor"]);
  } finally {
    await app.quit();
  }
});

// A real composition on the hidden topic input proxy: GTK's own input method composes a
// dead key with the next letter (a preedit, then the committed text), as a pinyin input
// method composes on a user's machine.
test("a dead key composed with a letter on the proxy opens one editor with the composed text", { skip }, async () => {
  // A layout that holds the dead key: xdotool would otherwise bind it to a spare key code
  // for the one press and take it back at once, and GTK, reading the key map only when the
  // press comes, may read it after it was taken back (seen on a busy machine).
  await display.x11("setxkbmap", "-layout", "us", "-variant", "intl");
  const app = await revealedApp();
  try {
    await app.clickTopic("branch1");
    await app.exec(`window.__compositions = [];
      const proxy = document.getElementById("topicInputProxy");
      for (const type of ["compositionstart", "compositionend"]) proxy.addEventListener(type, (e) => __compositions.push(type + ":" + e.data));`);
    await app.x("key", "dead_acute");
    await app.waitFor(`return __compositions.includes("compositionstart:")`);
    await app.x("key", "e");
    await app.waitFor(`return document.querySelector(".inline-editor")?.value === "é"`);
    await app.x("type", "--delay", "20", "t");
    await app.x("key", "Return");
    await app.settle();
    const view = await app.read();
    assert.deepEqual([view.primary, view.primaryLabel, view.history, view.editors], ["branch1", "ét", 1, 0]);
    assert.ok((await app.exec("return __compositions")).includes("compositionend:é"));
  } finally {
    await app.quit();
    await display.x11("setxkbmap", "-layout", "us");
  }
});

// Two compositions in a row: the second begins on the proxy before the first's text has been
// taken off it (the zero-delay tasks that take it are held until then, as a busy page can
// run them late), and adds after that text.
test("a composition that begins before the last one's text was taken adds after it", { skip }, async () => {
  await display.x11("setxkbmap", "-layout", "us", "-variant", "intl");
  const app = await revealedApp();
  try {
    await app.clickTopic("branch1");
    await app.exec(`window.__starts = [];
      const proxy = document.getElementById("topicInputProxy");
      const real = window.setTimeout.bind(window);
      const held = [];
      let hold = false;
      window.setTimeout = (fn, ms, ...args) => (hold ? held.push(() => fn(...args)) : real(fn, ms, ...args));
      addEventListener("compositionend", () => { if (__starts.length === 1) hold = true; }, true);
      addEventListener("compositionstart", () => {
        __starts.push(proxy.value);
        if (hold) {
          hold = false;
          real(() => held.splice(0).forEach((fn) => fn()), 0);
        }
      }, true);`);
    await app.x("key", "--delay", "30", "dead_acute", "e", "dead_grave", "a");
    await app.waitFor(`return document.querySelector(".inline-editor")?.value?.length >= 2`);
    await app.x("key", "Return");
    await app.settle();
    const view = await app.read();
    assert.deepEqual(await app.exec("return __starts"), ["", "é"], "the second composition began beside the first's text");
    assert.deepEqual([view.primaryLabel, view.history, view.editors], ["éà", 1, 0]);
  } finally {
    await app.quit();
    await display.x11("setxkbmap", "-layout", "us");
  }
});

// A map of about `count` topics below the central topic, in branches of ten.
const bigMap = (count) => `return (async () => {
  const { applyImportedProject } = await import("./editor/state.js");
  const nodes = { r: { id: "r", parentId: null, label: "中心", children: [] } };
  let made = 0;
  for (let b = 0; made < ${count}; b += 1) {
    const id = "b" + b;
    nodes[id] = { id, parentId: "r", label: "分支 " + b, children: [], side: b % 2 ? "left" : "right" };
    nodes.r.children.push(id);
    made += 1;
    for (let c = 0; c < 9 && made < ${count}; c += 1) {
      const child = id + "-" + c;
      nodes[child] = { id: child, parentId: id, label: "主题 " + b + "." + c, children: [] };
      nodes[id].children.push(child);
      made += 1;
    }
  }
  applyImportedProject({ version: 1, title: "大图", rootId: "r", nodes }, "");
  await new Promise((r) => setTimeout(r, 300));
})();`;

for (const size of [0, 5000]) {
  test(`keys typed right after an add belong to its editor, in order (${size || "starter"} map)`, { skip, timeout: 120000 }, async () => {
    const app = await revealedApp();
    try {
      const parent = size ? "b0-0" : "branch1";
      if (size) await app.execAsync(bigMap(size));
      await app.execAsync(`const { selectNode } = await import("./editor/commands.js");
        selectNode(${JSON.stringify(parent)});
        document.getElementById("topicInputProxy").focus();`);
      const before = (await app.read()).count;
      // One burst of real keys: each lands before the editor it belongs to has opened.
      await app.x("key", "--delay", size ? "8" : "1", "Tab", "o", "n", "e", "Tab", "t", "w", "o", "Return", "Return", "x", "Return");
      const parentLabel = size ? "主题 0.0" : "分支主题 1";
      const done = `const { state } = await import("./editor/state.js");
        const nodes = state.data.nodes;
        const labels = (id) => nodes[id].children.map((c) => nodes[c].label).join("|");
        const one = nodes[${JSON.stringify(parent)}].children.map((c) => nodes[c]).find((n) => n.label === "one");
        return Boolean(one) && labels(one.id) === "two|x" && !document.querySelector(".inline-editor");`;
      const end = Date.now() + 60000;
      while (!(await app.execAsync(done)) && Date.now() < end) await sleep(100);
      await app.execAsync(frames);
      const view = await app.read();
      assert.deepEqual(view.tree[parentLabel], ["one"]);
      // Enter ended "two"; the next Enter added its sibling, whose editor took "x".
      assert.deepEqual(view.tree.one, ["two", "x"]);
      assert.deepEqual([view.count, view.editors, view.primaryLabel, view.focus], [before + 3, 0, "x", "topicInputProxy"]);
    } finally {
      await app.quit();
    }
  });
}

// A page kept busy by each press for `ms`, as a big redraw would.
const busyPresses = (ms) => `window.__busyMs = ${ms};
document.getElementById("nodes").addEventListener("pointerdown", () => {
  const end = performance.now() + window.__busyMs;
  while (performance.now() < end) {}
}, true);`;

test("a double press counts by when the presses happened: on a busy page, and held long", { skip }, async () => {
  const app = await revealedApp();
  try {
    await app.exec(busyPresses(700));
    const at = app.screen(await app.centerOf("#mind-node-branch2 .node-text"));
    await app.x("mousemove", ...at);
    await app.x("click", "--repeat", "2", "--delay", "120", "1");
    await app.waitFor(`return document.querySelector(".inline-editor")`, { timeout: 5000 });
    let view = await app.read();
    assert.deepEqual([view.editor, view.primary], ["分支主题 2", "branch2"]);
    await app.x("key", "Escape");
    await app.settle();

    // The second press held for 400 ms: its click must not close the editor it opened.
    await app.exec("window.__busyMs = 0;");
    const at3 = app.screen(await app.centerOf("#mind-node-branch3 .node-text"));
    await app.x("mousemove", ...at3, "click", "1");
    await sleep(100);
    await app.x("mousedown", "1");
    await sleep(400);
    await app.x("mouseup", "1");
    await sleep(300);
    await app.execAsync(frames);
    view = await app.read();
    assert.deepEqual([view.editor, view.primary, view.focus], ["分支主题 3", "branch3", "inline-editor"]);
  } finally {
    await app.quit();
  }
});

// Rows of the screenshot, between y0 and y1 around x, that show the tooltip bubble's colour.
async function bubbleRows(app, x, y0, y1) {
  const { decodePng } = await import("./png.js");
  const { width, channels, pixels } = decodePng(await app.screenshot());
  let rows = 0;
  for (let y = Math.max(0, y0); y < y1; y += 1) {
    for (let dx = -12; dx <= 12; dx += 1) {
      const i = (y * width + x + dx) * channels;
      if (Math.abs(pixels[i] - 0x30) < 6 && Math.abs(pixels[i + 1] - 0x35) < 6 && Math.abs(pixels[i + 2] - 0x3b) < 6) {
        rows += 1;
        break;
      }
    }
  }
  return rows;
}

test("tooltips: the save button's two tips follow the state, its bubble shows whole, the fit button has one", { skip }, async () => {
  const app = await revealedApp();
  try {
    const tips = `const b = document.getElementById(arguments[0]); return [b.title, b.dataset.tooltip];`;
    assert.deepEqual(await app.exec(tips, "saveProjectBtn"), ["当前内容已保存", "当前内容已保存"]);
    await app.clickTopic("branch1");
    await app.x("type", "--delay", "20", "ab");
    await app.x("key", "Return");
    await app.settle();
    assert.deepEqual(await app.exec(tips, "saveProjectBtn"), ["保存当前修改", "保存当前修改"]);
    assert.deepEqual(await app.exec(tips, "fitBtn"), ["适应画布", "适应画布"]);

    // The bubble hangs 8 px below the button, past the top bar's lower edge, about 22 px high.
    const save = await app.exec(`const b = document.getElementById("saveProjectBtn").getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.bottom), Math.round(document.querySelector(".topbar").getBoundingClientRect().bottom)];`);
    await app.x("mousemove", ...app.screen([save[0], save[1] - 5]));
    await sleep(300);
    const below = await bubbleRows(app, save[0], save[1], save[1] + 40);
    assert.ok(below >= 16 && save[1] + 8 + below > save[2] + 10, `bubble rows below 保存: ${below}`);

    // The fit button sits at the bottom edge: its bubble opens above.
    const fit = await app.exec(`const b = document.getElementById("fitBtn").getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.top)];`);
    await app.x("mousemove", ...app.screen([fit[0], fit[1] + 5]));
    await sleep(300);
    assert.ok((await bubbleRows(app, fit[0], fit[1] - 40, fit[1])) >= 16, "bubble above 适应画布");
  } finally {
    await app.quit();
  }
});
