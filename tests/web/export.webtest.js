// The 导出 menu, the scope dialog, their cancel paths and toasts, the editor held still
// while an all-canvases export walks the canvases, and an exported underline as Chromium
// draws it, with the fake shell.
import test from "node:test";
import assert from "node:assert/strict";
import { delayed, openApp, reject } from "./harness.js";
import { underlineDrawings } from "../export-consumers.js";

const mapOf = (label, extra = {}) => ({
  version: 1, title: "季度计划", rootId: "r",
  nodes: {
    r: { id: "r", parentId: null, label, children: ["k"] },
    k: { id: "k", parentId: "r", label: `${label} 分支`, side: "right", children: [] },
  },
  ...extra,
});
const documentOf = (names) =>
  JSON.stringify({ version: 2, activeCanvasId: "c0", canvases: names.map((name, i) => ({ id: `c${i}`, name, map: mapOf(`中心 ${i + 1}`) })) });
const written = (name) => ({ canceled: false, skipped: false, name, path: `/docs/${name}` });

async function openWith(names, answers = {}) {
  const app = await openApp({
    answers: {
      take_pending_project: { content: documentOf(names), format: "json", name: "计划.kmind", path: "/docs/计划.kmind", bytes: null },
      activate_project_path: null,
      ...answers,
    },
  });
  await app.page.waitForFunction((n) => document.querySelectorAll("#canvasTabList .canvas-tab").length === n, names.length);
  return app;
}

const toast = (app) => app.page.evaluate(() => document.getElementById("toast").textContent);
const exportCalls = (app) => app.calls((call) => call.name === "save_export");
const idle = (app) => app.page.waitForFunction(() => document.getElementById("exportBusyOverlay").hidden, null, { timeout: 20000 });
async function choose(app, type, scope) {
  await app.page.click("#exportBtn");
  await app.page.click(`#exportMenu [data-export="${type}"]`);
  await app.page.waitForFunction(() => document.getElementById("exportScopeDialog").open);
  if (scope === "Escape") await app.page.keyboard.press("Escape");
  else await app.page.click(`#exportScopeDialog button[value="${scope}"]`);
}
const view = (app) =>
  app.page.evaluate(async () => {
    const { state } = await import("/editor/state.js");
    return {
      active: state.activeCanvasId, data: state.canvases.findIndex((c) => c.map === state.data), selected: [...state.selectedIds],
      transform: { ...state.transform }, history: state.history.length, dirty: state.isDirty,
      drawn: document.querySelector("#nodes .mind-node .node-text")?.textContent,
    };
  });

test("the menu: seven entries in order, placed under the button, hidden by a press outside or a popover", async () => {
  const app = await openWith(["画布 1"]);
  try {
    await app.page.click("#exportBtn");
    const menu = await app.page.evaluate(() => {
      const m = document.getElementById("exportMenu").getBoundingClientRect();
      const b = document.getElementById("exportBtn").getBoundingClientRect();
      const entries = [...document.querySelectorAll("#exportMenu [data-export]")].map((e) => [e.dataset.export, e.querySelector("strong").textContent, e.querySelector("span").textContent]);
      return { gap: Math.round(m.top - b.bottom), right: Math.abs(Math.round(m.right - b.right)), entries };
    });
    assert.deepEqual(menu.entries, [
      ["project", "可编辑导图", "分享后可继续打开修改"], ["png", "PNG 图片", "高清无损位图"], ["svg", "SVG 矢量图", "可无限缩放的矢量格式"],
      ["pdf", "PDF 文档", "适合打印和分享"], ["jpg", "JPG 图片", "高清导图图片"], ["word", "Word 文档", "导图图片与主题大纲"], ["excel", "Excel 表格", "结构化主题明细"],
    ]);
    assert.deepEqual([menu.gap, menu.right], [7, 0]);
    const hidden = () => app.page.evaluate(() => document.getElementById("exportMenu").hidden);
    await app.page.click("#exportBtn");
    assert.equal(await hidden(), true, "a second click hides it");
    await app.page.click("#exportBtn");
    await app.page.mouse.click(600, 500);
    assert.equal(await hidden(), true, "a press outside hides it");
    await app.page.click("#exportBtn");
    await app.page.click("#noteToolBtn");
    assert.equal(await hidden(), true, "a popover hides it");
  } finally {
    await app.close();
  }
});

