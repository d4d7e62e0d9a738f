// The desktop shell as users meet it: the frameless window and its operations, file drops
// through a real XDND drag, navigation and origin guards, the close request and the reveal
// fallback.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { dragAvailable, startDragSource, drag } from "./drag.js";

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

// What of the top bar lies outside the window or its bar, and whether the bar scrolls.
const BAR = `const bar = document.querySelector(".topbar"), box = bar.getBoundingClientRect();
  const shown = [...bar.querySelectorAll("button")].filter((b) => b.getClientRects().length > 0);
  const outside = shown.filter((b) => { const r = b.getBoundingClientRect();
    return r.left < 0 || r.right > innerWidth || r.top < box.top || r.bottom > box.bottom || b.scrollWidth > b.clientWidth + 1; });
  return { width: innerWidth, shown: shown.length, outside: outside.map((b) => b.id || b.textContent),
    scrolls: bar.scrollWidth > bar.clientWidth, helpIn: document.getElementById("helpBtn").getBoundingClientRect().right <= innerWidth };`;
// 22 buttons; at 1,180 px and less undo and redo are not shown.
const barControls = (width) => (width > 1180 ? 22 : 20);

test("every control of the top bar fits, without a scroll bar, maximized on ordinary screens and at the minimum", { skip }, async () => {
  for (const width of [1380, 1366, 1280, 720]) {
    const screen = await startDisplay({ width, height: 768 });
    const app = await launchApp({ display: screen });
    try {
      await app.waitForWindow((state) => state.viewable && state.maximized);
      const bar = await app.waitFor(`if (innerWidth !== ${width}) return null; ${BAR}`);
      if (process.env.KMIND_SCREENSHOT_DIR) writeFileSync(join(process.env.KMIND_SCREENSHOT_DIR, `topbar-${width}.png`), await app.screenshot());
      assert.deepEqual(bar, { width, shown: barControls(width), outside: [], scrolls: false, helpIn: true });
    } finally {
      await app.quit();
      await screen.stop();
    }
  }
});

test("the top bar fits at every step of the window's width, the window resized", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    let state = await app.waitForWindow(revealed);
    await app.execAsync("await desktopApp.toggleMaximize();");
    state = await app.waitForWindow((s) => !s.maximized);
    for (const width of [1481, 1480, 1321, 1320, 1181, 1180, 1062, 1061, 761, 760, 720]) {
      await display.x11("xdotool", "windowsize", state.id, String(width), "700");
      const bar = await app.waitFor(`if (innerWidth !== ${width}) return null; ${BAR}`);
      assert.deepEqual(bar, { width, shown: barControls(width), outside: [], scrolls: false, helpIn: true });
    }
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
      // A clean document closes at once: let the script call answer before the program ends.
      await app.exec("setTimeout(() => desktopApp.close(), 100);");
      assert.equal(await app.waitForExit(), 0);
    } finally {
      await app.quit();
    }
  } finally {
    await bare.stop();
  }
});

