// An editor left alone leaves the web process at rest, also with a topic selected: the
// hidden topic input proxy then holds the focus, and its caret blinks where nobody sees it,
// also once a composition has moved it under the topic.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { loadavg } from "node:os";
import { appAvailable, startDisplay, launchApp, webProcessIds, idleLoad } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

test("an idle window with a topic selected costs the web process about what one with nothing focused costs", { skip }, async (t) => {
  const app = await launchApp({ display });
  try {
    await app.waitForStartup(display);
    const pids = webProcessIds(display.display);
    assert.ok(pids.length > 0, "the web process is found");

    await app.exec("document.activeElement.blur();");
    assert.equal(await app.exec("return document.activeElement === document.body"), true);
    const floor = await idleLoad(pids);

    const [x, y] = await app.exec(`const b = document.querySelector("#mind-node-branch1 .node-text").getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`);
    await app.pointer([{ type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
    await app.waitFor(`return document.activeElement?.id === "topicInputProxy" &&
      document.getElementById("nodes").getAttribute("aria-activedescendant") === "mind-node-branch1"`);
    const selected = await idleLoad(pids);
    assert.equal(await app.exec("return document.activeElement.id"), "topicInputProxy");

    // A composition (begun and ended without text, as an input method's events come) moves
    // the proxy under the topic, inside the window, where it stays.
    const placed = await app.exec(`const proxy = document.getElementById("topicInputProxy");
      for (const type of ["compositionstart", "compositionend"]) proxy.dispatchEvent(new CompositionEvent(type, { data: "" }));
      const box = proxy.getBoundingClientRect();
      return box.left > 0 && box.top > 0 && box.right < innerWidth && box.bottom < innerHeight;`);
    assert.ok(placed, "the proxy stands inside the window");
    const composed = await idleLoad(pids);
    assert.equal(await app.exec("return document.activeElement.id"), "topicInputProxy");

    const figures = `nothing focused ${floor.toFixed(2)} %, a topic selected ${selected.toFixed(2)} %, after a composition ${composed.toFixed(2)} % of a core (load ${loadavg()[0].toFixed(1)})`;
    t.diagnostic(figures);
    assert.ok(selected <= floor + 1 && composed <= floor + 1, figures);
  } finally {
    await app.quit();
  }
});
