// The document flows in Chromium with the fake shell: keys, buttons, dialogs, the title
// field, drops, the close guard and the start-up document.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { delayed, openApp, reject } from "./harness.js";

const saved = (name) => ({ canceled: false, skipped: false, name, path: `/docs/${name}` });
const canceledSave = { canceled: true, skipped: false, name: "", path: "" };
const starterText = (title = "我的思维导图") =>
  JSON.stringify({
    version: 2,
    activeCanvasId: "canvas-1",
    canvases: [
      {
        id: "canvas-1",
        name: "画布 1",
        map: {
          version: 1, templateId: "classic-balanced", templateRevision: 9, templateEdited: false, title,
          palette: "timeless", layout: "balanced", lineStyle: "curve", lineWidth: 1.5, lineColor: "#5f6670",
          summaries: [], rootId: "root",
          nodes: { root: { id: "root", parentId: null, label: "已打开的中心", color: "red", children: [] } },
        },
      },
    ],
  }, null, 2);
const opened = (name, content = starterText()) => ({ content, format: "json", name, path: `/docs/${name}`, bytes: null });

// The editor state as the page holds it (the same module instance the page runs).
const editorState = (app) =>
  app.page.evaluate(async () => {
    const { state } = await import("/editor/state.js");
    return {
      title: state.data.title,
      rootLabel: state.data.nodes[state.data.rootId].label,
      isDirty: state.isDirty,
      name: state.currentProjectName,
      pendingRename: state.pendingProjectRename,
      pendingName: state.pendingProjectName,
      history: state.history.length,
    };
  });
const markChanged = (app) =>
  app.page.evaluate(async () => {
    const { queueSave } = await import("/editor/state.js");
    queueSave();
  });
const text = (app, id) => app.page.evaluate((i) => document.getElementById(i).textContent, id);
const dialogOpen = (app, id) => app.page.evaluate((i) => document.getElementById(i).open, id);
// The prompt's decision comes with its close event, some time after the dialog shut.
const pressEscape = async (app) => {
  await app.page.keyboard.press("Escape");
  for (;;) {
    const decided = await app.page.evaluate(async () => {
      const { state } = await import("/editor/state.js");
      return state.pendingWindowClose === null && !document.getElementById("exitSaveDialog").open;
    });
    if (decided) return;
    await app.page.waitForTimeout(20);
  }
};
const commands = async (app, name) => (await app.calls((c) => c.kind === "command" && c.name === name)).map((c) => c.args);

test("Ctrl+S, Ctrl+Shift+S and the buttons save through one queue", async () => {
  // Long enough for the three requests to come in while the first save runs, also under load.
  const app = await openApp({ answers: { save_project: delayed(4000, saved("我的思维导图.kmind")) } });
  try {
    assert.equal(await app.page.evaluate(() => document.getElementById("saveProjectBtn").disabled), true);
    await markChanged(app);
    assert.equal(await app.page.evaluate(() => document.getElementById("saveProjectBtn").disabled), false);
    await app.page.keyboard.press("Control+s");
    await app.page.keyboard.press("Control+Shift+S");
    await app.page.click("#saveAsProjectBtn");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent.startsWith("已保存"));
    let saves = await commands(app, "save_project");
    assert.equal(saves.length, 1, "the later requests joined the running save");
    assert.equal(saves[0].saveAs, false);
    assert.match(saves[0].suggestedName, /^\d{8}中心主题\.kmind$/);
    assert.deepEqual([await text(app, "saveStatus"), await text(app, "toast")], ["已保存", "已保存 我的思维导图.kmind"]);
    assert.equal((await editorState(app)).isDirty, false);

    await app.page.keyboard.press("Meta+Shift+S");
    await app.page.waitForFunction(() => window.__fakeShell.calls().filter((c) => c.name === "save_project").length === 2);
    saves = await commands(app, "save_project");
    assert.deepEqual([saves[1].saveAs, saves[1].suggestedName], [true, "我的思维导图.kmind"]);
  } finally {
    await app.close();
  }
});

