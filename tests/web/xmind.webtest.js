// The XMind import with the browser's own DOMParser and raw-deflate stream.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { deflateRawSync } from "node:zlib";
import { openApp } from "./harness.js";
import { buildZip } from "../node/support/zip-builder.js";

const fixture = (name) => readFileSync(new URL(`../fixtures/xmind/${name}`, import.meta.url)).toString("base64");
const XML_HEAD = '<xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" xmlns:xhtml="http://www.w3.org/1999/xhtml">';

// Runs the import in the page; answers a summary per canvas, or the error's message.
async function importInPage(app, base64) {
  return app.page.evaluate(async (data) => {
    const { parseXMindArchive } = await import("/xmind/convert.js");
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    try {
      const project = await parseXMindArchive(bytes);
      return project.canvases.map((canvas) => {
        const nodes = Object.values(canvas.map.nodes);
        return {
          name: canvas.name,
          topics: nodes.length,
          notes: nodes.filter((n) => n.note).map((n) => n.note),
          links: nodes.filter((n) => n.link).length,
          pictures: nodes.filter((n) => n.image).map((n) => `${n.image.type} ${n.image.src.length}`),
        };
      });
    } catch (error) {
      return error.message;
    }
  }, base64);
}

test("real workbooks import with the page's parsers", async () => {
  const app = await openApp();
  try {
    const json2026 = await importInPage(app, fixture("json-2026.xmind"));
    assert.deepEqual(json2026, [{ name: "test", topics: 37, notes: ["hello", "hello", "hello"], links: 1, pictures: ["image/jpeg 83915"] }]);
    const zen = await importInPage(app, fixture("json-zen.xmind"));
    assert.deepEqual(zen.map((c) => [c.name, c.topics, c.links, c.pictures]), [["Map 1", 20, 2, ["image/png 1174"]], ["Map 2", 3, 0, []]]);
    const legacy = await importInPage(app, fixture("xml-legacy.xmind"));
    assert.deepEqual(legacy.map((c) => [c.name, c.topics, c.links, c.pictures]), [["Sheet 1", 35, 6, ["image/png 5550"]], ["Sheet 2", 6, 0, []]]);
    assert.deepEqual(legacy[0].notes, ["this is a note", "1 line note", "line1\r\nline2", "note with style\r\nline with strike", "测试中文"]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("content.xml: entity declarations and malformed XML are refused; HTML notes read as lines", async () => {
  const app = await openApp();
  try {
    const bomb = '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]><x>&b;</x>';
    const notes = `${XML_HEAD}<sheet><topic><title>R</title><notes><html><xhtml:p>one</xhtml:p><xhtml:p>two</xhtml:p></html></notes></topic></sheet></xmap-content>`;
    const answers = await app.page.evaluate(
      async ({ bomb, notes }) => {
        const { parseXMindXml, htmlToPlainText, PAGE_PARSERS } = await import("/xmind/convert.js");
        const attempt = (text) => {
          try {
            return parseXMindXml(text).canvases[0].map.nodes["xmind-root-1"].note;
          } catch (error) {
            return error.message;
          }
        };
        window.__htmlRan = false;
        const html = htmlToPlainText(
          '<style>p{color:red}</style><p>First <b>line</b></p><script>window.__htmlRan = true<\/script><img src="x" onerror="window.__htmlRan = true"><div>second<br>third</div>',
          PAGE_PARSERS.parseHtml,
        );
        await new Promise((resolve) => setTimeout(resolve, 100));
        return { bomb: attempt(bomb), broken: attempt("<xmap-content><sheet>"), notes: attempt(notes), html, ran: window.__htmlRan };
      },
      { bomb, notes },
    );
    assert.deepEqual(answers, {
      bomb: "XMind XML 内容损坏",
      broken: "XMind XML 内容损坏",
      notes: "one\ntwo",
      html: "First line\nsecond\nthird",
      ran: false,
    });
  } finally {
    await app.close();
  }
});

test("damaged deflate data gives the import's own message, never the engine's", async () => {
  const app = await openApp();
  try {
    const full = deflateRawSync(Buffer.from("x".repeat(5000)));
    const cases = [
      buildZip([{ name: "content.json", data: "x".repeat(5000), compressed: full.subarray(0, 4) }]),
      buildZip([{ name: "content.json", data: "{}", compressed: new Uint8Array([0xff, 0xff, 0xff, 0xff, 0]) }]),
    ];
    for (const archive of cases) {
      assert.equal(await importInPage(app, Buffer.from(archive).toString("base64")), "XMind 压缩条目校验失败，文件可能已损坏");
    }
  } finally {
    await app.close();
  }
});
