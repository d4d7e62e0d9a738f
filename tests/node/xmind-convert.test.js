import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { crc32 } from "node:zlib";
import {
  XMIND_MESSAGES,
  bytesToBase64,
  htmlToPlainText,
  parseXMindArchive,
  parseXMindJson,
  parseXMindXml,
  stripXMindImageReferences,
  xmindImageEntryCandidates,
  xmindImageType,
} from "../../ui/xmind/convert.js";
import { isValidProject, normalizeProject } from "../../ui/model/model.js";
import { XML_DAMAGED_MESSAGE } from "../../ui/xmind/xml-content.js";
import { ZIP_MESSAGES } from "../../ui/xmind/zip-reader.js";
import { miniParsers } from "./support/mini-dom.js";
import { buildZip, messageOf } from "./support/zip-builder.js";

const MiB = 1024 * 1024;
const FIXTURES = "tests/fixtures/xmind/";
const fixture = (name) => new Uint8Array(readFileSync(new URL(`../../${FIXTURES}${name}`, import.meta.url)));
const open = (archive) => parseXMindArchive(archive, miniParsers);
const json = (value) => parseXMindJson(JSON.stringify(value), miniParsers);
const xml = (text) => parseXMindXml(text, miniParsers);
const nodesOf = (canvas) => Object.values(canvas.map.nodes);
const byLabel = (canvas, label) => nodesOf(canvas).find((node) => node.label === label);
const pictureBytes = (image) => Buffer.from(image.src.slice(image.src.indexOf(",") + 1), "base64");
const topic = (title, children = [], extra = {}) => ({ title, children: { attached: children }, ...extra });
const chain = (levels) => {
  let top = topic("leaf");
  for (let i = 0; i < levels - 1; i += 1) top = topic(`t${i}`, [top]);
  return topic("root", [top]);
};
const XML_HEAD = '<xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:xhtml="http://www.w3.org/1999/xhtml">';

// Every node sits once in one tree from the root, as the open flow's structure check asks.
function assertOneTree(project) {
  for (const canvas of project.canvases) {
    const { nodes, rootId } = canvas.map;
    const seen = new Set();
    const stack = [rootId];
    while (stack.length > 0) {
      const id = stack.pop();
      assert.ok(!seen.has(id), `${id} reached twice`);
      seen.add(id);
      for (const child of nodes[id].children) {
        assert.equal(nodes[child].parentId, id);
        stack.push(child);
      }
    }
    assert.equal(seen.size, Object.keys(nodes).length);
    for (const node of Object.values(nodes)) {
      assert.ok(!("xmindImageRef" in node), "no picture reference remains");
      assert.equal(node.collapsed, false);
    }
  }
}

test("json-2026.xmind: one sheet of 37 topics, its notes, link and jpeg picture", async () => {
  const project = await open(fixture("json-2026.xmind"));
  assertOneTree(project);
  assert.equal(project.activeCanvasId, "canvas-xmind-1");
  assert.deepEqual(project.canvases.map((c) => [c.id, c.name, nodesOf(c).length]), [["canvas-xmind-1", "test", 37]]);
  const [canvas] = project.canvases;
  assert.deepEqual(
    nodesOf(canvas).filter((n) => n.note).map((n) => [n.label, n.note]),
    [["note", "hello"], ["note2", "hello"], ["note3", "hello"]],
  );
  assert.deepEqual(nodesOf(canvas).filter((n) => n.link).map((n) => [n.label, n.link]), [["to url", "http://github.com"]]);
  // The two stickers are SVG, which is no picture type; the jpeg is attached unchanged.
  const pictured = nodesOf(canvas).filter((n) => n.image);
  assert.deepEqual(pictured.map((n) => [n.label, n.image.type]), [["0.jpeg", "image/jpeg"]]);
  const bytes = pictureBytes(pictured[0].image);
  assert.equal(bytes.length, 62919);
  assert.equal(crc32(bytes), 0xb0db6c5c);
  assert.equal(pictured[0].image.name, "9afc60beae59d849e741ae11d19d638a7b89090ee6c7b772159db271142bcee6.jpeg");
  assert.deepEqual([pictured[0].image.width, pictured[0].image.height], [220, 140]);
});