test("a title edited in the title bar renames the file at the next save", async () => {
  const app = await openApp({ answers: { save_project: saved("a-b.kmind") } });
  try {
    await app.page.dblclick("#documentTitleRegion");
    assert.equal(await app.page.evaluate(() => document.activeElement.id), "documentTitle");
    assert.equal(await app.page.evaluate(() => document.getElementById("documentTitleRegion").classList.contains("editing")), true);
    await app.page.keyboard.type("a:b");
    await app.page.keyboard.press("Enter");
    let state = await editorState(app);
    assert.deepEqual([state.title, state.pendingRename, state.pendingName, state.history, state.isDirty], ["a:b", true, "a:b", 1, true]);
    assert.equal(await app.page.evaluate(() => document.getElementById("documentTitle").readOnly), true);

    await app.page.keyboard.press("Control+s");
    await app.page.waitForFunction(() => window.__fakeShell.calls().filter((c) => c.name === "save_project").length === 2);
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "已保存 a-b.kmind");
    const [first, second] = await commands(app, "save_project");
    // No file yet: the native side asks with the edited name.
    assert.deepEqual([first.suggestedName, first.renameCurrent], ["a-b.kmind", true]);
    assert.equal(JSON.parse(second.content).canvases[0].map.title, "a-b");
    state = await editorState(app);
    assert.deepEqual([state.title, state.name, state.pendingRename, state.isDirty], ["a-b", "a-b.kmind", false, false]);

    // Escape puts the title back but leaves the document changed; no rename is pending.
    await app.page.dblclick("#documentTitleRegion");
    await app.page.keyboard.type("临时");
    await app.page.keyboard.press("Escape");
    state = await editorState(app);
    assert.deepEqual([state.title, state.pendingRename, state.isDirty, state.history], ["a-b", false, true, 1]);

    // A double click and a press elsewhere, without typing, records nothing.
    await app.page.dblclick("#documentTitleRegion");
    await app.page.mouse.click(600, 500);
    state = await editorState(app);
    assert.deepEqual([state.pendingRename, state.history], [false, 1]);
    assert.equal(await app.page.evaluate(() => document.getElementById("documentTitleRegion").classList.contains("editing")), false);
  } finally {
    await app.close();
  }
});

test("dragging the title moves the window once the pointer has gone 5 px", async () => {
  const app = await openApp();
  try {
    const box = await app.page.locator("#documentTitleRegion").boundingBox();
    const [x, y] = [box.x + 20, box.y + box.height / 2];
    await app.page.mouse.move(x, y);
    await app.page.mouse.down();
    await app.page.mouse.move(x + 3, y);
    assert.equal((await app.calls((c) => c.name === "startDragging")).length, 0);
    await app.page.mouse.move(x + 3, y + 4);
    await app.page.mouse.move(x + 9, y + 4);
    await app.page.mouse.up();
    assert.equal((await app.calls((c) => c.name === "startDragging")).length, 1);
  } finally {
    await app.close();
  }
});

test("closing: a clean document goes at once; a changed one asks save, discard or cancel", async () => {
  const app = await openApp({ answers: { save_project: canceledSave } });
  try {
    await markChanged(app);
    await app.page.click("#closeWindowBtn");
    await app.page.waitForFunction(() => document.getElementById("exitSaveDialog").open);
    // Escape answers cancel; the window stays.
    await pressEscape(app);
    assert.equal(await dialogOpen(app, "exitSaveDialog"), false);
    assert.equal(await app.destroyed(), 0);

    // 保存 with the first-save dialog dismissed: the window stays, and nothing is said.
    await app.emitCloseRequested();
    await app.page.click("#exitSaveDialog button[value=save]");
    await app.page.waitForFunction(() => window.__fakeShell.calls().some((c) => c.name === "save_project"));
    await app.page.waitForTimeout(100);
    assert.equal(await app.destroyed(), 0);
    assert.equal(await app.page.evaluate(() => document.getElementById("toast").classList.contains("visible")), false);

    // Escape right after an earlier answer still cancels.
    await app.emitCloseRequested();
    await pressEscape(app);
    assert.equal(await app.destroyed(), 0);

    await app.emitCloseRequested();
    await app.page.click("#exitSaveDialog button[value=discard]");
    await app.page.waitForFunction(() => window.__fakeShell.destroyed() === 1);
    assert.equal((await editorState(app)).isDirty, false);
  } finally {
    await app.close();
  }
});

