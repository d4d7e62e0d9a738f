import test from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { openApp } from "./harness.js";

// Every drawing pass sets the window title; the title bar tests look at the other calls.
const windowCalls = async (app) =>
  (await app.calls((c) => c.kind === "window" && c.name !== "setTitle")).map((c) => c.name);

test("title bar: buttons, and double clicks outside the title and the window buttons", async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await page.click("#minimizeWindowBtn");
    await page.click("#toggleMaximizeWindowBtn");
    assert.deepEqual(await windowCalls(app), ["minimize", "toggleMaximize"]);

    const toggles = async () => (await windowCalls(app)).filter((n) => n === "toggleMaximize").length;
    const cases = [
      [".window-titlebar-spacer", 1],
      ["#saveStatus", 1],
      ["#documentTitleRegion", 0],
      // Two clicks on the button itself, nothing from the double click.
      ["#toggleMaximizeWindowBtn", 2],
    ];
    for (const [selector, expected] of cases) {
      const before = await toggles();
      await page.dblclick(selector);
      assert.equal((await toggles()) - before, expected, selector);
    }
    const minimizes = (await windowCalls(app)).filter((n) => n === "minimize").length;
    await page.dblclick("#minimizeWindowBtn");
    assert.equal((await windowCalls(app)).filter((n) => n === "minimize").length - minimizes, 2);

    // Close asks the shell; with no guard registered the shell then destroys the window.
    await page.click("#closeWindowBtn");
    await page.waitForFunction(() => window.__fakeShell.destroyed() === 1);
    assert.deepEqual((await windowCalls(app)).slice(-2), ["close", "destroy"]);
  } finally {
    await app.close();
  }
});

test("the narrow-window title bar (760 px and less)", async () => {
  const app = await openApp({ viewport: { width: 740, height: 600 } });
  const measure = () =>
    app.page.evaluate(() => {
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      return {
        status: style("#saveStatus").display,
        spacerColumn: style(".window-titlebar-spacer").gridColumnStart,
        titleWidth: document.querySelector("#documentTitleRegion").getBoundingClientRect().width,
        controlsRight: document.querySelector(".window-controls").getBoundingClientRect().right,
        // A second grid row would put cells below the 32 px bar.
        rows: Math.max(...[...document.querySelectorAll(".window-titlebar > *")].map((e) => e.getBoundingClientRect().bottom)) <= 32 ? 1 : 2,
      };
    });
  try {
    const narrow = await measure();
    assert.equal(narrow.status, "none");
    assert.equal(narrow.spacerColumn, "2");
    assert.ok(narrow.titleWidth >= 120 && narrow.titleWidth <= 740 * 0.38 + 0.5, `title ${narrow.titleWidth}`);
    assert.equal(narrow.controlsRight, 740);
    assert.equal(narrow.rows, 1);

    await app.page.setViewportSize({ width: 1200, height: 700 });
    const wide = await measure();
    assert.notEqual(wide.status, "none");
    assert.equal(wide.spacerColumn, "3");
    assert.equal(wide.titleWidth, 420);
    assert.equal(wide.controlsRight, 1200);
    assert.equal(wide.rows, 1, "every cell on one row although the markup order differs");
  } finally {
    await app.close();
  }
});

test("showToast shows text, not markup, for 1,800 ms from the latest call", async () => {
  const app = await openApp();
  try {
    const { page } = app;
    // Installed time flows on by itself until paused.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const show = (text) => page.evaluate(async (t) => (await import("/shell/toast.js")).showToast(t), text);
    const state = () =>
      page.evaluate(() => {
        const toast = document.getElementById("toast");
        return { visible: toast.classList.contains("visible"), text: toast.textContent, children: toast.children.length };
      });
    await show("<b>第一条</b>");
    assert.deepEqual(await state(), { visible: true, text: "<b>第一条</b>", children: 0 });
    await page.clock.runFor(1000);
    await show("第二条");
    await page.clock.runFor(1799);
    assert.deepEqual(await state(), { visible: true, text: "第二条", children: 0 });
    await page.clock.runFor(1);
    assert.deepEqual(await state(), { visible: false, text: "第二条", children: 0 });
    const look = await page.evaluate(() => {
      const style = getComputedStyle(document.getElementById("toast"));
      return { position: style.position, zIndex: style.zIndex, pointer: style.pointerEvents, bottom: style.bottom };
    });
    assert.deepEqual(look, { position: "fixed", zIndex: "100", pointer: "none", bottom: "30px" });
  } finally {
    await app.close();
  }
});