test("json-zen.xmind: content.json wins over content.xml", async () => {
  const project = await open(fixture("json-zen.xmind"));
  assertOneTree(project);
  assert.deepEqual(
    project.canvases.map((c) => [c.name, c.map.nodes[c.map.rootId].label, nodesOf(c).length]),
    [["Map 1", "Central Topic", 20], ["Map 2", "another sheet", 3]],
  );
  const [first] = project.canvases;
  assert.equal(byLabel(first, "note topic").note, "note info\nnew line of note");
  assert.equal(byLabel(first, "formatted note").note, "hello world");
  assert.equal(byLabel(first, "link topic").link, "http://www.link.com");
  // A topic without a title keeps its place and its child.
  const untitled = first.map.nodes[byLabel(first, "topic after empty").parentId];
  assert.equal(untitled.label, "主题");
  const pictured = nodesOf(first).filter((n) => n.image);
  assert.deepEqual(pictured.map((n) => [n.label, n.image.type]), [["image topic", "image/png"]]);
  assert.equal(crc32(pictureBytes(pictured[0].image)), 0x9b07efd3);
});

test("xml-legacy.xmind: two sheets of attached topics, notes, links and the png", async () => {
  const project = await open(fixture("xml-legacy.xmind"));
  assertOneTree(project);
  // 46 topics in the file; the floating topic with its three children and the summary topic are not attached.
  assert.deepEqual(
    project.canvases.map((c) => [c.id, c.name, c.map.nodes[c.map.rootId].label, nodesOf(c).length]),
    [["canvas-xmind-1", "Sheet 1", "test", 35], ["canvas-xmind-2", "Sheet 2", "test2", 6]],
  );
  const [first] = project.canvases;
  assert.deepEqual(
    nodesOf(first).filter((n) => n.note).map((n) => [n.label, n.note]),
    [["主题", "this is a note"], ["note", "1 line note"], ["note2", "line1\r\nline2"], ["note3", "note with style\r\nline with strike"], ["note", "测试中文"]],
  );
  assert.deepEqual(byLabel(first, "a").link, "http://test.com");
  assert.deepEqual(
    ["to url", "to file", "to topic"].map((label) => byLabel(first, label).link),
    ["http://test.com", "file:////abc/ef", "xmind:#4tmccl0gm2i50cploeik8jd9pc"],
  );
  assert.equal(byLabel(first, "</>{}[]*+-").parentId, byLabel(first, "b").id);
  const pictured = nodesOf(first).filter((n) => n.image);
  assert.equal(pictured.length, 1);
  assert.equal(first.map.nodes[pictured[0].parentId].label, "pic");
  assert.equal(pictured[0].image.type, "image/png");
  assert.equal(crc32(pictureBytes(pictured[0].image)), 0x8f6512aa);
});

test("imported workbooks pass the open flow's structure check and keep their pictures through normalisation", async () => {
  for (const name of ["json-2026.xmind", "json-zen.xmind", "xml-legacy.xmind"]) {
    const project = await open(fixture(name));
    const pictures = project.canvases.flatMap((c) => nodesOf(c).filter((n) => n.image).map((n) => n.image.src));
    assert.ok(isValidProject(project), name);
    normalizeProject(project);
    assert.deepEqual(project.canvases.flatMap((c) => nodesOf(c).filter((n) => n.image).map((n) => n.image.src)), pictures, name);
  }
});

