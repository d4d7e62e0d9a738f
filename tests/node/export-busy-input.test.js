// The input an export holds back while it runs, and what the page's set of listeners does
// meanwhile: WebKitGTK lays out every topic again when a wheel handler comes or goes after
// a large picture was loaded, so an export adds and removes none.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createExportMenu } from "../../ui/export/menu.js";

function fakePage() {
  const listeners = new Map();
  const changes = [];
  const target = () => ({ addEventListener() {}, setAttribute() {}, hidden: true });
  const elements = new Map(["exportBtn", "exportMenu", "exportScopeDialog", "exportBusyOverlay"].map((id) => [id, target()]));
  const win = {
    addEventListener(type, listener) {
      changes.push(`+${type}`);
      if (!listeners.has(type)) listeners.set(type, new Set());
      listeners.get(type).add(listener);
    },
    removeEventListener(type, listener) {
      changes.push(`-${type}`);
      listeners.get(type)?.delete(listener);
    },
    setTimeout: () => 1,
    clearTimeout() {},
    setInterval: () => 1,
    clearInterval() {},
    requestAnimationFrame: (callback) => callback(),
  };
  const doc = { getElementById: (id) => elements.get(id) ?? null, documentElement: { classList: { toggle() {} } } };
  const wheel = () => {
    const event = { defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
    for (const listener of listeners.get("wheel") ?? []) listener(event);
    return event.defaultPrevented;
  };
  return { win, doc, changes, wheel, overlay: elements.get("exportBusyOverlay") };
}

test("an export holds the wheel without adding or removing a wheel handler", async () => {
  const page = fakePage();
  const menu = createExportMenu({
    picture: { afterFrame: async () => {} },
    downloadBlob: async () => true,
    exportEditableProject: async () => true,
    state: { data: { title: "" }, pendingExportType: "" },
    showToast() {},
    doc: page.doc,
    win: page.win,
  });
  menu.bind();
  assert.equal(page.wheel(), false, "an idle editor keeps its wheel");
  const before = page.changes.length;
  let during = null;
  await menu.exclusive(async () => {
    during = { prevented: page.wheel(), overlay: !page.overlay.hidden };
  });
  assert.deepEqual(during, { prevented: true, overlay: true });
  assert.equal(page.wheel(), false, "the wheel is back once the export has ended");
  assert.deepEqual(page.changes.slice(before).filter((change) => change.endsWith("wheel")), []);
});
