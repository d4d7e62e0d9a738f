// The clipboard flavours byte for byte, how they are read back, and the link rule they use.
import { test } from "node:test";
import assert from "node:assert/strict";
import "../../ui/mind-logic.js";
import { readPlainTextOutline, readTopicClipboardPayload, summaryClipboardFlavours } from "../../ui/clipboard/formats.js";
import {
  buildClipboardPayload,
  clipboardNodeSnapshot,
  clipboardPayloadPieces,
  clipboardPayloadText,
  clipboardRoots,
  clipboardRows,
  topicBlockHtml,
} from "../../ui/clipboard/topics.js";
import { mapFromOutline } from "./model-helpers.js";

const L = globalThis.MindLogic;
const NBSP = "\u00a0";

// The fields a new topic has.
const fresh = { color: "graphite", fillColor: "#eceeef", note: "", link: "", bold: false, italic: false, underline: false, shape: "default", markers: [] };

function exampleMap() {
  const map = mapFromOutline("R\n  A\n    B\n      D\n    C", { palette: "timeless" });
  for (const id of ["A", "B", "C", "D"]) Object.assign(map.nodes[id], structuredClone(fresh));
  Object.assign(map.nodes.R, { color: "red", fillColor: "#ff4d4f", textColor: "#ffffff" });
  return map;
}

const copy = (map, roots, align = () => "center") => buildClipboardPayload(map, clipboardRows(map, roots), align);

const block = (background, size, weight, content, align = "center") =>
  `<div style="display:inline-block;max-width:720px;margin-bottom:4px;padding:5px 9px;border:1px solid #d9dde3;border-radius:5px;` +
  `background:${background};color:#111820;font-family:'Microsoft YaHei',Arial,sans-serif;font-size:${size}px;font-weight:${weight};` +
  `font-style:normal;text-decoration:none;text-align:${align};white-space:pre-wrap;line-height:1.45">${content}</div>`;
const ul = (level) =>
  `<ul data-kmind-level="${level}" style="${level === 0 ? "margin:0;padding-left:0" : "margin:3px 0 7px 0;padding-left:28px"};list-style-type:none">`;
const li = (level) => `<li data-kmind-level="${level}" style="margin:2px 0 4px 0;padding:0;list-style-position:outside">`;
const num = (prefix) => `<span data-kmind-number="true">${prefix}</span>`;

test("copying a branch writes the worked example's three flavours exactly", () => {
  const payload = copy(exampleMap(), ["A"]);
  assert.equal(payload.plain, "A\n\t1. B\n\t\t1.1. D\n\t2. C");
  assert.equal(payload.count, 4);
  const node = (label) => ({ label, ...fresh });
  assert.equal(
    payload.structured,
    JSON.stringify({ version: 1, rows: [{ depth: 0, node: node("A") }, { depth: 1, node: node("B") }, { depth: 2, node: node("D") }, { depth: 1, node: node("C") }] }),
  );
  assert.ok(payload.structured.startsWith('{"version":1,"rows":[{"depth":0,"node":{"label":"A","color":"graphite","fillColor":"#eceeef","note":"","link":"",'));
  const list =
    ul(0) + li(0) + block("#eceeef", 18, 600, "A") +
    ul(1) + li(1) + num("1. ") + block("transparent", 14, 400, "B") +
    ul(2) + li(2) + num("1.1. ") + block("transparent", 14, 400, "D") + "</li></ul></li>" +
    li(1) + num("2. ") + block("transparent", 14, 400, "C") + "</li></ul></li></ul>";
  assert.equal(payload.html, `<div data-korvel-topic="${L.encodeTopicClipboardForHtml(payload.structured)}" style="background:#ffffff;color:#111820">${list}</div>`);
  assert.ok(payload.html.startsWith('<div data-korvel-topic="%7B%22version%22%3A1'));
  assert.equal(L.decodeTopicClipboardFromHtml(payload.html), payload.structured);

  assert.equal(copy(exampleMap(), ["B", "C"]).plain, "1. B\n\t1.1. D\n2. C");
});

