// Browser test harness: serves ui/ as the app serves it (same content policy), opens it in
// Debian's Chromium with a fake desktop shell, and hands the test a few helpers.
//
//   const app = await openApp({ answers: { take_pending_project: null } });
//   await app.page.click("#minimizeWindowBtn");
//   app.calls();            // every command and window call, in order
//   await app.close();
import { after } from "node:test";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const UI_ROOT = fileURLToPath(new URL("../../ui/", import.meta.url));
const FAKE_SHELL = fileURLToPath(new URL("./fake-shell.js", import.meta.url));

export const CONTENT_POLICY =
  "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Answer forms understood by the fake shell (see fake-shell.js).
export const reject = (message) => ({ $fake: "reject", message });
export const delayed = (ms, answer = null) => ({ $fake: "delay", ms, answer });
export const sequence = (...answers) => ({ $fake: "sequence", answers });
export const never = () => ({ $fake: "never" });
export const held = (answer = null) => ({ $fake: "held", answer });

let serverPromise = null;
let browserPromise = null;

export function serveUi() {
  serverPromise ??= new Promise((resolve, reject) => {
    const server = createServer(async (request, response) => {
      const url = new URL(request.url, "http://localhost");
      const relative = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
      if (relative === "favicon.ico") {
        // Chromium asks for it on its own; the app has none.
        response.writeHead(204).end();
        return;
      }
      const file = normalize(join(UI_ROOT, relative));
      if (!file.startsWith(UI_ROOT.endsWith(sep) ? UI_ROOT : UI_ROOT + sep)) {
        response.writeHead(403).end();
        return;
      }
      try {
        const body = await readFile(file);
        response.writeHead(200, {
          "Content-Type": CONTENT_TYPES[extname(file)] || "application/octet-stream",
          "Content-Security-Policy": CONTENT_POLICY,
          "Cache-Control": "no-store",
        });
        response.end(body);
      } catch {
        response.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
      }
    });
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
  return serverPromise.then((server) => `http://127.0.0.1:${server.address().port}/`);
}

function launchBrowser() {
  // playwright gives every launch a fresh temporary profile.
  browserPromise ??= chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
  return browserPromise;
}

after(async () => {
  if (browserPromise) await (await browserPromise).close();
  if (serverPromise) await new Promise((resolve) => serverPromise.then((server) => server.close(resolve)));
});

// The topics of a balanced map, built here and sent to the page: `branches` branches
// alternating right and left, each with `children` children of `grandchildren` each;
// `extra(b, c)` gives fields of child c of branch b.
export function balancedNodes({ branches, children, grandchildren, extra = () => ({}) }) {
  const nodes = {};
  const add = (id, parentId, fields = {}) => {
    nodes[id] = { id, parentId, label: `主题 ${id}`, color: "graphite", fillColor: "#eceeef", note: "", link: "", bold: false, collapsed: false, children: [], ...fields };
    if (parentId) nodes[parentId].children.push(id);
  };
  add("root", null, { collapsedSides: { left: false, right: false } });
  for (let b = 0; b < branches; b += 1) {
    add(`b${b}`, "root", { side: b % 2 ? "left" : "right" });
    for (let c = 0; c < children; c += 1) {
      add(`b${b}c${c}`, `b${b}`, extra(b, c));
      for (let g = 0; g < grandchildren; g += 1) add(`b${b}c${c}g${g}`, `b${b}c${c}`);
    }
  }
  return nodes;
}

// Animation frames the test can hold back, as a busy machine does: `holdableFrames(page)`
// before the page loads, then `holdFrames(page, true)` queues every frame callback and
// `holdFrames(page, false)` hands the queued ones on, in order.
export const holdableFrames = (page) =>
  page.addInitScript(() => {
    const real = window.requestAnimationFrame.bind(window);
    const held = [];
    window.__frames = { hold: false, release: () => held.splice(0).forEach((callback) => real(callback)) };
    window.requestAnimationFrame = (callback) => (window.__frames.hold ? held.push(callback) : real(callback));
  });
export const holdFrames = (page, on) =>
  page.evaluate((value) => {
    window.__frames.hold = value;
    if (!value) window.__frames.release();
  }, on);

// Opens the page with a fake shell. `answers` and `windowAnswers` map command and window
// operation names to answers; `ready` waits until the page has asked for its reveal.
export async function openApp({
  answers = {},
  windowAnswers = {},
  listenDelayMs = 0,
  viewport = { width: 1380, height: 860 },
  ready = true,
  beforeLoad,
} = {}) {
  const base = await serveUi();
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport, locale: "zh-CN" });
  const page = await context.newPage();
  const consoleMessages = [];
  const pageErrors = [];
  page.on("console", (message) => consoleMessages.push({ type: message.type(), text: message.text() }));
  page.on("pageerror", (error) => pageErrors.push(error));
  await page.addInitScript((config) => {
    window.__fakeShellConfig = config;
  }, { answers, windowAnswers, listenDelayMs });
  await page.addInitScript({ path: FAKE_SHELL });
  if (beforeLoad) await beforeLoad(page);
  await page.goto(base + "index.html");
  if (ready) {
    await page.waitForFunction(() =>
      window.__fakeShell.calls().some((call) => call.name === "show_main_window"),
    );
  }
  const shell = (method, ...args) => page.evaluate(([m, a]) => window.__fakeShell[m](...a), [method, args]);
  return {
    page,
    base,
    consoleMessages,
    pageErrors,
    calls: (filter) => page.evaluate(() => window.__fakeShell.calls()).then((all) => (filter ? all.filter(filter) : all)),
    commandNames: () =>
      page.evaluate(() => window.__fakeShell.calls().filter((c) => c.kind === "command").map((c) => c.name)),
    setAnswer: (name, answer) => shell("setAnswer", name, answer),
    setWindowAnswer: (name, answer) => shell("setWindowAnswer", name, answer),
    release: (name) => shell("release", name),
    emitCloseRequested: () => shell("emitCloseRequested"),
    emitFileDrop: (payload) => shell("emitFileDrop", payload),
    destroyed: () => shell("destroyed"),
    close: () => context.close(),
  };
}
