// The property panel, its toggles, the note, link and picture tools and the about dialog in
// Chromium with the fake shell.
import test from "node:test";
import assert from "node:assert/strict";
import { holdableFrames, holdFrames, openApp, reject } from "./harness.js";

const INSPECT = `(async () => {
  const { state } = await import("./editor/state.js");
  const byId = (id) => document.getElementById(id);
  return {
    workspace: byId("workspace").className,
    panelHidden: byId("propertyPanel").hidden,
    tabs: [...document.querySelectorAll("[data-panel-tab]")].map((t) => t.getAttribute("aria-selected")),
    pages: [...document.querySelectorAll("[data-panel-page]")].filter((p) => !p.hidden).map((p) => p.dataset.panelPage),
    history: state.history.length,
    toast: byId("toast").textContent,
    nodes: JSON.parse(JSON.stringify(state.data.nodes)),
    map: { layout: state.data.layout, lineStyle: state.data.lineStyle, lineWidth: state.data.lineWidth, palette: state.data.palette },
  };
})()`;

async function open(options) {
  const app = await openApp(options);
  app.read = () => app.page.evaluate(INSPECT);
  app.frames = () => app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  app.select = async (id) => {
    await app.page.evaluate((topic) => document.getElementById(`mind-node-${topic}`).click(), id);
    await app.frames();
  };
  return app;
}

test("property tabs open, switch and close the panel; opening it redraws no topic", async () => {
  const app = await open();
  const { page } = app;
  try {
    await page.evaluate(() => {
      window.__mutations = 0;
      new MutationObserver((list) => (window.__mutations += list.length)).observe(document.getElementById("nodes"), { subtree: true, childList: true, attributes: true });
    });
    await page.click('[data-panel-tab="style"]');
    await app.frames();
    let view = await app.read();
    assert.deepEqual([view.workspace, view.panelHidden, view.tabs, view.pages], ["workspace panel-open", false, ["true", "false", "false"], ["style"]]);
    assert.equal(await page.evaluate(() => window.__mutations), 0, "no topic element touched");
    await page.click('[data-panel-tab="markers"]');
    view = await app.read();
    assert.deepEqual([view.tabs, view.pages, view.panelHidden], [["false", "true", "false"], ["markers"], false]);
    await page.click('[data-panel-tab="markers"]');
    view = await app.read();
    assert.deepEqual([view.workspace, view.panelHidden, view.tabs], ["workspace", true, ["false", "false", "false"]]);
    assert.equal(await page.getAttribute("#propertyPanel", "aria-hidden"), "true");
    await page.click('[data-panel-tab="structure"]');
    await page.click("#closePanelBtn");
    assert.equal((await app.read()).panelHidden, true);
    // The outline toggle closes the panel and alternates its caption.
    await page.click('[data-panel-tab="style"]');
    await page.click("#outlineBtn");
    view = await app.read();
    assert.deepEqual([view.panelHidden, view.workspace, await page.textContent("#outlineBtn")], [true, "workspace outline-open", "思维导图"]);
    await page.click('[data-panel-tab="style"]');
    view = await app.read();
    assert.deepEqual([view.panelHidden, view.workspace, await page.textContent("#outlineBtn")], [false, "workspace panel-open", "大纲"]);
  } finally {
    await app.close();
  }
});

test("a selection change alone lists no topics of the map; the count follows adds and deletes", async () => {
  const app = await open();
  const { page } = app;
  try {
    const count = () => page.textContent("#nodeCount");
    assert.equal(await count(), "5 个主题");
    // Every listing of the map's topics (Object.keys, for...in, entries) is counted.
    await page.evaluate(async () => {
      const { state } = await import("./editor/state.js");
      window.__listings = 0;
      state.data.nodes = new Proxy(state.data.nodes, {
        ownKeys: (target) => {
          window.__listings += 1;
          return Reflect.ownKeys(target);
        },
      });
    });
    const listings = () => page.evaluate(() => window.__listings);
    await app.select("branch1");
    await app.select("branch2");
    await page.keyboard.press("ArrowDown");
    await app.frames();
    assert.equal(await listings(), 0, "clicks and an arrow key");
    await page.evaluate(async () => {
      const { addNode } = await import("./editor/commands.js");
      addNode(false);
    });
    await page.keyboard.press("Escape");
    await app.frames();
    assert.equal(await count(), "6 个主题");
    await app.select("branch1");
    assert.equal(await count(), "6 个主题");
    await page.keyboard.press("Delete");
    await app.frames();
    assert.equal(await count(), "5 个主题", "branch1 had no children");
  } finally {
    await app.close();
  }
});

