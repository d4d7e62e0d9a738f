import test from "node:test";
import assert from "node:assert/strict";
import { delayed, held, never, openApp, reject } from "./harness.js";

test("start-up asks for the version and the pending document, then the reveal once the body shows", async () => {
  const app = await openApp();
  try {
    const commands = await app.calls((call) => call.kind === "command");
    assert.deepEqual(
      commands.map((call) => call.name),
      ["app_version", "take_pending_project", "show_main_window"],
    );
    assert.deepEqual(
      commands.map((call) => call.booting),
      [true, true, false],
      "the reveal is asked only after app-booting is gone",
    );
    assert.equal(await app.page.evaluate(() => getComputedStyle(document.body).visibility), "visible");
    assert.deepEqual(app.pageErrors, []);
    assert.deepEqual(
      app.consoleMessages.filter((m) => m.type === "warning" || m.type === "error"),
      [],
    );
  } finally {
    await app.close();
  }
});

test("start-up waits for the start-up document before it reveals", async () => {
  const app = await openApp({ answers: { take_pending_project: delayed(300, null) } });
  try {
    const [pending, reveal] = await app.calls((c) => ["take_pending_project", "show_main_window"].includes(c.name));
    assert.ok(reveal.time - pending.time >= 290, `reveal ${reveal.time - pending.time} ms after the ask`);
  } finally {
    await app.close();
  }
});

test("while the start-up document is outstanding the body stays hidden and nothing is revealed", async () => {
  const app = await openApp({ answers: { take_pending_project: never() }, ready: false });
  try {
    await app.page.waitForLoadState("load");
    await app.page.waitForTimeout(200);
    assert.equal(await app.page.evaluate(() => getComputedStyle(document.body).visibility), "hidden");
    assert.deepEqual(await app.commandNames(), ["app_version", "take_pending_project"]);
  } finally {
    await app.close();
  }
});

test("failures of the start-up document and of the reveal are warnings, and start-up goes on", async () => {
  const app = await openApp({
    answers: { take_pending_project: reject("poisoned lock: another task failed inside"), show_main_window: reject("no window") },
  });
  try {
    await app.page.waitForFunction(() => document.activeElement !== null);
    const warnings = app.consoleMessages.filter((m) => m.type === "warning").map((m) => m.text);
    assert.ok(warnings.includes("启动文件加载失败 poisoned lock: another task failed inside"), warnings.join("\n"));
    assert.ok(warnings.includes("窗口显示失败 no window"), warnings.join("\n"));
    assert.equal(await app.page.evaluate(() => document.documentElement.classList.contains("app-booting")), false);
    // A later reveal asks again after the failed one.
    await app.setAnswer("show_main_window", null);
    await app.page.evaluate(() => desktopApp.showReady());
    const reveals = await app.calls((c) => c.name === "show_main_window");
    assert.equal(reveals.length, 2);
  } finally {
    await app.close();
  }
});

// The window shows before the reveal has answered; the start-up's last step gives the
// keyboard to the selected topic, three frames after the answer at the latest.
const settleStartup = async (app) => {
  assert.equal(await app.release("show_main_window"), 1);
  await app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
};
const focused = (page) => page.evaluate(() => document.activeElement?.id ?? "");

test("after the reveal the selected topic takes the keyboard", async () => {
  const app = await openApp({ answers: { show_main_window: held() } });
  try {
    await settleStartup(app);
    assert.equal(await focused(app.page), "topicInputProxy");
  } finally {
    await app.close();
  }
});

test("a field the user focused before the reveal answered keeps the focus and what is typed", async () => {
  const app = await openApp({ answers: { show_main_window: held() } });
  try {
    const { page } = app;
    await page.click("#mind-node-branch2");
    await page.click("#linkToolBtn");
    await page.waitForFunction(() => document.activeElement?.id === "nodeLink");
    await page.keyboard.type("example.org/");
    await settleStartup(app);
    assert.equal(await focused(page), "nodeLink");
    await page.keyboard.type("文档");
    await page.click("#saveLinkBtn");
    assert.equal(await page.evaluate(() => document.getElementById("toast").textContent), "链接已保存");
    assert.equal(await page.locator("#mind-node-branch2 .link-icon").count(), 1);
    assert.equal(await page.evaluate(() => document.querySelector(".inline-editor")), null, "no topic edit began");
  } finally {
    await app.close();
  }
});

test("a non-empty version answer goes into appVersion", async () => {
  // The label must exist before the page asks for the version, however slow the machine.
  const app = await openApp({
    answers: { app_version: delayed(200, "1.0.56") },
    ready: false,
    beforeLoad: (page) =>
      page.addInitScript(() => {
        const add = () => {
          const label = document.createElement("span");
          label.id = "appVersion";
          label.textContent = "?";
          document.documentElement.append(label);
        };
        if (document.documentElement) add();
        else
          new MutationObserver((_, observer) => {
            if (!document.documentElement) return;
            observer.disconnect();
            add();
          }).observe(document, { childList: true });
      }),
  });
  try {
    await app.page.waitForFunction(() => document.getElementById("appVersion")?.textContent === "1.0.56");
  } finally {
    await app.close();
  }
});

