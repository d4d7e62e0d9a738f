// The copy and paste handlers in Chromium, driven by clipboard events carrying the data a
// clipboard would: which target keeps its own behaviour, the paste order, and what is written.
import test from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./harness.js";

const PNG_BASE64 = "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEklEQVR4nGP4z8AARCDwHwKAAB8WAvyjAqQmAAAAAElFTkSuQmCC";

async function open() {
  const app = await openApp();
  app.frames = () => app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  // Fires a clipboard event at a target (a selector, or the focused element) and answers
  // whether it was prevented and what it left in its data.
  app.fire = (type, selector, data = {}, files = []) =>
    app.page.evaluate(
      async ({ type, selector, data, files, png }) => {
        const transfer = new DataTransfer();
        for (const [format, value] of Object.entries(data)) transfer.setData(format, value);
        for (const name of files) {
          const bytes = Uint8Array.from(atob(png), (ch) => ch.charCodeAt(0));
          transfer.items.add(new File([bytes], name, { type: "image/png" }));
        }
        const target = selector ? document.querySelector(selector) : document.activeElement;
        const event = new ClipboardEvent(type, { clipboardData: transfer, bubbles: true, cancelable: true });
        target.dispatchEvent(event);
        await new Promise((r) => setTimeout(r, 100));
        return { prevented: event.defaultPrevented, types: [...transfer.types], plain: transfer.getData("text/plain"), html: transfer.getData("text/html") };
      },
      { type, selector, data, files, png: PNG_BASE64 },
    );
  app.read = () =>
    app.page.evaluate(async () => {
      const { state } = await import("./editor/state.js");
      const root = state.data.nodes[state.data.rootId];
      return {
        count: Object.keys(state.data.nodes).length,
        labels: root.children.map((id) => state.data.nodes[id].label),
        images: Object.values(state.data.nodes).filter((n) => n.image).map((n) => [n.id, n.image.name]),
        toast: document.getElementById("toast").textContent,
        editor: document.querySelector(".inline-editor")?.value ?? null,
      };
    });
  return app;
}