test("style page: typing is one undo entry at blur, clicks one each, colours disabled deep in the tree", async () => {
  const app = await open();
  const { page } = app;
  try {
    await page.click('[data-panel-tab="style"]');
    await app.select("branch1");
    await page.click("#nodeLabel");
    await page.keyboard.press("End");
    await page.keyboard.type("甲乙丙");
    let view = await app.read();
    assert.deepEqual([view.nodes.branch1.label, view.history], ["分支主题 1甲乙丙", 0]);
    assert.equal(await page.textContent("#mind-node-branch1 .node-text"), "分支主题 1甲乙丙", "the canvas follows each keystroke");
    await page.click("#boldBtn");
    view = await app.read();
    assert.deepEqual([view.history, view.nodes.branch1.bold], [2, true], "the blur's entry, then the click's");
    await page.selectOption("#fontSizeSelect", "20");
    await page.click('#shapePicker [data-shape="pill"]');
    await page.click('#textAlignPicker [data-align="right"]');
    view = await app.read();
    assert.deepEqual([view.history, view.nodes.branch1.fontSize, view.nodes.branch1.shape, view.nodes.branch1.textAlign], [5, 20, "pill", "right"]);
    assert.equal(await page.getAttribute('#shapePicker [data-shape="pill"]', "aria-checked"), "true");
    // The custom popover: the grid applies a fixed fill; the trigger then shows it is custom.
    await page.click("#customColorTrigger");
    await page.click('#customColorGrid [data-custom-fill="#2492ff"]');
    view = await app.read();
    assert.deepEqual([view.nodes.branch1.color, view.nodes.branch1.fillColor], ["custom", "#2492ff"]);
    assert.equal(await page.getAttribute("#customColorTrigger", "class"), "text-button custom-color-trigger active");
    await page.fill("#customColorHexInput", "12345");
    await page.press("#customColorHexInput", "Enter");
    assert.equal((await app.read()).toast, "请输入 6 位十六进制颜色值");
    assert.equal(await page.inputValue("#customColorHexInput"), "2492ff");
    // Pressing the note tool closes the colour popover.
    await page.click("#noteToolBtn");
    assert.equal(await page.isHidden("#customColorPopover"), true);
    // A topic below a main branch: every colour control is disabled.
    await page.evaluate(async () => {
      const { addNode } = await import("./editor/commands.js");
      addNode(false);
    });
    await page.keyboard.press("Escape");
    await app.frames();
    assert.equal(await page.isDisabled('#colorPicker [data-color="red"]'), true);
    assert.equal(await page.isDisabled("#boldBtn"), false);
  } finally {
    await app.close();
  }
});

test("structure page: layouts, lines and palettes redraw at once and are one entry each", async () => {
  const app = await open();
  const { page } = app;
  try {
    await page.click('[data-panel-tab="structure"]');
    await page.click('#layoutPicker [data-layout="org"]');
    await app.frames();
    assert.ok(await page.$("#mind-node-branch1.down"), "the org chart is drawn at once");
    await page.selectOption("#lineStyleSelect", "straight");
    await page.selectOption("#lineWidthSelect", "2.2");
    await page.selectOption("#themeSelect", "natural");
    const view = await app.read();
    assert.deepEqual(view.map, { layout: "org", lineStyle: "straight", lineWidth: 2.2, palette: "natural" });
    assert.deepEqual([view.history, view.toast, view.nodes.root.fillColor], [4, "已切换为自然清新", "#e97870"]);
    await page.click("#undoBtn");
    await page.click("#undoBtn");
    assert.equal(await page.inputValue("#lineWidthSelect"), "1.5");
    assert.equal(await page.inputValue("#themeSelect"), "timeless");
  } finally {
    await app.close();
  }
});

