// The desktop shell as users meet it: the frameless window and its operations, file drops
// through a real XDND drag, navigation and origin guards, the close request and the reveal
// fallback.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appAvailable, startDisplay, launchApp, repoRoot } from "./driver.js";

const dragSource = process.env.KMIND_DRAG_SOURCE || join(repoRoot, "build/kmind_drag_source");
const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const revealed = (state) => state.viewable && !state.shaped && state.maximized && state.focused;

test("window: revealed maximized and focused, maximize toggles, minimum size, edge resize, title, minimize", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    let state = await app.waitForWindow(revealed);
    assert.ok(state.viewable && !state.shaped, "the window is on screen, no longer shaped to a pixel");
    assert.ok(state.maximized, "maximized");
    assert.ok(state.focused, "focused");
    assert.deepEqual([state.width, state.height], [display.width, display.height]);

    await app.execAsync("await desktopApp.toggleMaximize();");
    state = await app.waitForWindow((s) => !s.maximized && s.width < display.width);
    assert.ok(!state.maximized && state.width < display.width, "restored");
    await app.execAsync("await desktopApp.toggleMaximize();");
    state = await app.waitForWindow((s) => s.maximized && s.width === display.width);
    assert.ok(state.maximized, "maximized again");
    await app.execAsync("await desktopApp.toggleMaximize();");
    state = await app.waitForWindow((s) => !s.maximized && s.width < display.width);
    assert.ok(!state.maximized, "restored again");

    // The window manager is asked for 300 x 300; the size hints keep it at 720 x 560 or more.
    await display.x11("xdotool", "windowsize", state.id, "300", "300");
    await sleep(300);
    state = await app.windowState();
    assert.ok(state.width >= 720 && state.height >= 560, `at least 720 x 560, got ${state.width} x ${state.height}`);

    // A press in the 6 px band at the right edge resizes the frameless window.
    const before = state;
    const edgeX = before.x + before.width - 3;
    const midY = before.y + Math.round(before.height / 2);
    await display.x11("xdotool", "mousemove", String(edgeX), String(midY));
    await sleep(100);
    await display.x11("xdotool", "mousedown", "1");
    for (const step of [10, 40, 80, 120]) {
      await sleep(50);
      await display.x11("xdotool", "mousemove", String(edgeX + step), String(midY));
    }
    await sleep(100);
    await display.x11("xdotool", "mouseup", "1");
    state = await app.waitForWindow((s) => s.width >= before.width + 100);
    assert.ok(Math.abs(state.width - (before.width + 120)) <= 8, `wider by the drag: ${before.width} -> ${state.width}`);
    assert.equal(state.height, before.height);
    assert.equal(state.x, before.x, "the left edge stays put");

    await app.execAsync("await desktopApp.setTitle('我的导图 - Korvel导图');");
    state = await app.waitForWindow((s) => s.title === "我的导图 - Korvel导图");
    assert.equal(state.title, "我的导图 - Korvel导图");

    await app.execAsync("await desktopApp.minimize();");
    state = await app.waitForWindow((s) => s.hidden || !s.viewable);
    assert.ok(state.hidden || !state.viewable, "iconified");
    assert.ok(app.running());
  } finally {
    await app.quit();
  }
});

test("without a window manager the window is still revealed, answers and closes with exit code 0", { skip }, async () => {
  const bare = await startDisplay({ windowManager: false });
  try {
    const app = await launchApp({ display: bare });
    try {
      // Nobody maximizes or focuses here; what counts is that the window is on screen.
      const state = await app.waitForWindow((s) => s.viewable && !s.shaped);
      assert.ok(state.viewable && !state.shaped, "revealed");
      assert.equal(await app.execAsync("return await desktopApp.getVersion();"), "1.0.56");
      // Usable: a key typed on the X server reaches the page.
      await app.exec("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key), true);");
      await bare.x11("xdotool", "key", "x");
      assert.deepEqual(await app.waitFor("return __keys.length && __keys", { timeout: 3000 }), ["x"]);
      await app.execAsync("desktopApp.close();");
      assert.equal(await app.waitForExit(), 0);
    } finally {
      await app.quit();
    }
  } finally {
    await bare.stop();
  }
});