test("a real drag of files onto the window reaches the page as enter and drop, never as navigation", { skip: skip || (!dragAvailable() && "needs build/kmind_drag_source") }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "kmind-drop-"));
  const paths = [join(dir, "计划 一.kmind"), join(dir, "notes#2.txt")];
  for (const path of paths) writeFileSync(path, "x");
  const app = await launchApp({ display });
  const source = await startDragSource(display, display.width - 200, display.height - 160, paths);
  let textSource;
  try {
    await app.waitForWindow(revealed);
    const page = await app.exec(`
      window.__drops = [];
      window.__pageMark = "intact";
      window.__dropOrder = [];
      desktopApp.onFileDropEvent((event) => {
        __dropOrder.push(event.type);
        if (event.type !== "over") __drops.push(event);
      });
      return location.href;`);
    const middle = [display.width / 2, display.height / 2];

    await drag(display, source.centre, [middle]);
    const drops = await app.waitFor("return __drops.some((e) => e.type === 'drop') && __drops", { timeout: 5000 });
    assert.deepEqual(drops, [
      { type: "enter", paths },
      { type: "drop", paths },
    ]);
    // Over events, which the page ignores, come only between enter and the end.
    assert.match((await app.exec("return __dropOrder")).join(" "), /^enter( over)* drop$/);
    await sleep(300);
    assert.equal(await app.exec("return location.href"), page, "the page stays where it is");
    assert.equal(await app.exec("return window.__pageMark"), "intact", "the page was not reloaded");

    // Over the window and back out: enter, then leave, and nothing dropped.
    await app.exec("__drops.length = 0; __dropOrder.length = 0;");
    await drag(display, source.centre, [middle, source.centre]);
    const left = await app.waitFor("return __drops.some((e) => e.type === 'leave') && __drops", { timeout: 5000 });
    await sleep(300);
    assert.deepEqual(await app.exec("return __drops"), [{ type: "enter", paths }, { type: "leave" }]);
    assert.equal(left.length, 2);
    assert.match((await app.exec("return __dropOrder")).join(" "), /^enter( over)* leave$/);
    assert.equal(await app.exec("return window.__pageMark"), "intact");

    // A dragged text is no file: refused, and neither the page's listener nor the page hears of it.
    textSource = await startDragSource(display, 40, display.height - 160, ["--text", "https://example.com/"]);
    await app.exec("__drops.length = 0; __dropOrder.length = 0;");
    await drag(display, textSource.centre, [middle]);
    for (let i = 0; i < 100 && !textSource.lines.some((line) => /^(failed|end)/.test(line)); i += 1) await sleep(50);
    assert.ok(textSource.lines.some((line) => /^(failed|end)/.test(line)), "the text drag has ended");
    await sleep(300);
    assert.deepEqual(await app.exec("return __dropOrder"), []);
    assert.equal(await app.exec("return location.href"), page);
    assert.equal(await app.exec("return window.__pageMark"), "intact");
  } finally {
    if (textSource) textSource.stop();
    source.stop();
    await app.quit();
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the page cannot be navigated away, opens no window, runs no foreign script and frames get no shell", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    const home = await app.exec("window.__pageMark = 'intact'; return location.href;");
    const stays = async (what) => {
      await sleep(400);
      assert.equal(await app.exec("return location.href"), home, `${what}: the page stays where it is`);
      assert.equal(await app.exec("return window.__pageMark"), "intact", `${what}: the page was not replaced`);
    };

    await app.exec("setTimeout(() => { location.href = 'https://example.com/'; }, 0);");
    await stays("location.href");
    await app.exec(`
      const link = document.createElement("a");
      link.id = "testLink";
      link.href = "file:///etc/passwd";
      link.textContent = "link";
      link.style.cssText = "position:fixed;left:300px;top:300px;z-index:99999;font-size:30px;background:#fff";
      document.body.append(link);`);
    await app.click("#testLink");
    await stays("a link to a local file");
    const windowsBefore = (await display.x11("xdotool", "search", "--onlyvisible", "--class", "kmind")).trim();
    assert.equal(await app.exec("return window.open('https://example.com/') === null"), true, "window.open gives no window");
    await stays("window.open");
    assert.equal((await display.x11("xdotool", "search", "--onlyvisible", "--class", "kmind")).trim(), windowsBefore);

    // WebKit's own context menu: over plain text all its items navigate or reload, so none
    // is left and no menu opens; over a link "Copy Link Address" stays, so one does.
    await app.exec(`
      for (const [id, left, html] of [["plainText", 300, "plain text"], ["menuLink", 700, "<a href='kmind://app/index.html'>a link</a>"]]) {
        const box = document.createElement("div");
        box.id = id;
        box.innerHTML = html;
        box.style.cssText = "position:fixed;top:300px;z-index:99999;font-size:30px;background:#fff;padding:20px;left:" + left + "px";
        box.addEventListener("contextmenu", (event) => event.stopPropagation());
        document.body.append(box);
      }`);
    const menus = [];
    for (const [x, y] of [[330, 330], [730, 340]]) {
      await display.x11("xdotool", "mousemove", String(x), String(y), "click", "3");
      await sleep(500);
      menus.push((await display.x11("xdotool", "search", "--onlyvisible", "--class", "kmind")).trim() !== windowsBefore);
      await display.x11("xdotool", "key", "Escape");
      await sleep(300);
    }
    assert.deepEqual(menus, [false, true], "a menu opens over the link only");
    await stays("the context menus");

    // The content policy: scripts only from the app's own files.
    const ran = await app.execAsync(`
      window.__ran = [];
      const load = (src) => new Promise((resolve) => {
        const script = document.createElement("script");
        script.src = src;
        script.onload = () => resolve("loaded " + src);
        script.onerror = () => resolve("refused");
        document.head.append(script);
        setTimeout(() => resolve("timeout"), 2000);
      });
      const results = [
        await load("data:text/javascript,__ran.push('data')"),
        await load("https://example.com/evil.js"),
      ];
      const inline = document.createElement("script");
      inline.textContent = "__ran.push('inline')";
      document.head.append(inline);
      await new Promise((r) => setTimeout(r, 100));
      return { results, ran: __ran };`);
    assert.deepEqual(ran, { results: ["refused", "refused"], ran: [] });

    // A frame of the app's own origin is not loaded (only the entry page's first load is),
    // gets no shell interface, and the handler refuses it.
    const frame = await app.execAsync(`
      const frame = document.createElement("iframe");
      frame.src = "kmind://app/index.html";
      const loaded = new Promise((resolve) => { frame.onload = resolve; setTimeout(resolve, 1500); });
      document.body.append(frame);
      await loaded;
      const inner = frame.contentWindow;
      const handler = inner.webkit && inner.webkit.messageHandlers && inner.webkit.messageHandlers.korvel;
      let direct = "no handler";
      if (handler) {
        direct = await handler
          .postMessage(JSON.stringify({ t: "", k: "command", c: "app_version", a: null }))
          .then((reply) => String(reply), (error) => "rejected " + error);
      }
      const page = inner.location.href;
      frame.remove();
      return { shell: typeof inner.__korvelShell, desktopApp: typeof inner.desktopApp, direct, page };`);
    assert.notEqual(frame.page, "kmind://app/index.html", "the frame's navigation is refused");
    assert.equal(frame.shell, "undefined");
    assert.equal(frame.desktopApp, "undefined");
    // A reply that starts with "0" is a refusal.
    assert.match(frame.direct, /^(no handler|rejected |0)/, "the handler does not answer the frame");
    assert.equal(await app.execAsync("return await desktopApp.getVersion();"), "1.0.56", "the page itself still may");
  } finally {
    await app.quit();
  }
});