test("markers are set from the page and drawn on the topic", async () => {
  const app = await open();
  const { page } = app;
  try {
    await page.click('[data-panel-tab="markers"]');
    await app.select("branch2");
    await page.click('[data-marker-group="priority"][data-marker-id="p1"]');
    await page.click('[data-marker-group="flag"][data-marker-id="red"]');
    await page.click('[data-marker-group="priority"][data-marker-id="p2"]');
    assert.deepEqual(await page.$$eval("#mind-node-branch2 .node-marker", (list) => list.map((m) => m.getAttribute("aria-label"))), ["红旗", "优先级 2"]);
    assert.equal(await page.getAttribute('[data-marker-group="priority"][data-marker-id="p2"]', "aria-pressed"), "true");
    assert.equal(await page.getAttribute('[data-marker-group="priority"][data-marker-id="p1"]', "aria-pressed"), "false");
    await page.click("#clearMarkersBtn");
    assert.equal(await page.$$eval("#mind-node-branch2 .node-marker", (list) => list.length), 0);
    assert.equal((await app.read()).history, 4);
  } finally {
    await app.close();
  }
});

test("note and link popovers; a link opens only through the bridge, and its refusal is shown", async () => {
  const app = await open({ answers: { open_external_url: reject("unknown command open_external_url") } });
  const { page } = app;
  try {
    await app.select("branch1");
    await page.click("#noteToolBtn");
    await app.frames();
    assert.equal(await page.evaluate(() => document.activeElement.id), "toolbarNodeNote");
    await page.keyboard.type("一条笔记");
    assert.equal(await page.textContent("#toolbarNoteCount"), "4");
    await page.click("#saveNoteBtn");
    let view = await app.read();
    assert.deepEqual([view.nodes.branch1.note, view.toast, await page.isHidden("#toolbarNotePopover")], ["一条笔记", "笔记已保存", true]);
    assert.equal(await page.inputValue("#nodeNote"), "一条笔记");
    // Typed without saving, then a canvas press: dropped.
    await page.click("#noteToolBtn");
    await app.frames();
    await page.keyboard.type("丢弃");
    await page.mouse.click(300, 700);
    assert.equal(await page.isHidden("#toolbarNotePopover"), true);
    assert.equal((await app.read()).nodes.branch1.note, "一条笔记");

    // The topic's note badge selects it alone and opens the popover under the note tool.
    await app.select("branch2");
    await page.click("#mind-node-branch1 .note-icon");
    await app.frames();
    const placed = await page.evaluate(() => [document.getElementById("toolbarNotePopover").getBoundingClientRect().left, document.getElementById("noteToolBtn").getBoundingClientRect().left, document.activeElement.id]);
    assert.deepEqual([Math.round(placed[0]), placed[2]], [Math.round(placed[1]), "toolbarNodeNote"]);
    assert.equal(await page.inputValue("#toolbarNodeNote"), "一条笔记");
    await page.mouse.click(300, 700);

    await app.select("branch1");
    await page.click("#linkToolBtn");
    await app.frames();
    await page.keyboard.type("mailto:a@b.c");
    await page.click("#saveLinkBtn");
    assert.equal((await app.read()).toast, "链接格式不正确");
    await page.fill("#nodeLink", "Example.COM/Docs");
    await page.click("#saveLinkBtn");
    view = await app.read();
    assert.deepEqual([view.nodes.branch1.link, view.toast], ["https://example.com/Docs", "链接已保存"]);
    const pages = page.context().pages().length;
    await page.click("#mind-node-branch1 .link-icon");
    await page.waitForFunction(() => document.getElementById("toast").textContent === "无法打开这个链接");
    const calls = await app.calls((c) => c.name === "open_external_url");
    assert.deepEqual(calls.map((c) => c.args), [{ url: "https://example.com/Docs" }]);
    assert.equal(page.context().pages().length, pages, "no window opened");
    assert.ok(page.url().endsWith("/index.html"), "no navigation");
    assert.ok(app.consoleMessages.some((m) => m.type === "error" && m.text.includes("opening the link failed")));
  } finally {
    await app.close();
  }
});