test("numbering and indentation of the outline text", () => {
  const rows = (...depths) => depths.map((depth, i) => ({ depth, text: `t${i}` }));
  const twelve = [{ depth: 0, text: "root" }, ...Array.from({ length: 12 }, (_, i) => ({ depth: 1, text: `c${i + 1}` }))];
  const cases = [
    [twelve, "root\n" + Array.from({ length: 12 }, (_, i) => `\t${i + 1}. c${i + 1}`).join("\n")],
    // A jump of two levels is drawn one level below the row before.
    [rows(0, 1, 3), "t0\n\t1. t1\n\t\t1.1. t2"],
    [rows(0, 0, 1), "1. t0\n2. t1\n\t2.1. t2"],
    // Missing or odd depths count as 0.
    [[{ text: "x" }, { depth: "y", text: "z" }], "1. x\n2. z"],
    // A label of two lines lines up under its first line.
    [[{ depth: 0, text: "r" }, { depth: 1, text: "x\r\ny" }], `r\n\t1. x\n\t${NBSP.repeat(3)}y`],
    // Without a text the label is used.
    [[{ depth: 0, node: { label: "L" } }, { depth: 1 }], "L\n\t1. "],
  ];
  for (const [input, expected] of cases) assert.equal(L.buildIndentedClipboardText(input), expected);
  const entries = L.clipboardOutlineEntries(rows(0, 1, 3));
  assert.deepEqual(entries.map((e) => [e.depth, e.prefix]), [[0, ""], [1, "1. "], [2, "1.1. "]]);

  // The nested list follows the same depths; the JSON keeps the rows' own.
  const html = L.buildNestedClipboardHtml(rows(0, 1, 3), (row, level) => `[${row.text}@${level}]`);
  assert.equal(html, `${ul(0)}${li(0)}[t0@0]${ul(1)}${li(1)}${num("1. ")}[t1@1]${ul(2)}${li(2)}${num("1.1. ")}[t2@2]</li></ul></li></ul></li></ul>`);
});

