// The canvas tab strip, its menu, the rename field, the delete dialog and "画布另存为" in
// Chromium with the fake shell.
import test from "node:test";
import assert from "node:assert/strict";
import { openApp, reject } from "./harness.js";

const mapOf = (label) => ({
  version: 1, title: "季度计划", rootId: "r",
  nodes: { r: { id: "r", parentId: null, label, children: [] } },
});
const documentOf = (names) =>
  JSON.stringify({
    version: 2,
    activeCanvasId: "c0",
    canvases: names.map((name, i) => ({ id: `c${i}`, name, map: mapOf(`中心 ${i + 1}`) })),
  });
const startup = (names) => ({
  take_pending_project: { content: documentOf(names), format: "json", name: "计划.kmind", path: "/docs/计划.kmind", bytes: null },
  activate_project_path: null,
});
const numbered = (count) => Array.from({ length: count }, (_, i) => `画布 ${i + 1}`);

async function openWith(names, options = {}) {
  const app = await openApp({ answers: { ...startup(names), ...(options.answers || {}) }, viewport: options.viewport });
  await app.page.waitForFunction((n) => document.querySelectorAll("#canvasTabList .canvas-tab").length === n, names.length);
  return app;
}

const strip = (app) =>
  app.page.evaluate(() => {
    const list = document.getElementById("canvasTabList");
    const prev = document.getElementById("canvasPrevBtn");
    const next = document.getElementById("canvasNextBtn");
    const add = document.getElementById("addCanvasBtn");
    return {
      tabs: [...list.children].map((tab) => [tab.textContent, tab.getAttribute("aria-selected")]),
      prev: prev.hidden ? "hidden" : prev.disabled ? "disabled" : "enabled",
      next: next.hidden ? "hidden" : next.disabled ? "disabled" : "enabled",
      add: [add.disabled, add.title],
      scrollLeft: list.scrollLeft,
    };
  });
const settled = (app) => app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
const toast = (app) => app.page.evaluate(() => document.getElementById("toast").textContent);
const editor = (app) =>
  app.page.evaluate(async () => {
    const { state } = await import("/editor/state.js");
    return {
      active: state.activeCanvasId,
      names: state.canvases.map((canvas) => canvas.name),
      isDirty: state.isDirty,
      root: state.data.nodes[state.data.rootId].label,
      name: state.currentProjectName,
    };
  });