test("pictures: chosen through the tool, refused above 8 MiB before reading, previewed and removed", async () => {
  const app = await open();
  const { page } = app;
  try {
    const png = Buffer.from(
      await page.evaluate(() => {
        const canvas = document.createElement("canvas");
        canvas.width = 120;
        canvas.height = 80;
        const context = canvas.getContext("2d");
        context.fillStyle = "#2492ff";
        context.fillRect(0, 0, 120, 80);
        return canvas.toDataURL("image/png").split(",")[1];
      }),
      "base64",
    );
    await app.select("branch3");
    const chooser = page.waitForEvent("filechooser");
    await page.click("#imageToolBtn");
    await (await chooser).setFiles({ name: "小图.png", mimeType: "image/png", buffer: png });
    await page.waitForFunction(() => document.getElementById("toast").textContent === "图片已插入主题");
    assert.ok(await page.$("#mind-node-branch3 img.node-image"));
    let view = await app.read();
    assert.deepEqual([view.nodes.branch3.image.name, view.nodes.branch3.image.width, view.history], ["小图.png", 120, 1]);
    // 8 MiB + 1 byte: refused by its size, the reader never runs.
    const refused = await page.evaluate(async () => {
      const { state } = await import("./editor/state.js");
      let read = false;
      const original = FileReader.prototype.readAsDataURL;
      FileReader.prototype.readAsDataURL = function (...args) {
        read = true;
        return original.apply(this, args);
      };
      const input = document.getElementById("imageInput");
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(8388609)], "big.png", { type: "image/png" }));
      input.files = transfer.files;
      input.dispatchEvent(new Event("change"));
      await new Promise((r) => setTimeout(r, 50));
      FileReader.prototype.readAsDataURL = original;
      return { read, toast: document.getElementById("toast").textContent, history: state.history.length };
    });
    assert.deepEqual(refused, { read: false, toast: "图片大小不能超过 8 MB", history: 1 });
    // Double click opens the preview; a click on the backdrop closes it and clears it.
    await page.dblclick("#mind-node-branch3 img.node-image");
    assert.equal(await page.evaluate(() => document.getElementById("imagePreviewDialog").open), true);
    assert.equal(await page.getAttribute("#imagePreview", "alt"), "小图.png");
    await page.mouse.click(5, 5);
    await app.frames();
    assert.equal(await page.evaluate(() => document.getElementById("imagePreviewDialog").open), false);
    assert.deepEqual([await page.getAttribute("#imagePreview", "src"), await page.getAttribute("#imagePreview", "alt")], [null, "主题图片预览"]);
    // Two topics selected: the tool is disabled.
    await page.evaluate(async () => {
      const { state, render } = await import("./editor/state.js");
      state.selectedIds = new Set(["branch1", "branch2"]);
      state.selectedId = "branch2";
      render();
    });
    assert.equal(await page.isDisabled("#imageToolBtn"), true);
  } finally {
    await app.close();
  }
});

test("the about dialog shows the version the native side reports", async () => {
  const app = await open({ answers: { app_version: "9.8.7" } });
  const { page } = app;
  try {
    await page.click("#aboutBtn");
    assert.equal(await page.evaluate(() => document.getElementById("aboutDialog").open), true);
    assert.equal(await page.textContent("#appVersion"), "9.8.7");
    assert.equal(await page.$$eval(".about-release-notes li", (list) => list.length), 4);
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.getElementById("aboutDialog").open), false);
  } finally {
    await app.close();
  }
});

// The link field and the zoom field are filled, focused and selected a frame after their tool
// opens; on a busy machine the user may click into the field and type before that frame.
test("a field filled a frame after its tool opens keeps what was typed into it first", async () => {
  const app = await open({ beforeLoad: holdableFrames });
  const { page } = app;
  const centre = (selector) =>
    page.evaluate((s) => {
      const box = document.querySelector(s).getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }, selector);
  const clickAt = async (selector) => {
    const at = await centre(selector);
    await page.mouse.click(at.x, at.y);
  };
  try {
    await app.select("branch1");
    for (const [tool, field, shut] of [["#linkToolBtn", "#nodeLink", "#linkToolBtn"], ["#zoomResetBtn", "#zoomInput", "#zoomResetBtn"]]) {
      await holdFrames(page, true);
      await clickAt(tool);
      await clickAt(field);
      await page.keyboard.type("12");
      await holdFrames(page, false);
      await app.frames();
      await page.keyboard.type("3");
      // The field's own text (empty for the link, the zoom's) stays, with the keys at the caret.
      const value = await page.inputValue(field);
      assert.ok(value.includes("123") && value.length === (field === "#zoomInput" ? 6 : 3), `${field}: ${value}`);
      await clickAt(shut);
      await app.frames();
    }
  } finally {
    await app.close();
  }
});
