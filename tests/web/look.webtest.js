// The shared look: narrow windows, hover tips, menu stacking and reduced motion.
import test from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./harness.js";

test("at 740 px undo, redo and the save status are hidden and the top bar takes two rows instead of scrolling", async () => {
  const app = await openApp({ viewport: { width: 740, height: 700 } });
  try {
    const look = await app.page.evaluate(() => {
      const shown = (id) => getComputedStyle(document.getElementById(id)).display !== "none";
      const bar = document.querySelector(".topbar");
      return {
        undo: shown("undoBtn"),
        redo: shown("redoBtn"),
        status: shown("saveStatus"),
        labels: getComputedStyle(document.querySelector(".node-actions .action-label")).display,
        rows: new Set([...bar.children].filter((c) => c.getClientRects().length).map((c) => Math.round(c.getBoundingClientRect().top))).size,
        scrolls: bar.scrollWidth > bar.clientWidth,
        inside: [...bar.querySelectorAll("button")].every((b) => b.getBoundingClientRect().right <= innerWidth),
      };
    });
    assert.deepEqual(look, { undo: false, redo: false, status: false, labels: "none", rows: 2, scrolls: false, inside: true });
  } finally {
    await app.close();
  }
});

test("menus stack above the canvas, a hover tip lets clicks through, reduced motion stops transitions", async () => {
  const app = await openApp();
  try {
    const look = await app.page.evaluate(() => {
      const menu = document.getElementById("nodeContextMenu");
      menu.hidden = false;
      const style = getComputedStyle(menu);
      const result = { z: style.zIndex, position: style.position, width: style.width, radius: style.borderRadius };
      menu.hidden = true;
      return result;
    });
    assert.deepEqual(look, { z: "60", position: "fixed", width: "190px", radius: "7px" });

    const box = await app.page.evaluate(() => {
      const b = document.getElementById("deleteBtn").getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    });
    await app.page.mouse.move(box.x, box.y);
    const tip = await app.page.evaluate(() => {
      const after = getComputedStyle(document.getElementById("deleteBtn"), "::after");
      return { content: after.content, events: after.pointerEvents, z: after.zIndex };
    });
    assert.deepEqual(tip, { content: '"删除 Delete"', events: "none", z: "80" });

    await app.page.emulateMedia({ reducedMotion: "reduce" });
    const duration = await app.page.evaluate(() => getComputedStyle(document.getElementById("toast")).transitionDuration);
    assert.match(duration, /^1e-05s|0\.00001s/);
  } finally {
    await app.close();
  }
});

test("collapse toggles, the width handle and the zoom readout stand where their offsets say", async () => {
  const app = await openApp();
  try {
    const look = await app.page.evaluate(async () => {
      const { selectNode } = await import("./editor/commands.js");
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      selectNode("branch1");
      await frames();
      const branch = box("#mind-node-branch1");
      const handle = box("#mind-node-branch1 .node-resize-handle");
      selectNode("root");
      await frames();
      const root = box("#mind-node-root");
      const right = box("#mind-node-root .root-side-toggle.right");
      const left = box("#mind-node-root .root-side-toggle.left");
      document.getElementById("zoomResetBtn").click();
      document.querySelector('[data-zoom="35"]').click();
      await frames();
      return {
        // Measured from the topic's outer edge.
        handleOuterEdge: handle.right - branch.right,
        rootToggles: [right.left - root.right, (right.left + right.right) / 2 - root.right, root.left - left.right],
        readout: [document.getElementById("zoomResetBtn").textContent, box("#zoomResetBtn").width],
      };
    });
    assert.deepEqual(look, { handleOuterEdge: 10, rootToggles: [12, 22, 12], readout: ["35%", 56] });
  } finally {
    await app.close();
  }
});