test("the strip: tabs in order, names as text, arrows only on overflow and disabled at the ends", async () => {
  const app = await openWith(["画布 1", "<b>粗</b>", "画布 3"]);
  try {
    await settled(app);
    let s = await strip(app);
    assert.deepEqual(s.tabs, [["画布 1", "true"], ["<b>粗</b>", "false"], ["画布 3", "false"]]);
    assert.equal(await app.page.evaluate(() => document.querySelector("#canvasTabList b")), null, "no markup from a name");
    assert.deepEqual([s.prev, s.next], ["hidden", "hidden"]);
    assert.deepEqual(s.add, [false, "新建画布（最多 100 个）"]);
    assert.equal(
      await app.page.getAttribute(".canvas-tab >> nth=1", "title"),
      "<b>粗</b>（双击重命名，右键打开画布菜单）",
    );

    await app.page.click(".canvas-tab >> nth=2");
    assert.equal((await editor(app)).root, "中心 3", "a tab draws its own canvas");
    assert.equal(await app.page.evaluate(() => document.querySelector("#nodes .mind-node").textContent.trim()), "中心 3");

    // Twenty more canvases overflow the row; the added tab is scrolled into view.
    for (let i = 0; i < 20; i += 1) await app.page.click("#addCanvasBtn");
    // The row scrolls smoothly; the arrows follow every scroll.
    await app.page.waitForFunction(() => document.getElementById("canvasNextBtn").disabled);
    s = await strip(app);
    assert.equal(s.tabs.length, 23);
    assert.deepEqual(s.tabs.at(-1), ["画布 23", "true"]);
    assert.deepEqual([s.prev, s.next], ["enabled", "disabled"], "at the right end");
    const visible = await app.page.evaluate(() => {
      const row = document.getElementById("canvasTabList").getBoundingClientRect();
      const tab = document.querySelector(".canvas-tab[aria-selected=true]").getBoundingClientRect();
      return tab.left >= row.left - 1 && tab.right <= row.right + 1;
    });
    assert.ok(visible, "the active tab is whole in the row");
    await app.page.evaluate(() => {
      const list = document.getElementById("canvasTabList");
      list.style.scrollBehavior = "auto";
      list.scrollLeft = 0;
    });
    await settled(app);
    s = await strip(app);
    assert.deepEqual([s.prev, s.next], ["disabled", "enabled"], "at the left end");
    const step = await app.page.evaluate(() => Math.max(120, Math.floor(0.72 * document.getElementById("canvasTabList").clientWidth)));
    await app.page.click("#canvasNextBtn");
    await app.page.waitForFunction((x) => document.getElementById("canvasTabList").scrollLeft >= x - 1, step);
    await settled(app);
    assert.deepEqual([(await strip(app)).prev], ["enabled"]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("the menu: enable rules, placement inside the window, copy and paste, delete dialog", async () => {
  const app = await openWith(["画布 1"]);
  try {
    const menuState = () =>
      app.page.evaluate(() => {
        const menu = document.getElementById("canvasContextMenu");
        const r = menu.getBoundingClientRect();
        const item = (a) => menu.querySelector(`[data-canvas-action="${a}"]`).disabled;
        return { hidden: menu.hidden, paste: item("paste"), del: item("delete"), copy: item("copy"), saveAs: item("save-as"), right: innerWidth - r.right, bottom: innerHeight - r.bottom, width: r.width };
      });
    await app.page.evaluate(() =>
      document.querySelector(".canvas-tab").dispatchEvent(
        new MouseEvent("contextmenu", { clientX: innerWidth - 2, clientY: innerHeight - 2, bubbles: true, cancelable: true }),
      ),
    );
    let m = await menuState();
    assert.deepEqual([m.hidden, m.copy, m.paste, m.saveAs, m.del], [false, false, true, false, true], "only canvas: no delete; nothing copied: no paste");
    assert.equal(m.width, 208);
    assert.ok(Math.abs(m.right - 8) < 1 && Math.abs(m.bottom - 8) < 1, `8 px inside: ${m.right} ${m.bottom}`);
    await app.page.click("[data-canvas-action=paste]", { force: true });
    assert.equal((await menuState()).hidden, false, "a disabled item does nothing");

    await app.page.click("[data-canvas-action=copy]");
    assert.equal((await menuState()).hidden, true);
    assert.equal(await toast(app), "已复制画布“画布 1”");
    assert.equal((await editor(app)).isDirty, false);
    for (let i = 0; i < 2; i += 1) {
      await app.page.click(".canvas-tab >> nth=0", { button: "right" });
      await app.page.click("[data-canvas-action=paste]");
    }
    assert.deepEqual((await editor(app)).names, ["画布 1", "画布 1 副本", "画布 1 副本 2"]);
    assert.equal((await editor(app)).isDirty, true);

    // A press outside closes the menu; a right click on a topic too.
    await app.page.click(".canvas-tab >> nth=0", { button: "right" });
    await app.page.mouse.click(400, 300);
    assert.equal((await menuState()).hidden, true);

    // Delete an inactive canvas: Escape keeps it, 删除 removes it.
    await app.page.click(".canvas-tab >> nth=1", { button: "right" });
    assert.equal((await menuState()).del, false);
    await app.page.click("[data-canvas-action=delete]");
    const dialog = await app.page.evaluate(() => {
      const d = document.getElementById("deleteCanvasDialog");
      return { open: d.open, name: document.getElementById("deleteCanvasName").textContent, text: d.querySelector("p").textContent, width: d.getBoundingClientRect().width };
    });
    assert.deepEqual(dialog, {
      open: true,
      name: "画布 1 副本",
      text: "确定删除“画布 1 副本”吗？删除画布后不能直接撤销，请确认其中的内容已不再需要。",
      width: 390,
    });
    await app.page.keyboard.press("Escape");
    await settled(app);
    assert.equal((await editor(app)).names.length, 3);
    await app.page.click(".canvas-tab >> nth=1", { button: "right" });
    await app.page.click("[data-canvas-action=delete]");
    await app.page.click("#deleteCanvasDialog button[value=confirm]");
    await app.page.waitForFunction(() => document.querySelectorAll(".canvas-tab").length === 2);
    assert.deepEqual((await editor(app)).names, ["画布 1", "画布 1 副本 2"]);
    assert.equal((await editor(app)).active, (await app.page.evaluate(async () => (await import("/editor/state.js")).state.canvases[1].id)));
    assert.equal(await toast(app), "已删除画布“画布 1 副本”");
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("rename in place: Enter keeps, Escape discards, a blur keeps, 24 characters, one finish", async () => {
  const app = await openWith(["画布 1", "画布 2"]);
  try {
    const rename = async (index) => {
      await app.page.dblclick(`.canvas-tab >> nth=${index}`);
      await app.page.waitForSelector(".canvas-tab-input");
    };
    await rename(1);
    assert.equal((await editor(app)).active, "c1", "the first click of the double click switched");
    assert.deepEqual(
      await app.page.evaluate(() => {
        const input = document.activeElement;
        return [input.className, input.maxLength, input.getAttribute("aria-label"), input.selectionStart, input.selectionEnd];
      }),
      ["canvas-tab-input", 24, "画布名称", 0, 4],
    );
    await app.page.keyboard.type("新名字一二三四五六七八九十一二三四五六七八九十一二三");
    await app.page.keyboard.press("Escape");
    assert.deepEqual((await editor(app)).names, ["画布 1", "画布 2"]);
    assert.equal((await editor(app)).isDirty, false);

    await rename(1);
    await app.page.keyboard.type("   ");
    await app.page.keyboard.press("Enter");
    assert.deepEqual((await editor(app)).names, ["画布 1", "画布 2"], "blanks keep the name");
    assert.equal((await editor(app)).isDirty, false);

    await rename(1);
    await app.page.keyboard.type("x".repeat(30));
    // Chromium blurs the field while the rebuild removes it: that second finish must not count.
    await app.page.keyboard.press("Enter");
    assert.deepEqual((await editor(app)).names, ["画布 1", "x".repeat(24)]);
    assert.equal((await editor(app)).isDirty, true);
    const history = await app.page.evaluate(async () => (await import("/editor/state.js")).state.history.length);
    assert.equal(history, 0, "no undo entry");

    await rename(0);
    await app.page.keyboard.type("失焦");
    await app.page.mouse.click(500, 300);
    assert.deepEqual((await editor(app)).names, ["失焦", "x".repeat(24)]);

    // A redraw while the field is open finishes it once, keeping the text.
    await rename(0);
    await app.page.keyboard.type("重绘");
    await app.page.evaluate(async () => (await import("/editor/state.js")).render());
    assert.deepEqual((await editor(app)).names, ["重绘", "x".repeat(24)]);
    assert.equal(await app.page.$(".canvas-tab-input"), null);
    assert.equal(await app.page.locator(".canvas-tab").count(), 2);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("100 canvases: the add button and paste are disabled with their titles", async () => {
  const app = await openWith(numbered(100));
  try {
    const s = await strip(app);
    assert.deepEqual(s.add, [true, "已达到 100 个画布上限"]);
    await app.page.click(".canvas-tab >> nth=0", { button: "right" });
    await app.page.click("[data-canvas-action=copy]");
    await app.page.click(".canvas-tab >> nth=0", { button: "right" });
    assert.equal(await app.page.evaluate(() => document.querySelector("[data-canvas-action=paste]").disabled), true);
  } finally {
    await app.close();
  }
});

test("画布另存为: the active canvas alone goes to save_export as bytes and opens as the document", async () => {
  const written = { canceled: false, skipped: false, name: "季度计划-画布 2.kmind", path: "/docs/季度计划-画布 2.kmind" };
  const app = await openWith(["画布 1", "画布 2"], {
    answers: {
      save_export: written,
      open_project_path: { canceled: false, content: "", format: "json", name: written.name, path: written.path, bytes: null },
    },
  });
  try {
    // The export's own text, read back by the native side.
    await app.page.click(".canvas-tab >> nth=1", { button: "right" });
    const exportText = await app.page.evaluate(async () => {
      const { editableExport } = await import("/export/editable.js");
      const { state } = await import("/editor/state.js");
      const active = state.activeCanvasId;
      state.activeCanvasId = "c1";
      state.data = state.canvases[1].map;
      const text = editableExport("current").text;
      state.activeCanvasId = active;
      state.data = state.canvases[0].map;
      return text;
    });
    await app.setAnswer("open_project_path", { canceled: false, content: exportText, format: "json", name: written.name, path: written.path, bytes: null });
    await app.page.click("[data-canvas-action=save-as]");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "当前画布已另存为独立文件");
    const all = await app.calls((call) => ["save_export", "open_project_path", "activate_project_path"].includes(call.name));
    const calls = all.slice(all.findIndex((call) => call.name === "save_export"));
    const exported = calls[0].args;
    assert.equal(exported.suggestedName, "季度计划-画布 2.kmind");
    assert.ok(exported.bytes && typeof exported.bytes.$bytes === "string", "bytes travel as bytes, not a number list");
    const sent = JSON.parse(Buffer.from(exported.bytes.$bytes, "base64").toString("utf8"));
    assert.deepEqual([sent.activeCanvasId, sent.canvases.map((c) => c.id)], ["c1", ["c1"]]);
    assert.deepEqual(calls.slice(1).map((c) => [c.name, c.args.path]), [
      ["open_project_path", written.path],
      ["activate_project_path", written.path],
    ]);
    const after = await editor(app);
    assert.deepEqual([after.names, after.root, after.name, after.isDirty], [["画布 2"], "中心 2", written.name, false]);
  } finally {
    await app.close();
  }
});

test("画布另存为 with unsaved changes asks first; 取消 keeps the document, the file stays written", async () => {
  const written = { canceled: false, skipped: false, name: "a.kmind", path: "/docs/a.kmind" };
  const app = await openWith(["画布 1", "画布 2"], {
    answers: { save_export: written, open_project_path: { canceled: false, content: documentOf(["画布 1"]), format: "json", name: "a.kmind", path: "/docs/a.kmind", bytes: null } },
  });
  try {
    await app.page.click("#addCanvasBtn");
    await app.page.click(".canvas-tab >> nth=0", { button: "right" });
    await app.page.click("[data-canvas-action=save-as]");
    await app.page.waitForFunction(() => document.getElementById("exitSaveDialog").open);
    assert.equal((await editor(app)).active, "c0", "the menu's canvas became active first");
    await app.page.click("#exitSaveDialog button[value=cancel]");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "当前画布已另存为独立文件");
    const after = await editor(app);
    assert.deepEqual([after.names.length, after.isDirty], [3, true]);
    const names = await app.commandNames();
    assert.ok(!names.slice(names.indexOf("save_export")).includes("activate_project_path"), "the save target stays");

    // Canceling the save dialog shows nothing and leaves the chosen canvas active.
    await app.setAnswer("save_export", { canceled: true, skipped: false, name: "", path: "" });
    await app.page.evaluate(() => (document.getElementById("toast").textContent = ""));
    await app.page.click(".canvas-tab >> nth=1", { button: "right" });
    await app.page.click("[data-canvas-action=save-as]");
    await settled(app);
    assert.equal(await toast(app), "");
    assert.equal((await editor(app)).active, "c1");

    // A refused write shows the menu's own text; a written file that cannot be opened says so.
    await app.setAnswer("save_export", reject("Permission denied (os error 13)"));
    await app.page.click(".canvas-tab >> nth=1", { button: "right" });
    await app.page.click("[data-canvas-action=save-as]");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "画布另存为失败");
    await app.setAnswer("save_export", written);
    await app.setAnswer("open_project_path", reject("stream did not contain valid UTF-8"));
    await app.page.click(".canvas-tab >> nth=1", { button: "right" });
    await app.page.click("[data-canvas-action=save-as]");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "文件已成功导出，但系统无法自动打开");
    assert.equal((await editor(app)).names.length, 3, "the document stays");
  } finally {
    await app.close();
  }
});

// Keys and a click that all come before the next frame, as on a busy machine: the editors
// they ask for have not opened when the canvas is switched or the undo button pressed.
const pressAllAtOnce = (app, keys, selector) =>
  app.page.evaluate(
    ([list, target]) => {
      for (const key of list) {
        const event = new KeyboardEvent("keydown", { key, code: key === "Tab" ? "Tab" : "", bubbles: true, cancelable: true });
        (document.activeElement || document.body).dispatchEvent(event);
      }
      document.querySelector(target).click();
    },
    [keys, selector],
  );
const canvasTrees = (app) =>
  app.page.evaluate(async () => {
    const { state } = await import("/editor/state.js");
    const trees = state.canvases.map((canvas) => {
      const map = canvas.id === state.activeCanvasId ? state.data : canvas.map;
      const root = map.nodes[map.rootId];
      const history = canvas.id === state.activeCanvasId ? state.history : state.canvasSessions.get(canvas.id)?.history || [];
      return [root.label, root.children.map((id) => map.nodes[id].label), history.length];
    });
    return { active: state.activeCanvasId, trees, undoDisabled: document.getElementById("undoBtn").disabled, editors: document.querySelectorAll(".inline-editor").length };
  });

test("keys typed before their editors open stay on their canvas when the canvas is switched at once; undo the same", async () => {
  const app = await openWith(["甲", "乙"]);
  try {
    await app.page.waitForFunction(() => document.activeElement?.id === "topicInputProxy");
    await pressAllAtOnce(app, ["改", "Tab", "丙"], `#canvasTabList .canvas-tab[data-canvas-id="c1"]`);
    await settled(app);
    let view = await canvasTrees(app);
    assert.deepEqual(view, { active: "c1", trees: [["改", ["丙"], 3], ["中心 2", [], 0]], undoDisabled: true, editors: 0 });

    // On 乙: Tab and a letter, then 撤销 before the child's editor opens: the letter was
    // the child's name, and the undo takes back that name, not the child.
    await app.page.evaluate(() => document.getElementById("topicInputProxy").focus());
    await pressAllAtOnce(app, ["Tab", "x"], "#undoBtn");
    await settled(app);
    view = await canvasTrees(app);
    assert.deepEqual(view, { active: "c1", trees: [["改", ["丙"], 3], ["中心 2", ["新主题"], 1]], undoDisabled: false, editors: 0 });
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
