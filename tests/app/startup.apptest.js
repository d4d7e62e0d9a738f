import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { appAvailable, appBinary, desktopEnv, repoRoot, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

test("starts unseen, reveals maximized and focused, answers, and closes with exit code 0", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    let state;
    for (let i = 0; i < 100; i += 1) {
      state = await app.windowState();
      if (state && state.maximized && state.width === display.width) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(state && state.viewable, "window is mapped");
    assert.ok(state.maximized, "window is maximized");
    assert.equal(state.width, display.width);
    assert.equal(state.height, display.height);
    assert.equal(await app.execAsync("return await desktopApp.getVersion();"), "1.0.56");
    assert.equal(await app.exec("return typeof MindLogic"), "object");
    assert.equal(await app.exec("return document.visibilityState"), "visible");

    // Painted: the screenshot is not one flat colour.
    const png = await app.screenshot();
    const { distinctColours } = await import("./png.js");
    assert.ok(distinctColours(png) > 4, "the page has painted something");

    await app.click("#closeWindowBtn", { mayEnd: true });
    assert.equal(await app.waitForExit(), 0);
  } finally {
    await app.quit();
  }
});

test("a failing command answers with a plain string and unknown names are refused", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    const result = await app.execAsync(`
      const shell = window.__korvelShell;
      const out = [];
      for (const [name, args] of [["no_such_command", {}], ["App_version", null]]) {
        try { await shell.invoke(name, args); out.push("resolved"); } catch (e) { out.push(typeof e); }
      }
      try { await shell.window.setTitle("标题"); out.push("title"); } catch (e) { out.push("title failed " + e); }
      return out;`);
    assert.deepEqual(result, ["string", "string", "title"]);
  } finally {
    await app.quit();
  }
});

// Watched on the X screen, not through the automation session: the first frame that differs
// from the empty screen must already be the whole page at the maximized width, neither the
// bare background nor a page drawn at the window's unseen size (its export button without
// the window buttons at the right end).
const sampler = join(repoRoot, "build/kmind_screen_sampler");
test("the first frame on screen is the finished page at the maximized size", { skip: skip || (!existsSync(sampler) && "needs build/kmind_screen_sampler") }, async () => {
  const env = { ...process.env, ...desktopEnv, DISPLAY: display.display };
  for (let run = 0; run < 3; run += 1) {
    const { stdout } = await promisify(execFile)(sampler, ["20000", appBinary], { env, timeout: 40000 });
    const seen = JSON.parse(stdout.split("\n").findLast((line) => line.startsWith('{"spawned"')));
    assert.ok(seen.painted != null, "the top bar showed");
    // The sampler may catch the window while it draws (a millisecond or two under load): less
    // than one refresh of a 60 Hz screen is not a frame a person sees.
    const early = seen.painted - seen.mapped;
    assert.ok(early < 16, `an unfinished frame showed ${early.toFixed(1)} ms before the page`);
  }
});