test("records carry the import's styles, ids in pre-order and alternating sides", () => {
  const project = json([{ title: "S", rootTopic: topic("R", [topic("A", [topic("A1")]), topic("B"), topic("C")]) }]);
  const { map } = project.canvases[0];
  assert.deepEqual(Object.keys(map.nodes), ["xmind-root-1", "xmind-1-1", "xmind-1-2", "xmind-1-3", "xmind-1-4"]);
  assert.deepEqual(
    Object.values(map.nodes).map((n) => [n.label, n.side ?? null]),
    [["R", null], ["A", "right"], ["A1", null], ["B", "left"], ["C", "right"]],
  );
  assert.deepEqual(
    { ...map, nodes: undefined },
    {
      version: 1, templateId: "xmind-import", templateRevision: 9, templateEdited: true, title: "S",
      palette: "timeless", layout: "balanced", lineStyle: "curve", lineWidth: 1.5, lineColor: "#5f6670",
      summaries: [], rootId: "xmind-root-1", nodes: undefined,
    },
  );
  const root = map.nodes["xmind-root-1"];
  assert.deepEqual(
    [root.color, root.fillColor, root.textColor, root.bold, root.collapsedSides, root.parentId],
    ["red", "#ff4d4f", "#ffffff", true, { left: false, right: false }, null],
  );
  const child = map.nodes["xmind-1-2"];
  assert.deepEqual(
    [child.color, child.fillColor, child.textColor, child.bold, child.note, child.link, child.parentId],
    ["graphite", "#eceeef", "#111820", false, "", "", "xmind-1-1"],
  );
});

test("JSON workbooks: every sheet shape, titles and what is not attached", () => {
  const sheet = { rootTopic: topic("R") };
  for (const value of [[sheet], { sheets: [sheet] }, sheet]) {
    assert.deepEqual(json(value).canvases.map((c) => c.name), ["画布 1"]);
  }
  for (const value of [null, [null, false, 0, ""], { sheets: [] }]) {
    assert.throws(() => json(value), { message: XMIND_MESSAGES.noSheet });
  }
  const project = json([
    null,
    { title: "  ", topic: { title: " ", children: { topics: { attached: [{ title: "via topics" }] } } } },
    { title: { text: " T " } },
    { root: topic("kept", [topic("x")], { children: { attached: [topic("a")], detached: [topic("floating")], summary: [topic("s")] } }) },
  ]);
  assert.deepEqual(
    project.canvases.map((c) => [c.id, c.name, Object.values(c.map.nodes).map((n) => n.label)]),
    [
      ["canvas-xmind-1", "画布 1", ["主题", "via topics"]],
      ["canvas-xmind-2", "T", ["主题"]],
      ["canvas-xmind-3", "画布 3", ["kept", "a"]],
    ],
  );
  assert.throws(() => parseXMindJson("{oops", miniParsers), SyntaxError);
});

test("XML workbooks: sheets need a root topic, titles fall back by position and only attached groups count", () => {
  const project = xml(`${XML_HEAD}
    <sheet><title>no root</title></sheet>
    <sheet><topic><title>   </title><children>
      <topics type="attached"><topic><title>one</title></topic></topics>
      <topics type="detached"><topic><title>floating</title></topic></topics>
      <topics><topic xlink:href="https://example.com"><title>untyped</title></topic></topics>
      <topics type="summary"><topic><title>brace</title></topic></topics>
      <topic><title>loose</title></topic>
    </children><topic><title>not a child</title></topic></topic></sheet>
    <sheet><title>Third</title><topic><title>T</title><children><topics type="attached"><topic/></topics></children></topic></sheet>
  </xmap-content>`);
  assert.deepEqual(
    project.canvases.map((c) => [c.id, c.name, Object.values(c.map.nodes).map((n) => n.label)]),
    [
      ["canvas-xmind-1", "画布 2", ["中心主题", "one", "untyped"]],
      ["canvas-xmind-2", "Third", ["T", "主题"]],
    ],
  );
  assert.equal(project.canvases[0].map.nodes["xmind-1-2"].link, "https://example.com");
  assert.throws(() => xml(`${XML_HEAD}<sheet/></xmap-content>`), { message: XMIND_MESSAGES.noSheet });
  assert.throws(() => xml(`${XML_HEAD}<sheet><topic></sheet>`), { message: XML_DAMAGED_MESSAGE });
  // Without a title element the root is titled 主题; a blank title gives the map the position title.
  assert.equal(xml(`${XML_HEAD}<sheet><topic/></sheet></xmap-content>`).canvases[0].map.nodes["xmind-root-1"].label, "主题");
});