test("an existing desktopApp is kept as it is", async () => {
  const app = await openApp({
    ready: false,
    beforeLoad: (page) =>
      page.addInitScript(() => {
        window.desktopApp = { mine: true };
      }),
  });
  try {
    await app.page.waitForLoadState("load");
    assert.deepEqual(await app.page.evaluate(() => window.desktopApp), { mine: true });
  } finally {
    await app.close();
  }
});

test("bytes cross the bridge as base64 both ways", async () => {
  const app = await openApp({
    answers: {
      save_export: { canceled: false, path: "/tmp/a.png" },
      open_project: { canceled: false, format: "xmind-json", bytes: { $bytes: "UEsDBA==" } },
    },
  });
  try {
    const opened = await app.page.evaluate(async () => {
      await desktopApp.saveExport({ suggestedName: "a.png", bytes: [80, 75, 3, 4] });
      await desktopApp.saveExport({ suggestedName: "b.png", bytes: new Uint8Array([1, 2]) });
      const result = await desktopApp.openProject();
      return { typed: result.bytes instanceof Uint8Array, bytes: [...result.bytes] };
    });
    assert.deepEqual(opened, { typed: true, bytes: [80, 75, 3, 4] });
    const exports = await app.calls((c) => c.name === "save_export");
    assert.deepEqual(
      exports.map((c) => c.args),
      [
        { suggestedName: "a.png", bytes: { $bytes: "UEsDBA==" } },
        { suggestedName: "b.png", bytes: { $bytes: "AQI=" } },
      ],
    );
  } finally {
    await app.close();
  }
});

test("close guard and drops in the page, over the shell's events", async () => {
  const app = await openApp();
  try {
    await app.page.evaluate(() => {
      window.seen = { drops: [] };
      desktopApp.onFileDropEvent((event) => window.seen.drops.push(event));
    });
    await app.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

    // The page's own guard stops the request and, the document being clean, closes.
    assert.equal(await app.emitCloseRequested(), true);
    await app.page.waitForFunction(() => window.__fakeShell.destroyed() === 1);
    assert.equal(await app.emitCloseRequested(), false, "after close() the request goes straight through");
    // Every drawing pass also sets the window title.
    const windowCalls = await app.calls((c) => c.kind === "window" && c.name !== "setTitle");
    assert.deepEqual(windowCalls.map((c) => c.name), ["destroy", "destroy"]);

    const paths = ["/home/u/a.kmind", "/home/u/b.xmind"];
    for (const event of [{ type: "enter", paths }, { type: "over" }, { type: "drop", paths }]) {
      await app.emitFileDrop(event);
    }
    assert.deepEqual(await app.page.evaluate(() => window.seen.drops), [
      { type: "enter", paths },
      { type: "over" },
      { type: "drop", paths },
    ]);
  } finally {
    await app.close();
  }
});

test("a key pressed while the reveal is answered keeps its editor: the start-up's last focus leaves it open", async () => {
  // The window shows with the reveal; its answer, and the rest of start-up, come later.
  const app = await openApp({ answers: { show_main_window: held() } });
  try {
    const read = () =>
      app.page.evaluate(async () => {
        const { state } = await import("/editor/state.js");
        const root = state.data.nodes[state.data.rootId];
        return {
          children: root.children.map((id) => state.data.nodes[id].label),
          history: state.history.length,
          editor: document.querySelector(".inline-editor")?.value ?? null,
          focus: document.activeElement?.id || document.activeElement?.className || "",
        };
      });
    const before = (await read()).children;
    await app.page.keyboard.press("Tab");
    await app.page.waitForFunction(() => document.activeElement?.classList.contains("inline-editor"));
    assert.equal(await app.release(), 1);
    // Start-up clears its pending centring just before its last step, the focus.
    await app.page.evaluate(async () => {
      const { state } = await import("/editor/state.js");
      while (state.centerInitialProjectOnStartup) await new Promise((r) => requestAnimationFrame(r));
      await new Promise((r) => setTimeout(r, 50));
    });
    assert.deepEqual(await read(), { children: [...before, "新主题"], history: 1, editor: "新主题", focus: "inline-editor" });
    await app.page.keyboard.press("Enter");
    await app.page.waitForFunction(() => document.activeElement?.id === "topicInputProxy");
    assert.deepEqual(await read(), { children: [...before, "新主题"], history: 1, editor: null, focus: "topicInputProxy" });
  } finally {
    await app.close();
  }
});