test("a press anywhere runs every outside-press check in order, keeping what it fell inside", async () => {
  const app = await openApp();
  try {
    const { page } = app;
    // The menus of other parts, and hooks that record their calls; the colour section and
    // the note popover are the page's own.
    await page.evaluate(async () => {
      const { installOutsidePress } = await import("/shell/outside-press.js");
      const add = (html) => document.body.insertAdjacentHTML("beforeend", html);
      // The page's own export menu, once it has one, gets the entry pressed below.
      const exportMenu = document.getElementById("exportMenu");
      if (exportMenu) exportMenu.insertAdjacentHTML("beforeend", '<button id="exportItem">PNG</button>');
      else add('<div id="exportMenu"><button id="exportItem">PNG</button></div>');
      add('<div id="nodeContextMenu"><button>删除</button></div>');
      add('<div id="canvasContextMenu"></div>');
      add('<div class="zoom-control"><button id="zoomBtn">100%</button></div>');
      window.hookCalls = [];
      const record = (name) => (...args) => window.hookCalls.push([name, ...args]);
      installOutsidePress({
        finishTitleEdit: record("finishTitleEdit"),
        setCustomColorPopoverOpen: record("setCustomColorPopoverOpen"),
        setZoomMenuOpen: record("setZoomMenuOpen"),
        closeToolbarPopovers: record("closeToolbarPopovers"),
      });
    });
    const openAll = () =>
      page.evaluate(() => {
        for (const id of ["exportMenu", "nodeContextMenu", "canvasContextMenu"]) document.getElementById(id).hidden = false;
        window.hookCalls = [];
      });
    const after = () =>
      page.evaluate(() => ({
        hidden: ["exportMenu", "nodeContextMenu", "canvasContextMenu"].filter((id) => document.getElementById(id).hidden),
        hooks: window.hookCalls.map((call) => call.join(" ")),
      }));
    const press = (selector) =>
      page.evaluate((s) => {
        const target = document.querySelector(s);
        target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, composed: true }));
      }, selector);

    await openAll();
    await press("#canvas");
    assert.deepEqual(await after(), {
      hidden: ["exportMenu", "nodeContextMenu", "canvasContextMenu"],
      hooks: ["setCustomColorPopoverOpen false", "setZoomMenuOpen false", "closeToolbarPopovers"],
    });

    const cases = [
      ["#exportItem", ["nodeContextMenu", "canvasContextMenu"], 3],
      ["#exportBtn", ["nodeContextMenu", "canvasContextMenu"], 3],
      ["#colorPicker .color-swatch", ["exportMenu", "nodeContextMenu", "canvasContextMenu"], 2],
      ["#zoomBtn", ["exportMenu", "nodeContextMenu", "canvasContextMenu"], 2],
      ["#toolbarNodeNote", ["exportMenu", "nodeContextMenu", "canvasContextMenu"], 2],
      ["#noteToolBtn", ["exportMenu", "nodeContextMenu", "canvasContextMenu"], 2],
    ];
    for (const [selector, hidden, hookCount] of cases) {
      await openAll();
      await press(selector);
      const result = await after();
      assert.deepEqual(result.hidden, hidden, selector);
      assert.equal(result.hooks.length, hookCount, `${selector}: ${result.hooks}`);
    }

    // A running title edit ends on a press elsewhere, not on the field itself.
    await page.evaluate(() => document.getElementById("documentTitleRegion").classList.add("editing"));
    await openAll();
    await press("#documentTitle");
    assert.ok(!(await after()).hooks.includes("finishTitleEdit"));
    await openAll();
    await press("#canvas");
    assert.equal((await after()).hooks[0], "finishTitleEdit");
  } finally {
    await app.close();
  }
});

test("a resize refreshes the view, then the tab arrows, in the next frame", async () => {
  const app = await openApp();
  try {
    await app.page.evaluate(async () => {
      const { installResizeRefresh } = await import("/shell/resize.js");
      window.refreshes = [];
      installResizeRefresh({
        updateTransform: () => window.refreshes.push(["updateTransform", innerWidth]),
        updateCanvasNavigation: () => window.refreshes.push(["updateCanvasNavigation", innerWidth]),
      });
    });
    await app.page.setViewportSize({ width: 1000, height: 700 });
    await app.page.waitForFunction(() => window.refreshes.length >= 2);
    const refreshes = await app.page.evaluate(() => window.refreshes);
    assert.deepEqual(refreshes.slice(0, 2), [
      ["updateTransform", 1000],
      ["updateCanvasNavigation", 1000],
    ]);
  } finally {
    await app.close();
  }
});

