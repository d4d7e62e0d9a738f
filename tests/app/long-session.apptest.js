// A long session in the real program: a seeded walk of ordinary edits over several
// canvases, driven through the page's own commands and controls, then New. Afterwards the
// page holds none of the topic elements it drew and took away: once the engine has run a
// full collection, every one of them is gone. (The web process's own caches, the painting
// threads' above all, keep growing through such a walk whatever the page holds; its memory
// is printed, not judged.)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { appAvailable, startDisplay, launchApp, webProcessIds } from "./driver.js";
import { workspace } from "./workspace.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const STEPS = 600;
const SAVES = new Set([150, 450]);
const WEIGHTS = {
  select: 6, add: 10, label: 6, delete: 7, move: 3, copyPaste: 4, style: 5, marker: 3, note: 2, link: 2,
  picture: 3, canvasAdd: 2, canvasSwitch: 4, canvasCopyPaste: 2, canvasDelete: 2, undo: 6, redo: 4,
};

function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The page's side of the walk: its commands, and a record of every topic and group
// element taken out of the topic layer (held weakly, so that recording keeps none alive).
const SETUP = `
  const load = (path) => import(new URL(path, location.href).href);
  const [S, C, P, M, CB] = await Promise.all(["editor/state.js", "editor/commands.js", "editor/panel-commands.js",
    "model/markers.js", "clipboard/commands.js"].map(load));
  const moves = await load("editor/topic-moves.js");
  const el = (id) => document.getElementById(id);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const ids = () => Object.keys(S.state.data.nodes);
  const branches = () => ids().filter((id) => id !== S.state.data.rootId);
  const pick = (list, r) => list[Math.min(list.length - 1, Math.floor(r * list.length))];
  const removed = [];
  new MutationObserver((records) => {
    for (const record of records) for (const node of record.removedNodes) {
      if (node.nodeType === 1 && !node.isConnected && (node.matches(".mind-node") || node.matches(".topic-group"))) removed.push(new WeakRef(node));
    }
  }).observe(el("nodes"), { childList: true, subtree: true });
  async function picture(r) {
    const canvas = document.createElement("canvas");
    canvas.width = 24 + Math.floor(r * 60);
    canvas.height = 16 + Math.floor((1 - r) * 50);
    const g = canvas.getContext("2d");
    g.fillStyle = "hsl(" + Math.floor(r * 360) + ", 70%, 50%)";
    g.fillRect(0, 0, canvas.width / 2, canvas.height);
    const blob = await new Promise((done) => canvas.toBlob(done, "image/png"));
    const files = new DataTransfer();
    files.items.add(new File([blob], "小图.png", { type: "image/png" }));
    const before = S.state.data.nodes[S.state.selectedId]?.image?.src;
    el("imageInput").files = files.files;
    el("imageInput").dispatchEvent(new Event("change"));
    for (let i = 0; i < 100 && S.state.data.nodes[S.state.selectedId]?.image?.src === before; i += 1) await frames();
  }
  function canvasMenu(index, action) {
    const tabs = [...document.querySelectorAll("#canvasTabList .canvas-tab")];
    const tab = tabs[index % tabs.length];
    const box = tab.getBoundingClientRect();
    tab.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: box.left + 4, clientY: box.top + 4 }));
    const item = document.querySelector('#canvasContextMenu [data-canvas-action="' + action + '"]');
    if (item.disabled) {
      el("canvasContextMenu").hidden = true;
      return false;
    }
    item.click();
    return true;
  }
  const steps = {
    select: (r) => C.selectNode(pick(ids(), r)),
    async add(r, r2) {
      if (ids().length >= 25) return steps.delete(r);
      C.selectNode(pick(ids(), r));
      C.addNode(r2 < 0.4 && S.state.selectedId !== S.state.data.rootId);
      await frames();
      const editor = document.querySelector(".inline-editor");
      if (editor) {
        editor.value = "主题 " + Math.floor(r2 * 1000);
        editor.dispatchEvent(new Event("input", { bubbles: true }));
      }
      S.endOpenEdit();
    },
    label(r, r2) {
      C.selectNode(pick(ids(), r));
      P.beginFieldEdit();
      P.inputPrimaryLabel("标签 " + Math.floor(r2 * 1e5) + (r2 > 0.7 ? "\\n第二行" : ""));
      P.finishFieldEdit();
    },
    delete(r) {
      if (ids().length <= 5) return steps.add(r, 0.9);
      C.selectNode(pick(branches(), r));
      C.deleteNode();
    },
    move(r, r2) {
      const from = pick(branches(), r);
      const onto = pick(ids(), r2);
      const intent = { targetId: onto, mode: r2 < 0.5 ? "child" : "after", side: "right" };
      const plan = from && moves.planIntentMove(S.state.data, [from], intent);
      if (plan && !plan.refusal) S.commit((map, selection) => moves.moveTopicsToIntent(map, selection, plan, intent, from, new Set([from])));
    },
    copyPaste(r, r2) {
      C.selectNode(pick(branches(), r) ?? S.state.data.rootId);
      const flavours = CB.copyFlavours(() => "center");
      if (!flavours || ids().length > 20) return;
      C.selectNode(pick(ids(), r2));
      CB.pasteClipboardFlavours(flavours);
    },
    style(r, r2) {
      C.selectNode(pick(ids(), r));
      const which = Math.floor(r2 * 5);
      if (which < 3) P.toggleTextFlag(["bold", "italic", "underline"][which]);
      else if (which === 3) P.setFontSize([12, 16, 20, 24][Math.floor(r * 4)]);
      else P.setShape(["rounded", "rect", "pill", "plain"][Math.floor(r * 4)]);
    },
    marker(r, r2) {
      C.selectNode(pick(ids(), r));
      const group = pick(M.MARKER_GROUPS, r2);
      P.toggleMarker(group.id, pick(group.items, r).id);
    },
    note: (r, r2) => (C.selectNode(pick(ids(), r)), P.savePrimaryNote("笔记 " + Math.floor(r2 * 1e6))),
    link: (r, r2) => (C.selectNode(pick(ids(), r)), P.savePrimaryLink("https://example.com/" + Math.floor(r2 * 1e6))),
    picture: (r, r2) => (C.selectNode(pick(ids(), r)), picture(r2)),
    canvasAdd: () => S.state.canvases.length < 6 && el("addCanvasBtn").click(),
    canvasSwitch: (r) => document.querySelectorAll("#canvasTabList .canvas-tab")[Math.floor(r * S.state.canvases.length)]?.click(),
    canvasCopyPaste(r) {
      const index = Math.floor(r * S.state.canvases.length);
      canvasMenu(index, "copy");
      if (S.state.canvases.length < 6) canvasMenu(index, "paste");
    },
    canvasDelete(r) {
      if (S.state.canvases.length > 1 && canvasMenu(Math.floor(r * S.state.canvases.length), "delete")) el("deleteCanvasDialog").close("confirm");
    },
    undo: () => S.undo(),
    redo: () => S.redo(),
  };
  window.__walk = {
    state: S.state,
    removed,
    // Made now, so that it is old by the end: only a full collection takes it.
    canary: { held: { made: Date.now() } },
    async step(kind, r, r2) {
      await steps[kind](r, r2);
      await frames();
      el("topicInputProxy").focus();
    },
  };
  window.__walk.canary.ref = new WeakRef(window.__walk.canary.held);
  return true;`;