test("scope dialog: modal to the keyboard and the pointer, the focus kept inside and given back", async () => {
  const app = await openWith(["画布 1"]);
  try {
    const before = await view(app);
    await app.page.click("#exportBtn");
    await app.page.click(`#exportMenu [data-export="png"]`);
    await app.page.waitForFunction(() => document.getElementById("exportScopeDialog").open);
    const inside = () => app.page.evaluate(() => document.getElementById("exportScopeDialog").contains(document.activeElement));
    assert.equal(await inside(), true, "the focus is on the dialog's first choice");
    // Three buttons: Tab goes round them, Shift+Tab back.
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await app.page.keyboard.press(key);
      assert.equal(await inside(), true, `${key} stays in the dialog`);
    }
    // A press beside the dialog lands on the backdrop, not on a topic.
    const hit = await app.page.evaluate(() => document.elementFromPoint(12, innerHeight / 2)?.id ?? "");
    assert.equal(hit, "exportScopeBackdrop");
    // With the focus taken off the dialog by that press, editor keys still go nowhere: no new
    // topic, no deletion, no edit, no undo.
    const { height } = await app.page.evaluate(() => ({ height: innerHeight }));
    await app.page.mouse.click(12, height / 2);
    for (const key of ["Insert", "Delete", "Backspace", "Control+z", "a", "F2"]) await app.page.keyboard.press(key);
    assert.equal(await app.page.evaluate(() => document.getElementById("exportScopeDialog").open), true);
    const during = await view(app);
    assert.deepEqual([during.history, during.selected, during.drawn], [before.history, before.selected, before.drawn]);
    assert.equal(await app.page.evaluate(() => document.querySelectorAll("#nodes .mind-node").length), 2);
    await app.page.keyboard.press("Escape");
    await app.page.waitForFunction(() => !document.getElementById("exportScopeDialog").open && document.getElementById("exportScopeBackdrop").hidden);
    assert.equal(await inside(), false);
    assert.equal((await exportCalls(app)).length, 0);
  } finally {
    await app.close();
  }
});

test("scope dialog and toasts: Escape and 取消 export nothing; canceled, refused and unavailable exports say so", async () => {
  const app = await openWith(["画布 1", "画布 2"], { save_export: written("计划.png") });
  try {
    for (const scope of ["Escape", "cancel"]) {
      await choose(app, "png", scope);
      await app.page.waitForFunction(() => !document.getElementById("exportScopeDialog").open);
      await app.page.waitForFunction(async () => (await import("/editor/state.js")).state.pendingExportType === "");
    }
    assert.equal((await exportCalls(app)).length, 0);
    assert.ok(!(await toast(app)).includes("导出"), "no toast of an export");

    await choose(app, "png", "current");
    // The busy state comes a frame after the choice: wait for the hand-over itself.
    await app.page.waitForFunction(() => window.__fakeShell.calls().some((c) => c.kind === "command" && c.name === "save_export"));
    await idle(app);
    const [call] = await exportCalls(app);
    assert.equal(call.args.suggestedName, "计划.png");
    assert.ok(["PNG 已导出", "文件已成功导出，但系统无法自动打开"].includes(await toast(app)));

    const table = [
      ["svg", "all", { canceled: true, skipped: false, name: "", path: "" }, "已取消导出", "计划-全部画布.svg"],
      ["jpg", "current", reject("Permission denied (os error 13)"), "导出失败，请重试", "计划.jpg"],
      // The document writers: their file reaches the dialog, or, while a writer is not
      // there yet, its message is the toast and nothing is handed over.
      ["pdf", "current", { canceled: true, skipped: false, name: "", path: "" }, "已取消导出", "计划.pdf"],
      ["excel", "all", { canceled: true, skipped: false, name: "", path: "" }, "已取消导出", "计划-全部画布.xlsx"],
    ];
    const NOT_YET = "该格式的导出暂不可用";
    for (const [type, scope, answer, message, name] of table) {
      const before = (await exportCalls(app)).length;
      if (answer) await app.setAnswer("save_export", answer);
      // Two rows in a row end with the same toast: the earlier one must not answer for this one.
      await app.page.evaluate(() => (document.getElementById("toast").textContent = ""));
      await choose(app, type, scope);
      await idle(app);
      await app.page.waitForFunction(
        (texts) => texts.includes(document.getElementById("toast").textContent),
        [message, ...(["pdf", "excel"].includes(type) ? [NOT_YET] : [])],
      );
      const shown = await toast(app);
      const calls = await exportCalls(app);
      assert.deepEqual(calls.slice(before).map((c) => c.args.suggestedName), shown === NOT_YET ? [] : [name], `${type} ${scope}`);
    }
  } finally {
    await app.close();
  }
});

