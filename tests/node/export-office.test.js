// The Word and Excel packages and the document exports that drive all three writers.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { wordDocumentXml, wordPackage, wordPictureSize } from "../../ui/export/docx.js";
import { excelCellText, excelPackage, excelWorksheetXml, uniqueExcelSheetNames } from "../../ui/export/xlsx.js";
import {
  createExcelBlob,
  createPdfBlob,
  createWordBlob,
  exportExcel,
  exportPdf,
  exportWord,
} from "../../ui/export/documents.js";
import { ZIP_TOO_LARGE_MESSAGE } from "../../ui/export/zip.js";
import { readStoredZip } from "../export-consumers.js";

const row = (order, label, depth, markers = "", note = "") => ({ order, label, depth, markers, note });
const ROWS = [row(1, "中心", 0), row(2, "分支", 1, "重要、完成", "备注"), row(3, "子", 2), row(4, "深层", 3)];
const PNG = Uint8Array.of(0x89, 0x50, 0x4e, 0x47);

test("wordPictureSize: fitted into 880 × 490 px, never enlarged, EMU = px × 9525", () => {
  const cases = [
    [1760, 980, 880, 490, 8382000, 4667250],
    [400, 300, 400, 300, 3810000, 2857500],
    [3000, 100, 880, 29, 8382000, 276225],
    [100, 4900, 10, 490, 95250, 4667250],
  ];
  for (const [w, h, pw, ph, cx, cy] of cases) {
    assert.deepEqual(wordPictureSize(w, h), { pixelWidth: pw, pixelHeight: ph, cx, cy }, `${w}×${h}`);
  }
});

test("wordDocumentXml: outline paragraphs carry indent, bold for the two top levels, markers and notes", () => {
  const xml = wordDocumentXml([{ title: "标题", rows: ROWS, width: 400, height: 300 }], { current: true });
  const paragraphs = xml.match(/<w:p>.*?<\/w:p>/g);
  const outline = paragraphs.slice(-ROWS.length);
  assert.deepEqual(outline.map((p) => /w:left="(\d+)"/.exec(p)[1]), ["0", "420", "840", "1260"]);
  assert.deepEqual(outline.map((p) => p.includes("<w:b/>")), [true, true, false, false]);
  assert.ok(outline[1].includes('<w:rPr><w:color w:val="666666"/></w:rPr><w:t xml:space="preserve">  [重要、完成]</w:t>'));
  assert.ok(outline[1].includes('<w:rPr><w:i/><w:color w:val="666666"/></w:rPr><w:t xml:space="preserve">  备注</w:t>'));
  assert.ok(!outline[0].includes("666666"), "no marker or note runs when empty");
  assert.ok(outline[0].includes("<w:t>中心</w:t>"), "labels carry no xml:space");
  assert.ok(xml.endsWith('<w:sectPr><w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/><w:pgMar w:top="720" w:right="720" w:bottom="720" w:left="720"/></w:sectPr></w:body></w:document>'));
});

test("wordDocumentXml: paragraph and run properties keep the schema's sequence", () => {
  const xml = wordDocumentXml([{ title: "t", rows: ROWS, width: 10, height: 10 }, { title: "u", rows: ROWS, width: 10, height: 10 }]);
  const sequences = { "w:rPr": ["w:rFonts", "w:b", "w:i", "w:color", "w:sz"], "w:pPr": ["w:spacing", "w:ind", "w:jc"] };
  let checked = 0;
  for (const [element, sequence] of Object.entries(sequences)) {
    for (const [, inner] of xml.matchAll(new RegExp(`<${element}>(.*?)</${element}>`, "g"))) {
      const positions = [...inner.matchAll(/<(w:\w+)/g)].map((m) => sequence.indexOf(m[1]));
      assert.ok(!positions.includes(-1) && positions.every((p, i) => i === 0 || p > positions[i - 1]), `${element}: ${inner}`);
      checked += 1;
    }
  }
  assert.ok(checked > 20);
});