test("markers, notes, links and pictures in the text and in the topic block", () => {
  const map = exampleMap();
  Object.assign(map.nodes.B, {
    label: "x\ny",
    markers: [{ group: "p", id: "1", symbol: "①", color: "#e54d42", label: "" }, { group: "f", id: "s", symbol: "★", color: "#f0a020", label: "" }],
    note: "n1\r\nn2",
    link: "Example.COM/Path",
    italic: true,
    underline: true,
  });
  Object.assign(map.nodes.C, { label: "it's <b>", link: "mailto:a@b.c", image: { src: "data:image/png;base64,AAAA", type: "image/png", name: 'a"b', width: 3, height: 2 } });
  const payload = copy(map, ["A"]);
  // What follows the label joins its last line.
  assert.deepEqual(payload.plain.split("\n").slice(1, 3), ["\t1. x", `\t${NBSP.repeat(3)}y ① ★\t笔记：n1 n2\t链接：Example.COM/Path`]);
  assert.equal(
    topicBlockHtml(map, map.nodes.B, "left"),
    block("transparent", 14, 400, "x<br>y", "left").replace("font-style:normal;text-decoration:none", "font-style:italic;text-decoration:underline").replace(
      "</div>",
      '<span style="display:inline-block;margin-left:6px;color:#e54d42;font-weight:700">①</span>' +
        '<span style="display:inline-block;margin-left:6px;color:#f0a020;font-weight:700">★</span>' +
        '<span style="margin-left:8px;color:#68717c;font-size:12px">笔记：n1<br>n2</span>' +
        '<span style="margin-left:8px"><a href="https://example.com/Path">链接</a></span></div>',
    ),
  );
  assert.equal(
    topicBlockHtml(map, map.nodes.C, "center"),
    block(
      "transparent", 14, 400,
      '<div style="margin-bottom:5px"><img src="data:image/png;base64,AAAA" alt="a&quot;b" style="display:block;max-width:220px;max-height:140px;object-fit:contain"></div>' +
        'it&#39;s &lt;b&gt;<span style="margin-left:8px">链接：mailto:a@b.c</span>',
    ),
  );
  // Bold and the central topic weigh 700; a main branch is filled, a deeper topic is not.
  map.nodes.D.bold = true;
  assert.match(topicBlockHtml(map, map.nodes.D, "center"), /font-size:14px;font-weight:700;/);
  assert.match(topicBlockHtml(map, map.nodes.R, "center"), /background:#ff4d4f;color:#ffffff;.*font-size:28px;font-weight:700;/);
  map.nodes.A.fontSize = 22;
  assert.match(topicBlockHtml(map, map.nodes.A, "center"), /font-size:22px;font-weight:600;/);
});

test("the private flavour is the serializer's JSON byte for byte, however the picture is stored", () => {
  const src = "data:image/png;base64,iVBORw0KGgo+/=";
  const images = [
    { src, type: "image/png", name: "图.png", width: 3, height: 2 },
    { src, type: "image/png", name: 'a"b\\', width: 3, height: 2, extra: { src: "" } },
    // Data the fast path must not write as it stands, and records it does not recognise.
    { src: 'data:image/png;base64,"\\x', name: "q" },
    { src: "data:image/png;base64,中文", name: "c" },
    { src: "data:image/png;base64,\u2028\u0000", name: "c" },
    { name: "src second", src },
    { src: 42 },
    {},
    [src],
    "plain text",
  ];
  for (const image of images) {
    // A picture beside other fields, and a picture alone.
    for (const topic of [{ label: "主题", color: "graphite", note: "", markers: [{ symbol: "①" }], image }, { image }]) {
      const rows = [{ topic, depth: 0 }, { topic: { label: "x\n\"y\"" }, depth: 1 }];
      const expected = JSON.stringify({ version: 1, rows: rows.map(({ topic: t, depth }) => ({ depth, node: clipboardNodeSnapshot(t) })) });
      assert.equal(clipboardPayloadText(rows), expected, JSON.stringify(topic));
      JSON.parse(expected);
      // The data the fast path writes as it stands is a piece of its own, handed on uncopied.
      const pieces = clipboardPayloadPieces(rows);
      assert.equal(pieces.join(""), expected);
      assert.equal(pieces.includes(src), image === images[0] || image === images[1], JSON.stringify(topic));
    }
  }
});

test("a large copy's HTML is the styled list alone: the payload attribute and the pictures go, nothing else", () => {
  const map = exampleMap();
  const picture = (name, data) => ({ src: `data:image/png;base64,${data}`, type: "image/png", name, width: 3, height: 2 });
  Object.assign(map.nodes.B, { note: "n", link: "example.com", markers: [{ group: "p", id: "1", symbol: "①", color: "#e54d42", label: "" }] });
  Object.assign(map.nodes.C, { image: picture("c<1>", "AAAA") });
  Object.assign(map.nodes.D, { label: "", image: picture("d", "BBBB") });
  const rows = clipboardRows(map, ["A"]);
  const full = buildClipboardPayload(map, rows, () => "center");
  const large = buildClipboardPayload(map, rows, () => "center", { outlineAbove: 0 });
  assert.deepEqual([full.outlineOnly, large.outlineOnly], [false, true]);
  assert.deepEqual([large.plain, large.structured, large.count], [full.plain, full.structured, full.count]);
  assert.equal(large.structuredPieces.join(""), large.structured);

  const img = (node) =>
    `<div style="margin-bottom:5px"><img src="${node.image.src}" alt="${node.image.name.replace("<", "&lt;").replace(">", "&gt;")}" ` +
    `style="display:block;max-width:220px;max-height:140px;object-fit:contain"></div>`;
  const attribute = ` data-korvel-topic="${L.encodeTopicClipboardForHtml(full.structured)}"`;
  for (const part of [attribute, img(map.nodes.C), img(map.nodes.D)]) assert.ok(full.html.includes(part), part);
  const expected = [attribute, img(map.nodes.C), img(map.nodes.D)].reduce((html, part) => html.replace(part, ""), full.html);
  assert.equal(large.html, expected);
  // Another program's HTML carries no payload: a paste takes the outline text.
  assert.equal(L.decodeTopicClipboardFromHtml(large.html), "");

  // The size counted: the payload, the picture data and the list without pictures.
  const wrapper = '<div style="background:#ffffff;color:#111820"></div>'.length;
  const size = full.structured.length + map.nodes.C.image.src.length + map.nodes.D.image.src.length + large.html.length - wrapper;
  assert.equal(buildClipboardPayload(map, rows, () => "center", { outlineAbove: size }).html, full.html);
  assert.equal(buildClipboardPayload(map, rows, () => "center", { outlineAbove: size - 1 }).html, large.html);

  // A picture record without data still writes its block in the full form, as it always did.
  map.nodes.C.image = { name: "x" };
  assert.ok(copy(map, ["C"]).html.includes(topicBlockHtml(map, map.nodes.C, "center")));
});

test("the payload survives a program that re-quotes the wrapper, and is found however it is written", () => {
  const text = JSON.stringify({ version: 1, rows: [{ depth: 0, node: { label: "it's 中文 (x)" } }] });
  const encoded = L.encodeTopicClipboardForHtml(text);
  assert.doesNotMatch(encoded, /['"]/);
  assert.ok(encoded.includes("%27") && encoded.includes("(x)"));
  const forms = [
    `<div data-korvel-topic="${encoded}">`,
    `<div data-korvel-topic='${encoded}'>`,
    `<DIV DATA-KORVEL-TOPIC = "${encoded}">`,
    `<p>other</p><div style="x" data-korvel-topic=\n'${encoded}'>`,
  ];
  for (const html of forms) assert.equal(L.decodeTopicClipboardFromHtml(html), text, html);
  for (const html of ["<div>none</div>", '<div data-korvel-topic="%E4%ZZ">', '<div data-korvel-topic="ab\ncd">', null]) {
    assert.equal(L.decodeTopicClipboardFromHtml(html), "");
  }
});

test("a payload is accepted only whole and within the limits", () => {
  const payload = (rows, extra = {}) => JSON.stringify({ version: 1, rows, ...extra });
  const row = (label, more = {}) => ({ depth: 0, node: { label, ...more } });
  const three = payload([row("a"), row("b"), row("c")]);
  assert.equal(L.parseTopicClipboardPayload(three, { maxRows: 3 }).length, 3);
  assert.equal(L.parseTopicClipboardPayload(three, { maxRows: 2 }), undefined);
  assert.equal(L.parseTopicClipboardPayload(three, {}), undefined, "no room: every payload is refused");
  assert.deepEqual(readTopicClipboardPayload(three, { maxRows: 2 }), { error: "rows" });
  assert.deepEqual(readTopicClipboardPayload(three, { maxRows: 3, maxChars: 20 }), { error: "size" });

  const depths = [300, -2, "2", 1.7, "x", null].map((depth) => ({ depth, node: { label: "a" } }));
  assert.deepEqual(L.parseTopicClipboardPayload(payload(depths), { maxRows: 10 }).map((r) => r.depth), [256, 0, 2, 1, 0, 0]);
  assert.equal(L.parseTopicClipboardPayload(payload([row("", { image: { src: "x" } })]), { maxRows: 1 }).length, 1);

  const refused = [
    payload([row("a"), row("   ")]),
    payload([row("a"), { depth: 0 }]),
    payload([row("a"), { depth: 0, node: { label: 5 } }]),
    payload([row(" ", { image: "" })]),
    payload([]),
    JSON.stringify({ version: "1", rows: [row("a")] }),
    "{not json",
    "",
    42,
  ];
  for (const text of refused) assert.equal(L.parseTopicClipboardPayload(text, { maxRows: 10 }), undefined, String(text));
});

test("a plain-text outline is read line by line", () => {
  const cases = [
    ["  - Item", [{ depth: 1, label: "Item" }]],
    ["\t\t* x", [{ depth: 2, label: "x" }]],
    [" one", [{ depth: 0, label: "one" }]],
    ["-", []],
    ["\t1. B", [{ depth: 1, label: "1. B" }]],
    ["a\r\n\n   \n\t b\r\n\t\t\tc\rd", [{ depth: 0, label: "a" }, { depth: 1, label: "b" }, { depth: 3, label: "c\rd" }]],
    // A continuation line becomes a topic of its own at its tabs' depth.
    [`\t1. x\n\t${NBSP.repeat(3)}y`, [{ depth: 1, label: "1. x" }, { depth: 1, label: "y" }]],
    ["     • 五", [{ depth: 2, label: "五" }]],
  ];
  for (const [text, rows] of cases) assert.deepEqual(readPlainTextOutline(text), rows, JSON.stringify(text));
});

test("summaries copy as lines and as a plain list", () => {
  assert.deepEqual(summaryClipboardFlavours(["概要", "a<b\nc"]), { plain: "概要\na<b\nc", html: "<ul><li>概要</li><li>a&lt;b\nc</li></ul>" });
});

test("the copied topics: selection order, no topic twice, the whole map without a selection", () => {
  const map = mapFromOutline("R\n  A\n    A1\n  B\n  F free=true\n    F1");
  assert.deepEqual(clipboardRoots(map, new Set()), ["R"]);
  assert.deepEqual(clipboardRoots(map, new Set(["B", "A1", "A"])), ["B", "A"]);
  assert.deepEqual(clipboardRoots(map, new Set(["A", "R", "B"])), ["R"]);
  const rows = clipboardRows(map, ["R"]);
  assert.deepEqual(rows.map((r) => `${r.depth}${r.topic.id}`), ["0R", "1A", "2A1", "1B", "1F", "2F1"]);
});

test("only http and https links pass, everything else is refused rather than disguised", () => {
  const cases = [
    ["example.com", "https://example.com/"],
    ["  HTTPS://Example.COM/A/b?Q=1  ", "https://example.com/A/b?Q=1"],
    ["http://example.com:80/x", "http://example.com/x"],
    ["localhost:8080", "https://localhost:8080/"],
    ["example.com:8443/path", "https://example.com:8443/path"],
    ["http:example.com", "http://example.com/"],
    ["exa mple.com", ""],
    ["mailto:a@b.c", ""],
    ["ftp://files.example.com/x", ""],
    ["file:///etc/passwd", ""],
    ["javascript:alert(1)", ""],
    ["C:\\Users\\x", ""],
    ["", ""],
    [null, ""],
  ];
  for (const [input, expected] of cases) assert.equal(L.normalizedExternalUrl(input), expected, String(input));
});