test("XML that declares a DOCTYPE or an entity is refused before any parser sees it", () => {
  const calls = [];
  const spy = { ...miniParsers, parseXml: (text) => (calls.push(text), miniParsers.parseXml(text)) };
  const bomb = '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><x>&b;</x>';
  for (const text of [bomb, `<!doctype xmap-content>${XML_HEAD}</xmap-content>`, `${XML_HEAD}<!ENTITY e "x"></xmap-content>`]) {
    assert.throws(() => parseXMindXml(text, spy), { message: XML_DAMAGED_MESSAGE });
  }
  assert.equal(calls.length, 0);
});

test("references to control characters that XML 1.0 forbids are dropped before parsing; nothing else is", () => {
  const seen = [];
  const spy = { ...miniParsers, parseXml: (text) => (seen.push(text), miniParsers.parseXml(text)) };
  const title = (inner) => `${XML_HEAD}<sheet><topic><title>${inner}</title></topic></sheet></xmap-content>`;
  const cases = [
    // [title as written, what the parser receives]
    ["a&#8;b&#x8;c", "abc"],
    ["&#0;&#00;&#x0;&#11;&#12;&#xB;&#xc;&#14;&#31;&#x1F;&#x0001e;", ""],
    ["&#9;&#10;&#13;&#x9;&#xA;&#xD;&#32;&#x7F;&#65;", "&#9;&#10;&#13;&#x9;&#xA;&#xD;&#32;&#x7F;&#65;"],
    ["&amp;#8;<![CDATA[&#8;]]><!--&#8;-->", "&amp;#8;<![CDATA[&#8;]]><!--&#8;-->"],
  ];
  for (const [written, received] of cases) {
    parseXMindXml(title(written), spy);
    assert.equal(seen.pop(), title(received), written);
  }
  assert.equal(xml(title("第&#8;一")).canvases[0].map.nodes["xmind-root-1"].label, "第一");
  // What is otherwise not well-formed is still refused.
  assert.throws(() => xml(title("a &#8; <b")), { message: XML_DAMAGED_MESSAGE });
});

test("limits: 100 sheets, 10,000 topics in the workbook, 256 levels, deep sources", () => {
  const sheets = (count) => Array.from({ length: count }, (_, i) => ({ title: `s${i}`, rootTopic: topic("R") }));
  assert.equal(json(sheets(100)).canvases.length, 100);
  assert.throws(() => json(sheets(101)), { message: XMIND_MESSAGES.tooManySheets });
  const wide = (count) => ({ rootTopic: topic("R", Array.from({ length: count - 1 }, () => topic("t"))) });
  assert.equal(Object.keys(json([wide(10000)]).canvases[0].map.nodes).length, 10000);
  assert.throws(() => json([wide(10001)]), { message: XMIND_MESSAGES.tooManyTopics });
  assert.throws(() => json([wide(6000), wide(6000)]), { message: XMIND_MESSAGES.tooManyTopics });
  assert.equal(Object.keys(json({ rootTopic: chain(256) }).canvases[0].map.nodes).length, 257);
  assert.throws(() => json({ rootTopic: chain(257) }), { message: XMIND_MESSAGES.tooManyTopics });
  // Far too deep for any recursive reader.
  const deep = '{"rootTopic":' + '{"children":{"attached":['.repeat(100000) + "{}" + "]}}".repeat(100000) + "}";
  assert.throws(() => parseXMindJson(deep, miniParsers), { message: XMIND_MESSAGES.tooManyTopics });
  const xmlChain = (levels) => `${XML_HEAD}<sheet>${"<topic><children><topics>".repeat(levels)}<topic/>${"</topics></children></topic>".repeat(levels)}</sheet></xmap-content>`;
  assert.equal(Object.keys(xml(xmlChain(256)).canvases[0].map.nodes).length, 257);
  assert.throws(() => xml(xmlChain(257)), { message: XMIND_MESSAGES.tooManyTopics });
});