test("shell styles: workspace columns, the drop bar, top-bar hover", async () => {
  const app = await openApp({ viewport: { width: 1400, height: 800 } });
  try {
    const { page } = app;
    const columns = (classes) =>
      page.evaluate((c) => {
        const workspace = document.getElementById("workspace");
        workspace.className = `workspace ${c}`;
        const style = getComputedStyle(workspace);
        return {
          columns: style.gridTemplateColumns,
          canvas: getComputedStyle(document.querySelector(".canvas-panel")).display,
        };
      }, classes);
    const cases = [
      ["", "1400px", "block"],
      ["panel-open", "1114px 286px", "block"],
      ["search-open", "340px 1060px", "block"],
      ["search-open panel-open", "340px 774px 286px", "block"],
      ["outline-open", "1400px", "none"],
      ["outline-open search-open panel-open", "1400px", "none"],
    ];
    for (const [classes, expected, canvas] of cases) {
      assert.deepEqual(await columns(classes), { columns: expected, canvas }, classes || "(none)");
    }

    const bar = await page.evaluate(() => {
      const indicator = document.getElementById("dropIndicator");
      indicator.hidden = false;
      indicator.className = "drop-indicator insert-before";
      indicator.style.height = "40px";
      indicator.style.width = "120px";
      const style = getComputedStyle(indicator);
      const dot = getComputedStyle(indicator, "::before");
      return { height: style.height, dot: [dot.width, dot.left, dot.top] };
    });
    assert.deepEqual(bar, { height: "3px", dot: ["9px", "-4px", "-3px"] });

    await page.hover("#newMapBtn");
    const hover = await page.evaluate(() => getComputedStyle(document.getElementById("newMapBtn")).backgroundColor);
    assert.equal(hover, "rgb(227, 230, 234)");
    await page.hover("#exportBtn");
    const primary = await page.evaluate(() => getComputedStyle(document.getElementById("exportBtn")).backgroundColor);
    assert.equal(primary, "rgb(207, 79, 71)");
    await page.hover("#saveProjectBtn", { force: true });
    const disabled = await page.evaluate(() => getComputedStyle(document.getElementById("saveProjectBtn")).backgroundColor);
    assert.equal(disabled, "rgba(0, 0, 0, 0)");

    // Too narrow for both groups: the right group takes a row of its own, nothing scrolls.
    await page.setViewportSize({ width: 1000, height: 700 });
    const groups = await page.evaluate(() => ({
      leftBottom: document.querySelector(".brand-actions").getBoundingClientRect().bottom,
      rightTop: document.querySelector(".top-actions").getBoundingClientRect().top,
      rightEnd: document.querySelector(".top-actions").getBoundingClientRect().right,
      scrolls: document.querySelector(".topbar").scrollWidth > 1000,
    }));
    assert.ok(groups.leftBottom <= groups.rightTop && groups.rightEnd <= 1000, JSON.stringify(groups));
    assert.ok(!groups.scrolls);
  } finally {
    await app.close();
  }
});

test("the content policy refuses inline and foreign scripts", async () => {
  const foreign = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/javascript" });
    response.end("window.foreignRan = true;");
  });
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  const app = await openApp();
  try {
    const result = await app.page.evaluate(async (src) => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (event) => violations.push(event.violatedDirective));
      const load = (script) =>
        new Promise((resolve) => {
          script.onload = () => resolve("loaded");
          script.onerror = () => resolve("refused");
          document.head.append(script);
          if (!script.src) setTimeout(() => resolve("inline"), 50);
        });
      const remote = document.createElement("script");
      remote.src = src;
      const inline = document.createElement("script");
      inline.textContent = "window.inlineRan = true;";
      const own = document.createElement("script");
      own.type = "module";
      own.src = "/shell/toast.js";
      return {
        remote: await load(remote),
        inline: await load(inline),
        own: await load(own),
        ran: [Boolean(window.foreignRan), Boolean(window.inlineRan)],
        violations,
      };
    }, `http://localhost:${foreign.address().port}/evil.js`);
    assert.equal(result.remote, "refused");
    assert.equal(result.own, "loaded");
    assert.deepEqual(result.ran, [false, false]);
    assert.ok(result.violations.length >= 2 && result.violations.every((d) => d.startsWith("script-src")), result.violations.join());
  } finally {
    await app.close();
    foreign.close();
  }
});