test("the prompt's save runs again while the document changed during it, at most three times", async () => {
  const app = await openApp({ answers: { save_project: delayed(60, saved("我的思维导图.kmind")) } });
  try {
    await markChanged(app);
    // Every save is outrun by an edit.
    await app.page.evaluate(async () => {
      const { queueSave } = await import("/editor/state.js");
      const original = desktopApp.saveProject;
      desktopApp.saveProject = (request) => {
        setTimeout(queueSave, 10);
        return original(request);
      };
    });
    await app.emitCloseRequested();
    await app.page.click("#exitSaveDialog button[value=save]");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "保存期间内容又发生变化，请再次退出并保存");
    assert.equal((await commands(app, "save_project")).length, 3);
    assert.equal(await app.destroyed(), 0);
  } finally {
    await app.close();
  }
});

test("Open asks about unsaved changes after the dialog, and installs the file only when allowed", async () => {
  const app = await openApp({
    answers: { open_project: { canceled: false, ...opened("Plan.kmind") }, activate_project_path: null },
  });
  try {
    await markChanged(app);
    await app.page.click("#importBtn");
    await app.page.waitForFunction(() => document.getElementById("exitSaveDialog").open);
    await app.page.click("#exitSaveDialog button[value=cancel]");
    await app.page.waitForTimeout(50);
    assert.equal((await commands(app, "activate_project_path")).length, 0);
    assert.equal((await editorState(app)).rootLabel, "中心主题");

    await app.page.click("#importBtn");
    await app.page.waitForFunction(() => document.getElementById("exitSaveDialog").open);
    await app.page.click("#exitSaveDialog button[value=discard]");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "已打开 Plan.kmind");
    assert.deepEqual(await commands(app, "activate_project_path"), [{ path: "/docs/Plan.kmind" }]);
    const state = await editorState(app);
    assert.deepEqual([state.rootLabel, state.title, state.isDirty, state.name], ["已打开的中心", "Plan", false, "Plan.kmind"]);
    assert.equal(await text(app, "saveStatus"), "已保存");
  } finally {
    await app.close();
  }
});

test("New asks its own question; Escape keeps the document; a refused New keeps it too", async () => {
  const app = await openApp({ answers: { new_project: reject("poisoned lock: another task failed inside") } });
  try {
    await app.page.click("#newMapBtn");
    assert.equal(await dialogOpen(app, "confirmDialog"), true);
    await app.page.click("#confirmDialog button[value=confirm]");
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "新建失败，当前导图保持不变");
    assert.equal((await editorState(app)).isDirty, false, "the old document stays as it was");

    await app.setAnswer("new_project", null);
    await app.page.click("#newMapBtn");
    await app.page.keyboard.press("Escape");
    await app.page.waitForTimeout(50);
    assert.equal((await commands(app, "new_project")).length, 1, "Escape after an earlier confirmation starts nothing");

    await app.page.click("#newMapBtn");
    await app.page.click("#confirmDialog button[value=confirm]");
    await app.page.waitForFunction(() => document.getElementById("saveStatus").textContent === "有未保存修改");
    assert.equal((await commands(app, "new_project")).length, 2);
    assert.equal((await editorState(app)).isDirty, true);
  } finally {
    await app.close();
  }
});

test("drops: overlay while dragging, refusals as messages, and a drop during the prompt is dropped", async () => {
  const app = await openApp({ answers: { open_dropped_project: opened("D.kmind"), activate_project_path: null } });
  try {
    const overlay = () => app.page.evaluate(() => {
      const element = document.getElementById("fileDropOverlay");
      return [element.hidden, element.getAttribute("aria-hidden")];
    });
    await app.emitFileDrop({ type: "enter", paths: ["/docs/D.kmind"] });
    assert.deepEqual(await overlay(), [false, "false"]);
    await app.emitFileDrop({ type: "over" });
    assert.deepEqual(await overlay(), [false, "false"]);
    await app.emitFileDrop({ type: "drop", paths: ["/docs/a.kmind", "/docs/b.kmind"] });
    assert.deepEqual(await overlay(), [true, "true"]);
    assert.equal(await text(app, "toast"), "一次只能拖入一个导图文件");
    await app.emitFileDrop({ type: "drop", paths: ["/docs/notes.txt"] });
    assert.equal(await text(app, "toast"), "仅支持 kmind、kvmind、tqmind 和 xmind 文件");
    assert.equal((await commands(app, "open_dropped_project")).length, 0);

    await markChanged(app);
    await app.emitCloseRequested();
    await app.emitFileDrop({ type: "drop", paths: ["/docs/D.kmind"] });
    await app.page.waitForFunction(() => window.__fakeShell.calls().some((c) => c.name === "open_dropped_project"));
    await app.page.waitForTimeout(50);
    assert.equal((await commands(app, "activate_project_path")).length, 0, "read, then discarded");
    await app.page.keyboard.press("Escape");

    // The native side's refusal is shown as it is.
    await app.setAnswer("open_dropped_project", reject("该文件已在另一个窗口中打开"));
    await app.emitFileDrop({ type: "drop", paths: ["/docs/D.kmind"] });
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "该文件已在另一个窗口中打开");
  } finally {
    await app.close();
  }
});