test("an all-canvases export holds the editor still, refuses a second export and ends where it began, also after a failure", async () => {
  const app = await openWith(["画布 1", "画布 2", "画布 3"], { save_export: delayed(1500, written("季度计划-全部画布.png")) });
  try {
    // On canvas 2, its branch selected, zoomed in.
    await app.page.click(".canvas-tab >> nth=1");
    await app.page.waitForFunction(() => document.querySelector("#nodes .mind-node .node-text")?.textContent === "中心 2");
    await app.page.click('#nodes .mind-node[data-id="k"]');
    await app.page.click("#zoomInBtn");
    await app.page.evaluate(async () => {
      const { saveNow, setDirtyState } = await import("/editor/state.js");
      setDirtyState(false);
      saveNow();
    });
    const before = await view(app);
    assert.deepEqual([before.active, before.selected, before.dirty], ["c1", ["k"], false]);

    await choose(app, "png", "all");
    await app.page.waitForFunction(() => !document.getElementById("exportBusyOverlay").hidden);
    // Keys, undo, save and the pointer reach nothing; a second export is refused.
    await app.page.keyboard.press("Tab");
    await app.page.keyboard.press("Delete");
    await app.page.keyboard.press("Control+z");
    await app.page.keyboard.press("Control+s");
    await app.page.mouse.click(...(await app.page.evaluate(() => {
      const r = document.getElementById("addChildBtn").getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    })));
    await app.page.evaluate(() => {
      document.getElementById("exportBtn").click();
      document.querySelector('#exportMenu [data-export="svg"]').click();
    });
    assert.equal(await toast(app), "正在导出，请等待当前导出完成");
    assert.equal(await app.page.evaluate(() => document.getElementById("exportScopeDialog").open), false);
    // A dropped document and a close request wait for it too: nothing replaces or closes the editor.
    await app.page.evaluate(() => (document.getElementById("toast").textContent = ""));
    await app.emitFileDrop({ type: "drop", paths: ["/docs/D.kmind"] });
    assert.equal(await toast(app), "正在导出，请等待当前导出完成");
    await app.page.evaluate(() => (document.getElementById("toast").textContent = ""));
    assert.equal(await app.emitCloseRequested(), true, "the close was held back");
    assert.equal(await toast(app), "正在导出，请等待当前导出完成");
    await idle(app);
    const after = await view(app);
    assert.deepEqual(after, before);
    const calls = await exportCalls(app);
    // The title of the canvas on screen names the file.
    assert.deepEqual(calls.map((c) => c.args.suggestedName), ["季度计划-全部画布.png"]);
    assert.ok(!(await app.commandNames()).includes("save_project"), "Ctrl+S saved nothing");
    assert.ok(!(await app.commandNames()).includes("open_dropped_project"), "the drop opened nothing");
    const destroyed = await app.page.evaluate(() => window.__fakeShell.calls().some((c) => c.kind === "window" && c.name === "destroy"));
    assert.equal(destroyed, false, "the window stayed");

    // The third canvas cannot be drawn: its message, and the editor back as it was.
    await app.page.evaluate(() => {
      const original = URL.createObjectURL;
      let count = 0;
      URL.createObjectURL = (blob) => {
        count += 1;
        if (count === 3) throw new Error("画布无法绘制");
        return original.call(URL, blob);
      };
    });
    await choose(app, "jpg", "all");
    await idle(app);
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "画布无法绘制");
    assert.deepEqual(await view(app), before);
    assert.equal((await exportCalls(app)).length, 1, "nothing written");
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// The whole project's file holds every change, so it replaces the changed document without
// asking; one canvas's file lacks the others, so the prompt comes first.
test("an editable export of all canvases opens without asking; of the current canvas it asks first", async () => {
  const app = await openWith(["画布 1", "画布 2"], {
    save_export: written("季度计划-全部画布.kmind"),
    open_project_path: { content: documentOf(["画布 1", "画布 2"]), name: "季度计划-全部画布.kmind" },
  });
  const change = () =>
    app.page.evaluate(async () => {
      const { commit } = await import("/editor/state.js");
      commit((map) => (map.nodes[map.rootId].label = `改动 ${Date.now()}`));
    });
  const asked = () => app.page.evaluate(() => document.getElementById("exitSaveDialog").open);
  const installed = () => app.calls((call) => call.name === "activate_project_path").then((calls) => calls.slice(1));
  try {
    await change();
    await choose(app, "project", "all");
    await idle(app);
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "可编辑导图 已导出");
    assert.equal(await asked(), false);
    assert.deepEqual((await installed()).map((c) => c.args.path), ["/docs/季度计划-全部画布.kmind"]);
    assert.equal((await view(app)).dirty, false);

    await change();
    await app.setAnswer("save_export", written("季度计划-画布 1.kmind"));
    await choose(app, "project", "current");
    await app.page.waitForFunction(() => document.getElementById("exitSaveDialog").open);
    await app.page.click('#exitSaveDialog button[value="cancel"]');
    await idle(app);
    assert.equal((await installed()).length, 1, "the current-canvas file stays unopened");
    const kept = await view(app);
    assert.deepEqual([kept.dirty, await app.page.evaluate(() => document.querySelectorAll(".canvas-tab").length)], [true, 2]);
  } finally {
    await app.close();
  }
});

// Ten rasters of large canvases held at once beside their stacked picture cost the web
// process hundreds of megabytes: each is placed as soon as it is drawn, and let go.
test("the stacked picture of all canvases holds one canvas's raster at a time", async () => {
  const app = await openWith(["画布 1", "画布 2", "画布 3"], { save_export: written("季度计划-全部画布.png"), open_path: null });
  try {
    await app.page.evaluate(() => {
      const rasters = new Set();
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, options) {
        if (options?.willReadFrequently) rasters.add(this);
        return getContext.call(this, kind, options);
      };
      const drawImage = CanvasRenderingContext2D.prototype.drawImage;
      window.__placed = [];
      CanvasRenderingContext2D.prototype.drawImage = function (source, ...rest) {
        if (source instanceof HTMLCanvasElement) {
          const alive = [...rasters].filter((c) => c !== this.canvas && c.width * c.height > 0);
          window.__placed.push(alive.length);
        }
        return drawImage.call(this, source, ...rest);
      };
    });
    await choose(app, "png", "all");
    await idle(app);
    assert.equal(await toast(app), "PNG 已导出");
    assert.deepEqual(await app.page.evaluate(() => window.__placed), [1, 1, 1]);
  } finally {
    await app.close();
  }
});

// An underline named on a text and on its lines is drawn twice here, darker at its edges.
test("an underlined label of an exported SVG is drawn by Chromium once", async () => {
  const app = await openWith(["画布 1"], { save_export: written("计划.svg"), open_path: null });
  try {
    await app.page.evaluate(async () => {
      const { commit } = await import("/editor/state.js");
      commit((map) => Object.assign(map.nodes.k, { label: "下划线标签\nunderlined", underline: true }));
    });
    await choose(app, "svg", "current");
    await app.page.waitForFunction(() => window.__fakeShell.calls().some((c) => c.kind === "command" && c.name === "save_export"));
    await idle(app);
    const [call] = await exportCalls(app);
    const svg = Buffer.from(call.args.bytes.$bytes, "base64").toString("utf8");
    assert.match(svg, /underline/);
    const drawn = await app.page.evaluate(underlineDrawings, svg);
    assert.ok(drawn.plain > 0, "drawn with an underline");
    assert.equal(drawn.once, 0, "the underline drawn once");
  } finally {
    await app.close();
  }
});