test("wordDocumentXml: texts are escaped and lose the characters XML cannot carry", () => {
  const rows = [row(1, "a<b>&\u0001c", 0, "\u0008x", "n\u001Fote \uD800")];
  const xml = wordDocumentXml([{ title: 'T"\u0002', rows, width: 10, height: 10 }]);
  assert.ok(!/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uD800]/.test(xml));
  assert.ok(xml.includes("<w:t>a&lt;b&gt;&amp;c</w:t>"));
  assert.ok(xml.includes("  [x]") && xml.includes("  note "));
  assert.ok(xml.includes('<wp:docPr id="1" name="T&quot;"/>'));
});

test("wordPackage: current canvas and all canvases differ in names, numbering, page breaks and entry order", () => {
  const section = (title) => ({ title, rows: ROWS.slice(0, 1), width: 1760, height: 980, png: PNG });
  const current = readStoredZip(wordPackage([section("计划")], { current: true }));
  assert.deepEqual(current.map((e) => e.name), [
    "[Content_Types].xml",
    "_rels/.rels",
    "word/document.xml",
    "word/_rels/document.xml.rels",
    "word/media/image1.png",
  ]);
  const currentXml = current[2].text;
  assert.match(currentXml, /<wp:extent cx="8382000" cy="4667250"\/><wp:docPr id="1" name="思维导图"\/>/);
  assert.match(currentXml, /<pic:cNvPr id="0" name="mindmap.png"\/>/);
  assert.ok(!currentXml.includes("w:br"));
  assert.deepEqual(current[4].bytes, PNG);

  const all = readStoredZip(wordPackage([section("画布 1 - 计划"), section("画布 2"), section("a&b")]));
  assert.deepEqual(all.map((e) => e.name), [
    "word/media/image1.png",
    "word/media/image2.png",
    "word/media/image3.png",
    "[Content_Types].xml",
    "_rels/.rels",
    "word/document.xml",
    "word/_rels/document.xml.rels",
  ]);
  const allXml = all[5].text;
  assert.deepEqual([...allXml.matchAll(/<wp:docPr id="(\d+)" name="([^"]*)"\/>/g)].map((m) => `${m[1]} ${m[2]}`), [
    "1 画布 1 - 计划",
    "2 画布 2",
    "3 a&amp;b",
  ]);
  assert.deepEqual([...allXml.matchAll(/<pic:cNvPr id="(\d+)" name="([^"]*)"\/>/g)].map((m) => `${m[1]} ${m[2]}`), ["1 image1.png", "2 image2.png", "3 image3.png"]);
  assert.deepEqual([...allXml.matchAll(/r:embed="(rId\d+)"/g)].map((m) => m[1]), ["rId1", "rId2", "rId3"]);
  assert.equal(allXml.split('<w:br w:type="page"/>').length - 1, 2, "a page break before every section but the first");
  assert.equal([...all[6].text.matchAll(/Id="rId(\d)"[^>]*Target="media\/image\1\.png"/g)].length, 3);
  for (const entry of all.filter((e) => e.name.endsWith(".xml") || e.name.endsWith(".rels"))) {
    assert.ok(entry.text.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><'), entry.name);
    assert.ok(!entry.text.includes("\n"), `${entry.name} is one line`);
  }
});

test("excelWorksheetXml: frozen rows, widths, title, header, shaded rows, indents and numbers", () => {
  const xml = excelWorksheetXml({ title: "季度 & 计划", rows: [...ROWS, row("x", "坏序号", 1)] });
  assert.ok(xml.includes('<sheetViews><sheetView workbookViewId="0"><pane ySplit="2" topLeftCell="A3" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>'));
  assert.deepEqual([...xml.matchAll(/<col min="(\d)" max="\1" width="(\d+)" customWidth="1"\/>/g)].map((m) => Number(m[2])), [9, 30, 10, 28, 42]);
  const rows = xml.match(/<row [^>]*>.*?<\/row>/g);
  assert.deepEqual(rows.map((r) => /ht="(\d+)"/.exec(r)[1]), ["34", "26", "24", "24", "24", "24", "24"]);
  assert.equal(rows[0], '<row r="1" ht="34" customHeight="1"><c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">季度 &amp; 计划</t></is></c></row>');
  assert.deepEqual([...rows[1].matchAll(/<c r="([A-E]2)" s="2" t="inlineStr"><is><t xml:space="preserve">([^<]*)<\/t>/g)].map((m) => m[2]), ["序号", "主题", "层级", "标记", "备注"]);
  assert.deepEqual(rows.slice(2).map((r) => [...new Set([...r.matchAll(/ s="(\d)"/g)].map((m) => m[1]))].join()), ["0", "3", "0", "3", "0"]);
  assert.equal(
    rows[5],
    '<row r="6" ht="24" customHeight="1"><c r="A6" s="3"><v>4</v></c>' +
      '<c r="B6" s="3" t="inlineStr"><is><t xml:space="preserve">      深层</t></is></c><c r="C6" s="3"><v>3</v></c>' +
      '<c r="D6" s="3" t="inlineStr"><is><t xml:space="preserve"></t></is></c><c r="E6" s="3" t="inlineStr"><is><t xml:space="preserve"></t></is></c></row>',
  );
  assert.ok(rows[3].includes("<t xml:space=\"preserve\">重要、完成</t>") && rows[3].includes(">备注<"));
  assert.ok(rows[6].includes('<c r="A7" s="0"><v>0</v></c>'), "a number cell without a number holds 0");
  assert.ok(xml.endsWith('<autoFilter ref="A2:E7"/><mergeCells count="1"><mergeCell ref="A1:E1"/></mergeCells></worksheet>'));
  assert.ok(excelWorksheetXml({ title: "", rows: ROWS.slice(0, 1) }).includes('<autoFilter ref="A2:E3"/>'));
});

test("excelCellText: a cell keeps at most 32,767 units and never half of a pair", () => {
  const cases = [
    ["short", "short"],
    ["a".repeat(32767), "a".repeat(32767)],
    ["a".repeat(40000), "a".repeat(32767)],
    ["a".repeat(32766) + "😀" + "b", "a".repeat(32766)],
    ["\u0001".repeat(10) + "a".repeat(32767), "a".repeat(32767)],
  ];
  for (const [input, expected] of cases) assert.equal(excelCellText(input), expected);
  const xml = excelWorksheetXml({ title: "t", rows: [{ order: "1", label: "x", depth: 0, markers: "", note: "注".repeat(50000) }] });
  assert.ok(xml.includes(`>${"注".repeat(32767)}</t>`) && !xml.includes("注".repeat(32768)));
});

test("uniqueExcelSheetNames: refused characters, the 31-unit cut and case-blind uniqueness", () => {
  const long24 = "一二三四五六七八九十一二三四五六七八九十一二三四";
  const long31 = "abcdefghijklmnopqrstuvwxyz01234";
  const cases = [
    [["计划", "计划", "计划"], ["计划", "计划-2", "计划-3"]],
    [["Plan", "plan", "PLAN-2"], ["Plan", "plan-2", "PLAN-2-2"]],
    [[long24, long24], [long24, `${long24}-2`]],
    [["a/b\\c:d*e?f[g]h"], ["a-b-c-d-e-f-g-h"]],
    [["", "", "画布 1"], ["画布 1", "画布 2", "画布 1-2"]],
    [[`${long31}XYZ`, long31], [long31, `${long31.slice(0, 29)}-2`]],
    [["\u0001\u0002", "x\u0000y"], ["画布 1", "xy"]],
    [[`${"a".repeat(30)}\uD83D\uDE00`], ["a".repeat(30)]],
  ];
  for (const [names, expected] of cases) {
    assert.deepEqual(uniqueExcelSheetNames(names.map((name) => ({ name }))), expected, JSON.stringify(names));
  }
  const ten = uniqueExcelSheetNames(Array.from({ length: 11 }, () => ({ name: long31 })));
  assert.equal(ten[10], `${long31.slice(0, 28)}-11`);
  assert.equal(new Set(ten.map((n) => n.toLowerCase())).size, 11);
});

test("excelPackage: parts, relationships and entry order of both forms", () => {
  const sheet = (name) => ({ name, title: name, rows: ROWS.slice(0, 1) });
  const current = readStoredZip(excelPackage([sheet("主题明细")], { current: true }));
  assert.deepEqual(current.map((e) => e.name), [
    "[Content_Types].xml",
    "_rels/.rels",
    "xl/workbook.xml",
    "xl/_rels/workbook.xml.rels",
    "xl/worksheets/sheet1.xml",
    "xl/styles.xml",
  ]);
  assert.match(current[3].text, /Id="rId2" Type="[^"]*\/styles" Target="styles.xml"/);

  const all = readStoredZip(excelPackage([sheet("A&B"), sheet("b"), sheet("c")]));
  assert.deepEqual(all.map((e) => e.name), [
    "[Content_Types].xml",
    "_rels/.rels",
    "xl/workbook.xml",
    "xl/_rels/workbook.xml.rels",
    "xl/styles.xml",
    "xl/worksheets/sheet1.xml",
    "xl/worksheets/sheet2.xml",
    "xl/worksheets/sheet3.xml",
  ]);
  assert.deepEqual([...all[0].text.matchAll(/PartName="([^"]+)"/g)].map((m) => m[1]), [
    "/xl/workbook.xml",
    "/xl/worksheets/sheet1.xml",
    "/xl/worksheets/sheet2.xml",
    "/xl/worksheets/sheet3.xml",
    "/xl/styles.xml",
  ]);
  assert.ok(!all[0].text.includes("png"));
  assert.deepEqual([...all[2].text.matchAll(/<sheet name="([^"]*)" sheetId="(\d)" r:id="rId(\d)"\/>/g)].map((m) => m.slice(1).join(" ")), ["A&amp;B 1 1", "b 2 2", "c 3 3"]);
  assert.deepEqual([...all[3].text.matchAll(/Id="rId(\d)" Type="[^"]*\/(\w+)" Target="([^"]+)"/g)].map((m) => m.slice(1).join(" ")), [
    "1 worksheet worksheets/sheet1.xml",
    "2 worksheet worksheets/sheet2.xml",
    "3 worksheet worksheets/sheet3.xml",
    "4 styles styles.xml",
  ]);
});

// Services as the export menu hands them in, recording what the writers asked for.
function fakeServices({ title = "A/B?", failEncoding = false } = {}) {
  const calls = [];
  let encoding = 0;
  const jpeg = readFileSync(new URL("../fixtures/export/wide.jpg", import.meta.url));
  return {
    calls,
    handed: [],
    rasters: [],
    async exportCanvas(scale, budget) {
      calls.push(["exportCanvas", scale, budget]);
      const raster = { width: 64, height: 40 };
      this.rasters.push(raster);
      return raster;
    },
    async canvasBlob(canvas, type, quality) {
      assert.equal(encoding, 0, "encodings run one after the other");
      encoding += 1;
      calls.push(["canvasBlob", canvas.width, type, quality]);
      await new Promise((resolve) => setTimeout(resolve, 1));
      encoding -= 1;
      if (failEncoding) throw new Error("无法生成文件");
      return new Blob([type === "image/jpeg" ? jpeg : PNG]);
    },
    async downloadBlob(name, blob) {
      this.handed.push({ name, type: blob.type, bytes: new Uint8Array(await blob.arrayBuffer()) });
      return true;
    },
    mapTitle: () => title,
    outlineRows: () => ROWS,
  };
}

test("current-canvas exports: raster scale, encoding, default file names and hand-over", async () => {
  const services = fakeServices();
  assert.equal(await exportPdf(services), true);
  assert.equal(await exportWord(services), true);
  assert.equal(await exportExcel(services, "自定"), true);
  assert.deepEqual(services.calls, [
    ["exportCanvas", 2.2, undefined],
    ["canvasBlob", 64, "image/jpeg", 0.94],
    ["exportCanvas", 2, undefined],
    ["canvasBlob", 64, "image/png", undefined],
  ]);
  assert.deepEqual(services.handed.map((h) => [h.name, h.type]), [
    ["A-B-.pdf", "application/pdf"],
    ["A-B-.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
    ["自定.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"],
  ]);
  assert.deepEqual(services.rasters.map((r) => [r.width, r.height]), [[0, 0], [0, 0]], "the rasters' pixels are given back");
  const pdf = new TextDecoder("latin1").decode(services.handed[0].bytes);
  assert.match(pdf, /\/Width 64 \/Height 40 .*\/Length 426 >>/);
  const word = readStoredZip(services.handed[1].bytes);
  assert.match(word[2].text, /<w:t>A\/B\?<\/w:t>/, "the title is the map title");
  const excel = readStoredZip(services.handed[2].bytes);
  assert.match(excel[2].text, /<sheet name="主题明细" sheetId="1"/);
  const untitled = fakeServices({ title: "" });
  await exportExcel(untitled);
  assert.equal(untitled.handed[0].name, "思维导图.xlsx");
});

test("all-canvas writers: one page, picture or sheet per entry in order", async () => {
  const services = fakeServices();
  const entries = [
    { name: "计划", title: "计划 - 一", rows: ROWS, raster: { width: 64, height: 40 } },
    { name: "计划", title: "计划", rows: ROWS.slice(0, 1), raster: { width: 30, height: 200 } },
  ];
  const pdf = new TextDecoder("latin1").decode(await (await createPdfBlob(entries, services)).arrayBuffer());
  assert.match(pdf, /\/Count 2 >>/);
  assert.deepEqual([...pdf.matchAll(/\/Width (\d+) \/Height (\d+)/g)].map((m) => `${m[1]}x${m[2]}`), ["64x40", "30x200"]);
  const word = readStoredZip(new Uint8Array(await (await createWordBlob(entries, services)).arrayBuffer()));
  assert.equal(word.filter((e) => e.name.startsWith("word/media/")).length, 2);
  assert.match(word[4].text, /<wp:docPr id="2" name="计划"\/>/);
  const excel = readStoredZip(new Uint8Array(await (await createExcelBlob(entries)).arrayBuffer()));
  assert.match(excel[2].text, /<sheet name="计划" sheetId="1" r:id="rId1"\/><sheet name="计划-2" sheetId="2" r:id="rId2"\/>/);
  assert.match(excel[5].text, /计划 - 一/);
  assert.ok(services.calls.every((call) => call[0] === "canvasBlob"), "entries carry their rasters");
});

test("document exports: failures end the export before anything is handed over", async () => {
  const failing = fakeServices({ failEncoding: true });
  await assert.rejects(exportPdf(failing), { message: "无法生成文件" });
  await assert.rejects(exportWord(failing), { message: "无法生成文件" });
  await assert.rejects(createPdfBlob([{ title: "x", rows: [], raster: null }], fakeServices()), { message: "无法生成导图图片" });
  await assert.rejects(createWordBlob([{ title: "x", rows: [], raster: null }], fakeServices()), { message: "无法生成导图图片" });
  assert.deepEqual(failing.handed, []);
  // A package the ZIP form cannot describe is refused with the user's message.
  const tooMany = Array.from({ length: 0xffff }, (_, i) => ({ name: `s${i}`, title: "", rows: [] }));
  await assert.rejects(createExcelBlob(tooMany), { message: ZIP_TOO_LARGE_MESSAGE });
});