// The web process on the test's display, and its resident and anonymous memory.
function webProcessMemory() {
  const [web] = webProcessIds(display.display);
  if (!web) return null;
  const status = readFileSync(`/proc/${web}/status`, "utf8");
  const mb = (name) => Math.round(Number((status.match(new RegExp(`${name}:\\s+(\\d+)`)) || [])[1]) / 1024);
  return `${mb("VmRSS")} MB resident, ${mb("RssAnon")} MB anonymous`;
}

test("after a long walk of edits and New, the page holds none of the topic elements it took away", { skip, timeout: 240000 }, async (t) => {
  const space = workspace("kmind-long-session-");
  const app = await launchApp({ display, env: space.env });
  try {
    await app.waitForStartup({ width: display.width, height: display.height });
    await app.execAsync(SETUP);
    t.diagnostic(`web process at start: ${webProcessMemory()}`);
    space.answer(join(space.dir, "长会话.kmind"));
    const random = seeded(38);
    const kinds = Object.entries(WEIGHTS);
    const total = kinds.reduce((sum, [, weight]) => sum + weight, 0);
    const seen = new Set();
    for (let step = 1; step <= STEPS; step += 1) {
      if (SAVES.has(step)) {
        await app.exec(`document.getElementById("saveProjectBtn").click();`);
        await app.waitFor(`return window.__walk.state.manualSaveInFlight === null && !window.__walk.state.isDirty`, { timeout: 20000 });
        continue;
      }
      let roll = random() * total;
      const [kind] = kinds.find(([, weight]) => (roll -= weight) < 0) ?? kinds[0];
      seen.add(kind);
      await app.execAsync(`await window.__walk.step(${JSON.stringify(kind)}, ${random()}, ${random()}); return 1;`);
    }
    assert.equal(seen.size, kinds.length, "every kind of edit was walked");
    const walked = await app.exec(`return { removed: window.__walk.removed.length };`);
    t.diagnostic(`after ${STEPS} steps: ${webProcessMemory()}; ${walked.removed} topic and group elements taken away`);
    assert.ok(walked.removed > 500, `the walk took elements away (${walked.removed})`);
    assert.equal(space.dialogs().filter((line) => line.startsWith("save")).length, 1, "the first save asked for a file, the second did not");

    await app.click("#newMapBtn");
    await app.waitFor("return document.getElementById('confirmDialog').open");
    await app.click("#confirmDialog button[value=confirm]");
    await app.waitFor(`return window.__walk.state.canvases.length === 1 && window.__walk.state.history.length === 0`);
    await app.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;");

    // Old objects go only in a full collection, which the engine runs once its heap has
    // grown to about twice what the last one left: rounds of objects held for the round (so
    // that they outlive the young collections), each its own task and twice as many as the
    // one before, until the canary made at the start is gone, and one round more.
    await app.exec(`delete window.__walk.canary.held; return 1;`);
    const churn = (count) =>
      app.execAsync(`let hold = [];
        for (let i = 0; i < ${count}; i += 1) hold.push({ i, text: "x" + i });
        hold = null;
        await new Promise((r) => setTimeout(r, 100));
        return !window.__walk.canary.ref.deref();`);
    let count = 500000;
    let gone = false;
    while (!gone && count <= 16000000) {
      gone = await churn(count);
      count *= 2;
    }
    if (gone) await churn(count / 2);
    const alive = await app.exec(`return window.__walk.removed.filter((ref) => ref.deref()).length;`);
    t.diagnostic(`after New and rounds of up to ${count / 2} objects: ${webProcessMemory()}; ${alive} of them still alive`);
    assert.ok(await app.exec(`return !window.__walk.canary.ref.deref();`), "the engine ran a full collection");
    assert.ok(alive <= 2, `${alive} of ${walked.removed} elements taken away are still alive`);
  } finally {
    await app.quit();
    space.remove();
  }
});
