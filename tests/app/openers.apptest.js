// Opening links and exported files in the real program: the test build records each
// request in KMIND_TEST_OPEN_LOG instead of opening anything.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function openerSpace() {
  const space = workspace("kmind-openers-");
  const log = join(space.dir, "opened.log");
  const failFlag = join(space.dir, "open-fails");
  space.env.KMIND_TEST_OPEN_LOG = log;
  space.env.KMIND_TEST_OPEN_FAIL = failFlag;
  space.opened = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
  space.failOpening = () => writeFileSync(failFlag, "");
  return space;
}

async function launch(options) {
  const app = await launchApp({ display, ...options });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  return app;
}

async function openedBecomes(space, expected) {
  const end = Date.now() + 10000;
  while (space.opened().length < expected.length && Date.now() < end) await sleep(50);
  assert.deepEqual(space.opened(), expected);
}

const toastIs = (app, text) => app.waitFor(`return document.getElementById("toast").textContent === ${JSON.stringify(text)}`);

// Links stored as typed: the page normalises them and the native parser has the last word.
const linked = JSON.stringify({
  version: 2,
  activeCanvasId: "a",
  canvases: [
    {
      id: "a",
      name: "链接",
      map: {
        version: 1,
        title: "链接",
        rootId: "r",
        nodes: {
          r: { id: "r", parentId: null, label: "中心", link: "  HTTPS://Example.COM:443/a b/../c?q=ü#frag ", children: ["m"] },
          m: { id: "m", parentId: "r", label: "邮件", link: "mailto:someone@example.com", children: [] },
        },
      },
    },
  ],
});

test("a topic's link badge and the about dialog's website button open exactly the parsed address", { skip }, async () => {
  const space = openerSpace();
  const source = join(space.dir, "链接.kmind");
  writeFileSync(source, linked);
  const app = await launch({ env: space.env, args: [source] });
  try {
    await app.waitFor(`return document.querySelectorAll("#nodes .link-icon").length === 2`);
    if (process.env.KMIND_SCREENSHOT_DIR) writeFileSync(join(process.env.KMIND_SCREENSHOT_DIR, "link-badges.png"), await app.screenshot());
    await app.click(`#nodes .mind-node[data-id="r"] .link-icon`);
    await openedBecomes(space, ["uri\thttps://example.com/c?q=%C3%BC#frag"]);

    // Another scheme never reaches the native side.
    await app.click(`#nodes .mind-node[data-id="m"] .link-icon`);
    await toastIs(app, "请输入有效的网址");
    assert.equal(space.opened().length, 1);

    await app.click("#aboutBtn");
    await app.waitFor(`return document.getElementById("companyWebsiteBtn").getClientRects().length > 0`);
    await app.click("#companyWebsiteBtn");
    await openedBecomes(space, ["uri\thttps://example.com/c?q=%C3%BC#frag", "uri\thttps://www.korvel.com/"]);

    // Through the bridge itself: the native side opens its own parse, never the raw text.
    const answers = await app.execAsync(`const settle = (p) => p.then((v) => ["ok", v], (e) => ["error", e]);
      return [await settle(desktopApp.openExternalUrl(" HTTP://EXAMPLE.com:80\\\\a b?x=\\u0001y ")),
        await settle(desktopApp.openExternalUrl("mailto:someone@example.com")),
        await settle(desktopApp.openExternalUrl("http://exa mple.com/")),
        await settle(desktopApp.openPath("/etc/hosts"))];`);
    assert.deepEqual(answers, [
      ["ok", null],
      ["error", "只允许打开 HTTP 或 HTTPS 链接"],
      ["error", "网址格式无效"],
      ["error", "只能打开刚刚由本应用导出的文件"],
    ]);
    await openedBecomes(space, [
      "uri\thttps://example.com/c?q=%C3%BC#frag",
      "uri\thttps://www.korvel.com/",
      "uri\thttp://example.com/a%20b?x=%01y",
    ]);

    // The system refusing: the link message, and nothing claims success.
    space.failOpening();
    await app.click("#companyWebsiteBtn");
    await toastIs(app, "无法打开这个链接");
  } finally {
    await app.quit();
    space.remove();
  }
});

const tabCentre = (app, index) =>
  app.exec(`const r = document.querySelectorAll("#canvasTabList .canvas-tab")[${index}].getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
async function saveCanvasAs(app) {
  const at = await tabCentre(app, 0);
  await app.pointer([{ type: "pointerMove", x: at.x, y: at.y }, { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 }]);
  await app.waitFor(`return !document.getElementById("canvasContextMenu").hidden`);
  await app.click(`[data-canvas-action="save-as"]`);
}

test("an exported file that is no document goes to open_path with the written path", { skip }, async () => {
  const space = openerSpace();
  const app = await launch({ env: space.env });
  try {
    // The export dialog answered with a name of another kind: the page hands it to the system.
    const target = join(space.dir, "导出 副本.txt");
    space.answer(target);
    await saveCanvasAs(app);
    await openedBecomes(space, [`file\t${target}`]);
    assert.ok(readFileSync(target, "utf8").includes('"version": 2'));
    await toastIs(app, "当前画布已另存为独立文件");

    // Written, but the system cannot open it: said so, and the file stays.
    space.failOpening();
    const second = join(space.dir, "second.txt");
    space.answer(second);
    await saveCanvasAs(app);
    await toastIs(app, "文件已成功导出，但系统无法自动打开");
    assert.deepEqual(space.opened(), [`file\t${target}`, `file\t${second}`]);
    assert.ok(existsSync(second));
  } finally {
    await app.quit();
    space.remove();
  }
});