test("copy writes three flavours from the canvas, and leaves selected text and plain buttons alone", async () => {
  const app = await open();
  try {
    await app.page.evaluate(() => document.getElementById("topicInputProxy").focus());
    const copied = await app.fire("copy", null);
    assert.equal(copied.prevented, true);
    assert.deepEqual(copied.types, ["text/plain", "text/html", "application/x-korvel-mindmap"]);
    assert.match(copied.plain, /^中心主题\n\t1\. /);
    assert.match(copied.html, /^<div data-korvel-topic="%7B%22version%22%3A1/);
    assert.equal((await app.read()).toast, "已复制 5 个主题");

    assert.equal((await app.fire("copy", "#undoBtn")).prevented, false, "a toolbar button copies nothing");
    await app.page.evaluate(() => {
      const text = document.createElement("p");
      text.textContent = "对话框里的文字";
      document.body.append(text);
      const range = document.createRange();
      range.selectNodeContents(text);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    assert.equal((await app.fire("copy", null)).prevented, false, "selected page text is copied as text");
  } finally {
    await app.close();
  }
});

test("paste: a picture first, text into an open topic editor, a payload before plain text", async () => {
  const app = await open();
  try {
    const before = (await app.read()).count;
    await app.page.evaluate(() => document.getElementById("topicInputProxy").focus());
    // A picture on the canvas goes to the primary topic (the central topic at start).
    assert.equal((await app.fire("paste", null, { "text/plain": "说明" }, ["shot.png"])).prevented, true);
    await app.page.waitForFunction(() => document.getElementById("toast").textContent === "图片已插入主题");
    assert.deepEqual((await app.read()).images.map(([, name]) => name), ["shot.png"]);

    // With the topic's editor open, the text goes in even beside a picture.
    await app.page.keyboard.press("F2");
    await app.frames();
    await app.page.evaluate(() => {
      const editor = document.querySelector(".inline-editor");
      editor.setSelectionRange(editor.value.length, editor.value.length);
    });
    await app.fire("paste", ".inline-editor", { "text/plain": "甲\r\n乙" }, ["shot.png"]);
    let view = await app.read();
    assert.equal(view.editor.endsWith("甲\n乙"), true);
    assert.equal(view.images.length, 1);
    await app.page.keyboard.press("Escape");
    await app.frames();

    // The payload hidden in HTML pastes as topics; beside a damaged private type the text
    // is pasted without a word about it, and the HTML's payload is not tried.
    const payload = encodeURIComponent(JSON.stringify({ version: 1, rows: [{ depth: 0, node: { label: "结构", bold: true } }] }));
    await app.fire("paste", null, { "text/html": `<div data-korvel-topic='${payload}'>x</div>`, "text/plain": "文本" });
    view = await app.read();
    assert.deepEqual([view.count, view.toast, view.labels.at(-1)], [before + 1, "已粘贴 1 个主题", "结构"]);
    await app.fire("paste", null, { "application/x-korvel-mindmap": "{bad", "text/html": `<div data-korvel-topic="${payload}">`, "text/plain": "备用" });
    view = await app.read();
    assert.deepEqual([view.count, view.toast, view.labels.at(-1)], [before + 2, "已粘贴 1 个主题", "备用"]);
    // A large copy's HTML is the list without the payload: the private type beside it still
    // pastes everything; from another program (no private type) the outline text is pasted.
    const outlineHtml = '<div style="background:#ffffff;color:#111820"><ul data-kmind-level="0"><li data-kmind-level="0"><div>大</div></li></ul></div>';
    const image = { src: `data:image/png;base64,${PNG_BASE64}`, type: "image/png", name: "红.png", width: 3, height: 2 };
    const rich = JSON.stringify({ version: 1, rows: [{ depth: 0, node: { label: "大", bold: true, image } }] });
    await app.fire("paste", null, { "text/plain": "大", "text/html": outlineHtml, "application/x-korvel-mindmap": rich });
    view = await app.read();
    assert.deepEqual([view.count, view.toast, view.labels.at(-1), view.images.at(-1)?.[1]], [before + 3, "已粘贴 1 个主题", "大", "红.png"]);
    await app.fire("paste", null, { "text/plain": "外\n\t1. 内", "text/html": outlineHtml });
    view = await app.read();
    assert.deepEqual([view.count, view.toast, view.labels.at(-1), view.images.length], [before + 5, "已粘贴 2 个主题", "外", 2]);
    // A focused toolbar button keeps the paste to itself.
    assert.equal((await app.fire("paste", "#undoBtn", { "text/plain": "x" })).prevented, false);
    assert.equal((await app.read()).count, before + 5);
  } finally {
    await app.close();
  }
});

test("where the window owns the clipboard: a large copy goes to it, a small one to the event; a paste asks it before the HTML and the text", async () => {
  const app = await open();
  try {
    const result = await app.page.evaluate(async () => {
      const { installClipboardEvents } = await import("./canvas/clipboard-events.js");
      const { applyImportedProject, state } = await import("./editor/state.js");
      const tick = () => new Promise((r) => setTimeout(r, 50));
      const log = { offered: [], reads: 0, toasts: [], commands: [] };
      let held = null;
      let refuse = false;
      let readFails = false;
      let incomplete = false;
      const windowClipboard = {
        offer: async (flavours) => {
          if (refuse) throw "the clipboard could not be taken";
          log.offered.push(flavours);
          held = flavours.structured;
        },
        read: async () => {
          log.reads += 1;
          if (readFails) throw "no answer";
          return { structured: held, incomplete };
        },
      };
      let handlers = null;
      const doc = {
        addEventListener() {},
        getSelection: () => "",
        // The copy command raises a copy event of its own.
        execCommand(command) {
          const transfer = new DataTransfer();
          handlers.onCopy(new ClipboardEvent(command, { clipboardData: transfer, cancelable: true }));
          log.commands.push([command, [...transfer.types]]);
        },
      };
      handlers = installClipboardEvents({ doc, proxy: document.getElementById("topicInputProxy"), aligner: () => () => "center",
        attachNodeImage: () => {}, showToast: (text) => log.toasts.push(text), windowClipboard });
      const fire = (type, data = {}) => {
        const transfer = new DataTransfer();
        for (const [format, value] of Object.entries(data)) transfer.setData(format, value);
        const event = new ClipboardEvent(type, { clipboardData: transfer, cancelable: true });
        handlers[type === "copy" ? "onCopy" : "onPaste"](event);
        return { prevented: event.defaultPrevented, types: [...transfer.types] };
      };
      const out = {};
      const big = { src: `data:image/png;base64,${"A".repeat(4400000)}`, type: "image/png", name: "大.png", width: 9, height: 9 };
      const open = (nodes) => {
        applyImportedProject({ version: 1, title: "t", layout: "balanced", palette: "timeless", templateRevision: 9, templateEdited: true, rootId: "root", nodes, summaries: [] });
        state.selectedId = "root";
        state.selectedIds = new Set(["root"]);
      };
      open({ root: { id: "root", parentId: null, label: "中心", children: ["a"] }, a: { id: "a", parentId: "root", label: "大图", side: "right", children: [], image: big } });
      out.large = fire("copy");
      out.toastsAtOnce = log.toasts.length;
      await tick();
      out.offered = log.offered.map((f) => [f.outlineOnly, f.plain, f.structuredPieces.includes(big.src), f.structured.length > 4400000]);
      out.toasts = [...log.toasts];
      // A large copy the window cannot take is written through a copy event after all.
      refuse = true;
      fire("copy");
      await tick();
      out.commands = log.commands;
      refuse = false;
      open({ root: { id: "root", parentId: null, label: "中心", children: ["a"] }, a: { id: "a", parentId: "root", label: "小", side: "right", children: [] } });
      out.small = fire("copy");
      out.offeredAfterSmall = log.offered.length;

      // Paste: the event's own private type first, without asking the window.
      const payload = (label) => JSON.stringify({ version: 1, rows: [{ depth: 0, node: { label, bold: true } }] });
      const labels = () => state.data.nodes.root.children.map((id) => state.data.nodes[id].label);
      fire("paste", { "application/x-korvel-mindmap": payload("事件"), "text/plain": "文" });
      out.readsAfterEvent = log.reads;
      held = payload("窗口");
      const withHtml = { "text/plain": "文本", "text/html": `<div data-korvel-topic="${encodeURIComponent(payload("网页"))}">x</div>` };
      out.pasteAsked = fire("paste", withHtml).prevented;
      await tick();
      held = null;
      fire("paste", withHtml);
      await tick();
      fire("paste", { "text/plain": "纯文本" });
      await tick();
      readFails = true;
      fire("paste", { "text/plain": "读不到" });
      await tick();
      // The owner lists topics that could not be read whole: said so, and the text is not pasted.
      readFails = false;
      incomplete = true;
      fire("paste", { "text/plain": "残缺" });
      await tick();
      out.incompleteToasts = log.toasts.slice(-1);
      incomplete = false;
      // Another program that answers every target with its text, the private type too.
      held = "别的程序";
      fire("paste", { "text/plain": "别的程序", "text/html": "别的程序" });
      await tick();
      out.foreignToast = document.getElementById("toast").textContent;
      out.labels = labels();
      out.reads = log.reads;
      return out;
    });
    assert.deepEqual(result.large, { prevented: true, types: [] }, "nothing is given to the engine");
    assert.equal(result.toastsAtOnce, 0, "the message waits until the window holds the copy");
    assert.deepEqual(result.offered, [[true, "中心\n\t1. 大图", true, true]]);
    assert.deepEqual(result.toasts, ["已复制 2 个主题"]);
    assert.deepEqual(result.commands, [["copy", ["text/plain", "text/html", "application/x-korvel-mindmap"]]]);
    assert.deepEqual(result.small, { prevented: true, types: ["text/plain", "text/html", "application/x-korvel-mindmap"] });
    assert.equal(result.offeredAfterSmall, 1);
    assert.equal(result.readsAfterEvent, 0);
    assert.equal(result.pasteAsked, true);
    assert.deepEqual(result.labels, ["小", "事件", "窗口", "网页", "纯文本", "读不到", "别的程序"]);
    assert.equal(result.foreignToast, "已粘贴 1 个主题");
    assert.deepEqual(result.incompleteToasts, ["无法完整读取剪贴板中的主题，未粘贴"]);
    assert.equal(result.reads, 6);
  } finally {
    await app.close();
  }
});

// The window answers a paste later than the event; keys and clicks in between must not
// decide where its topics go.
test("a paste answered late by the window lands where it was asked", async () => {
  const app = await open();
  try {
    const result = await app.page.evaluate(async () => {
      const { installClipboardEvents } = await import("./canvas/clipboard-events.js");
      const { applyImportedProject, state } = await import("./editor/state.js");
      const { selectNode } = await import("./editor/commands.js");
      const tick = () => new Promise((r) => setTimeout(r, 50));
      let answer = null;
      const windowClipboard = { offer: async () => {}, read: () => new Promise((resolve) => (answer = resolve)) };
      const handlers = installClipboardEvents({ doc: { addEventListener() {}, getSelection: () => "" }, proxy: document.getElementById("topicInputProxy"),
        aligner: () => () => "center", attachNodeImage: () => {}, showToast: () => {}, windowClipboard });
      const payload = JSON.stringify({ version: 1, rows: [{ depth: 0, node: { label: "贴" } }] });
      const doc = () => ({ version: 1, title: "t", layout: "balanced", palette: "timeless", templateRevision: 9, templateEdited: true, rootId: "root",
        nodes: { root: { id: "root", parentId: null, label: "中心", children: ["a"] }, a: { id: "a", parentId: "root", label: "甲", side: "right", children: [] } }, summaries: [] });
      const where = () => Object.fromEntries(Object.values(state.data.nodes).map((n) => [n.label, n.children.map((id) => state.data.nodes[id].label)]));
      // [case, what happens while the window answers]
      const cases = [
        ["the selection moved", () => selectNode("root")],
        ["another document opened", () => applyImportedProject(doc())],
      ];
      const out = {};
      for (const [name, between] of cases) {
        applyImportedProject(doc());
        selectNode("a");
        handlers.onPaste(new ClipboardEvent("paste", { clipboardData: new DataTransfer(), cancelable: true }));
        await tick(); // the window has been asked
        between();
        answer({ structured: payload, incomplete: false });
        await tick();
        out[name] = where();
      }
      return out;
    });
    assert.deepEqual(result["the selection moved"], { 中心: ["甲"], 甲: ["贴"], 贴: [] });
    assert.deepEqual(result["another document opened"], { 中心: ["甲"], 甲: [] });
  } finally {
    await app.close();
  }
});