test("notes: plain text first, else the HTML note as readable text", () => {
  const html = "<style>p{color:red}</style><p>First <b>line</b></p><script>alert(1)</script><div>second<br>third</div><p></p><ul><li>a</li><li>b</li></ul>";
  assert.equal(htmlToPlainText(html, miniParsers.parseHtml), "First line\nsecond\nthird\na\nb");
  assert.equal(htmlToPlainText("", miniParsers.parseHtml), "");
  const project = json({
    rootTopic: topic("R", [
      topic("html only", [], { notes: { realHTML: { content: "<div>hello<br><br></div><div>again</div>" } } }),
      topic("both", [], { notes: { plain: { content: " plain \n" }, realHTML: { content: "<p>html</p>" } } }),
      topic("blank plain", [], { notes: { plain: { content: "  " }, realHTML: { content: "<p>from html</p>" } } }),
    ]),
  });
  assert.deepEqual(Object.values(project.canvases[0].map.nodes).slice(1).map((n) => n.note), ["hello\n\nagain", "plain", "from html"]);
  const fromXml = xml(`${XML_HEAD}<sheet><topic><notes><html><xhtml:p>one</xhtml:p>
    <xhtml:p><xhtml:span>two</xhtml:span></xhtml:p></html></notes></topic></sheet></xmap-content>`);
  assert.equal(fromXml.canvases[0].map.nodes["xmind-root-1"].note, "one\ntwo");
});

test("picture entry names and types", () => {
  const candidates = [
    ["xap:resources/a.png", ["xap:resources/a.png", "resources/a.png"]],
    [" file:///C:\\pics\\a%20b.png ", ["file:///C:/pics/a%20b.png", "///C:/pics/a%20b.png", "C:/pics/a%20b.png", "C:/pics/a b.png"]],
    ["XAP:/x%zz.png", ["XAP:/x%zz.png", "/x%zz.png", "x%zz.png"]],
    ["", []],
  ];
  for (const [src, expected] of candidates) assert.deepEqual(xmindImageEntryCandidates(src), expected, src);
  const png = [0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0];
  const types = [
    ["a.jpg", png, "image/png"],
    ["a.JPEG", [], "image/jpeg"],
    ["a", [0xff, 0xd8, 0xff], "image/jpeg"],
    ["a", [...Buffer.from("RIFF"), 0, 0, 0, 0, ...Buffer.from("WEBP")], "image/webp"],
    ["a.bin", [...Buffer.from("GIF89a")], "image/gif"],
    ["a.Bmp", [], "image/bmp"],
    ["a.tif", [0x49, 0x49, 0x2a, 0], null],
    ["a.svg", [...Buffer.from("<svg")], null],
  ];
  for (const [name, bytes, expected] of types) assert.equal(xmindImageType(name, new Uint8Array(bytes)), expected, name);
  for (let length = 0; length < 70; length += 1) {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 151 + length * 7) & 0xff);
    assert.equal(bytesToBase64(bytes), Buffer.from(bytes).toString("base64"), `${length} bytes`);
  }
});

const pictureWorkbook = (references, entries) =>
  buildZip([
    { name: "content.json", data: JSON.stringify({ rootTopic: topic("R", references.map((image, i) => topic(`p${i}`, [], { image }))) }) },
    ...entries,
  ]);
const images = (project) => Object.values(project.canvases[0].map.nodes).slice(1).map((n) => n.image ?? null);

