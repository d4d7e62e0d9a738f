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

    // The payload hidden in HTML pastes as topics; a damaged private type is said so.
    const payload = encodeURIComponent(JSON.stringify({ version: 1, rows: [{ depth: 0, node: { label: "结构", bold: true } }] }));
    await app.fire("paste", null, { "text/html": `<div data-korvel-topic='${payload}'>x</div>`, "text/plain": "文本" });
    view = await app.read();
    assert.deepEqual([view.count, view.toast, view.labels.at(-1)], [before + 1, "已粘贴 1 个主题", "结构"]);
    await app.fire("paste", null, { "application/x-korvel-mindmap": "{bad", "text/html": `<div data-korvel-topic="${payload}">`, "text/plain": "备用" });
    view = await app.read();
    assert.deepEqual([view.count, view.toast, view.labels.at(-1)], [before + 2, "剪贴板中的主题数据已损坏，已按纯文本粘贴 1 个主题", "备用"]);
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