test("a dropped XMind workbook is converted from its archive and leaves no save target", async () => {
  const base64 = readFileSync(new URL("../fixtures/xmind/json-zen.xmind", import.meta.url)).toString("base64");
  const app = await openApp({
    answers: {
      open_dropped_project: { content: "{}", format: "xmind-json", name: "Zen.xmind", path: "/docs/Zen.xmind", bytes: { $bytes: base64 } },
      new_project: null,
    },
  });
  try {
    await app.emitFileDrop({ type: "drop", paths: ["/docs/Zen.xmind"] });
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "已导入 Zen.xmind，可继续编辑");
    assert.equal((await commands(app, "new_project")).length, 1);
    assert.equal((await commands(app, "activate_project_path")).length, 0);
    const state = await editorState(app);
    assert.deepEqual([state.title, state.isDirty], ["Zen", false]);
  } finally {
    await app.close();
  }
});

test("an accepted start-up document is the save target before the reveal; a refused one is not", async () => {
  const app = await openApp({ answers: { take_pending_project: opened("Start.kmind"), activate_project_path: null } });
  try {
    const names = await app.commandNames();
    assert.deepEqual(names, ["app_version", "take_pending_project", "activate_project_path", "show_main_window"]);
    assert.equal((await editorState(app)).name, "Start.kmind");
  } finally {
    await app.close();
  }

  const cut = starterText().slice(0, -1);
  const repaired = await openApp({ answers: { take_pending_project: opened("Cut.kmind", cut), new_project: null } });
  try {
    assert.deepEqual(await repaired.commandNames(), ["app_version", "take_pending_project", "new_project", "show_main_window"]);
    assert.equal(await text(repaired, "toast"), "文件末尾不完整，已恢复可读取内容，请另存为新文件");
    assert.equal(await text(repaired, "saveStatus"), "有未保存修改");
  } finally {
    await repaired.close();
  }

  const refused = await openApp({ answers: { take_pending_project: opened("Bad.kmind", "[]") } });
  try {
    assert.deepEqual(await refused.commandNames(), ["app_version", "take_pending_project", "show_main_window"]);
    assert.equal(await text(refused, "toast"), "导图文件结构无效或内容不完整");
    assert.equal((await editorState(refused)).name, "");
  } finally {
    await refused.close();
  }
});

test("the prompt's look: centred, 420 px, icon above the heading, three buttons", async () => {
  const app = await openApp();
  try {
    await markChanged(app);
    await app.emitCloseRequested();
    const look = await app.page.evaluate(() => {
      const dialog = document.getElementById("exitSaveDialog");
      const box = dialog.getBoundingClientRect();
      return {
        width: box.width,
        centre: Math.round(box.left + box.width / 2),
        icon: dialog.querySelector(".dialog-icon").textContent,
        buttons: [...dialog.querySelectorAll("button")].map((b) => `${b.value}:${b.textContent}`),
        danger: getComputedStyle(dialog.querySelector(".danger-button")).color,
      };
    });
    assert.deepEqual(look, {
      width: 420,
      centre: 690,
      icon: "◇",
      buttons: ["save:保存", "discard:不保存", "cancel:取消"],
      danger: "rgb(214, 79, 79)",
    });
  } finally {
    await app.close();
  }
});