test("pictures are taken from the archive by reference, within their limits", async () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
  const archive = pictureWorkbook(
    [
      { src: "xap:resources/a.png", width: 74, height: 70, name: "mine" },
      "resources/a.png",
      "xap:resources/%E5%9B%BE.gif",
      "xap:resources/too-big.png",
      "xap:resources/a.tif",
      "xap:resources/missing.png",
      { href: "xap:resources/a.png", width: 0, height: "x" },
    ],
    [
      { name: "resources/a.png", data: png },
      { name: "resources/图.gif", data: "GIF89a" },
      { name: "resources/too-big.png", data: new Uint8Array(8 * MiB + 1) },
      { name: "resources/a.tif", data: "II*\0" },
    ],
  );
  const [a, shared, gif, ...rest] = images(await open(archive));
  assert.deepEqual({ ...a, src: undefined }, { src: undefined, type: "image/png", name: "mine", width: 74, height: 70 });
  assert.equal(a.src, `data:image/png;base64,${Buffer.from(png).toString("base64")}`);
  assert.deepEqual([shared.src, shared.name, shared.width, shared.height], [a.src, "a.png", 220, 140]);
  assert.equal(gif.type, "image/gif");
  assert.deepEqual(rest.map((image) => image && image.src === a.src), [null, null, null, true]);
});

test("pictures count once toward the 64 MiB total, and archive errors end the conversion", async () => {
  const big = (i) => ({ name: `p${i}.png`, data: new Uint8Array(8 * MiB).fill(i), method: 0 });
  const eight = Array.from({ length: 8 }, (_, i) => big(i));
  const sharedRefs = [...eight.map((e) => e.name), ...eight.map((e) => `xap:${e.name}`), "p0.png"];
  assert.equal(images(await open(pictureWorkbook(sharedRefs, eight))).filter(Boolean).length, 17);
  const nine = [...eight, big(8)];
  assert.equal(await messageOf(open(pictureWorkbook(nine.map((e) => e.name), nine))), XMIND_MESSAGES.picturesTooLarge);
  const locked = pictureWorkbook(["a.png"], [{ name: "a.png", data: "x", flags: 1 }]);
  assert.equal(await messageOf(open(locked)), ZIP_MESSAGES.encrypted);
  const damaged = pictureWorkbook(["a.png"], [{ name: "a.png", data: "x", method: 0, crc: 1 }]);
  assert.equal(await messageOf(open(damaged)), ZIP_MESSAGES.checksum);
});

test("a workbook with many entries and many pictures opens in linear time", async () => {
  const entries = [];
  for (let i = 0; i < 20000; i += 1) entries.push({ name: `x/resources/p${i}.gif`, data: "GIF8", method: 0 });
  const references = [];
  for (let i = 0; i < 9999; i += 1) references.push(i % 2 ? `xap:resources/p${i}.gif` : `xap:resources/none${i}.gif`);
  const started = performance.now();
  const found = images(await open(pictureWorkbook(references, entries)));
  assert.equal(found.filter(Boolean).length, 4999);
  assert.ok(performance.now() - started < 8000, `took ${performance.now() - started} ms`);
});

test("content entries: JSON first, an empty one counts as missing, text without an archive", async () => {
  const xmlText = `${XML_HEAD}<sheet><topic><title>from xml</title><xhtml:img xhtml:src="xap:a.png"/></topic></sheet></xmap-content>`;
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
  const fromXml = await open(buildZip([{ name: "content.json", data: "" }, { name: "content.xml", data: xmlText }, { name: "a.png", data: png }]));
  assert.equal(fromXml.canvases[0].map.nodes["xmind-root-1"].label, "from xml");
  assert.equal(fromXml.canvases[0].map.nodes["xmind-root-1"].image.type, "image/png");
  assert.equal(await messageOf(open(buildZip([{ name: "content.json", data: "" }, { name: "meta.xml", data: "<m/>" }]))), XMIND_MESSAGES.noContent);
  assert.equal(await messageOf(open(new Uint8Array(10))), ZIP_MESSAGES.notXMind);
  // The open flow converts the text alone when no archive came with it.
  const textOnly = stripXMindImageReferences(parseXMindXml(xmlText, miniParsers));
  assertOneTree(textOnly);
  assert.equal(textOnly.canvases[0].map.nodes["xmind-root-1"].image, undefined);
});