test("a close request goes to the page, which may keep the window and later close it with exit code 0", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    const state = await app.waitForWindow(revealed);
    // A changed document: the page's own guard holds the window on its prompt too.
    await app.execAsync(`(await import("./editor/state.js")).queueSave();`);
    await app.exec(`
      window.__requests = [];
      desktopApp.onCloseRequested((request) => {
        request.preventDefault();
        __requests.push(request);
      });`);
    await sleep(100);  // the subscription lands asynchronously

    await app.execAsync("await desktopApp.close();");
    await app.waitFor("return __requests.length === 1");
    // The window manager's close (openbox: Alt+F4) asks the page too.
    await display.x11("xdotool", "key", "alt+F4");
    await app.waitFor("return __requests.length === 2");
    await sleep(500);
    assert.ok(app.running(), "the program still runs");
    assert.ok((await app.windowState()).viewable, "the window stays");

    // Later, so that the script call has answered before the program ends.
    await app.exec("setTimeout(() => __requests[0].close().catch(() => {}), 100);");
    assert.equal(await app.waitForExit(), 0);
  } finally {
    await app.quit();
  }
});

test("when the page never asks for the reveal the host reveals the window itself", { skip }, async () => {
  // The test build ignores the page's request and waits 4 s instead of the shipped 20 s.
  const fallbackMs = 4000;
  const started = Date.now();
  const app = await launchApp({
    display,
    env: { KMIND_TEST_HOLD_REVEAL: "1", KMIND_TEST_REVEAL_FALLBACK_MS: String(fallbackMs) },
  });
  try {
    // Maximized while unseen, so the page lays out at the size it is revealed at.
    const early = await app.waitForWindow((s) => s.shaped && s.maximized, { timeout: 2000 });
    const pageSize = await app.exec("return [innerWidth, innerHeight];");
    // The program started after `started`: read this early, its fallback cannot have run yet.
    if (Date.now() - started < fallbackMs) {
      assert.ok(early.shaped, "still unseen although the page has asked");
      assert.ok(early.maximized, "already maximized while unseen");
      assert.deepEqual(pageSize, [display.width, display.height], "the page has the revealed size before the reveal");
    }
    const state = await app.waitForWindow(revealed, { timeout: fallbackMs + 5000 });
    assert.ok(revealed(state), "revealed, maximized and focused by the host");
    assert.ok(Date.now() - started >= fallbackMs, "not before the fallback was due");
    assert.equal(await app.execAsync("return await desktopApp.getVersion();"), "1.0.56");
  } finally {
    await app.quit();
  }
});
