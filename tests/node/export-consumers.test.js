// The written PDF, Word and Excel files as other programs read them: qpdf and poppler,
// unzip, zipinfo and Python's zipfile, xmllint, LibreOffice, python-docx and openpyxl.
import test from "node:test";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pdfBytes } from "../../ui/export/pdf.js";
import { wordPackage } from "../../ui/export/docx.js";
import { CURRENT_SHEET_NAME, excelPackage, uniqueExcelSheetNames } from "../../ui/export/xlsx.js";
import { checkExcelFiles, checkPackage, checkPdf, checkWordFiles, missingConsumers } from "../export-consumers.js";

const fixture = (name) => readFileSync(new URL(`../fixtures/export/${name}`, import.meta.url));
const WIDE = { width: 64, height: 40, jpeg: fixture("wide.jpg") };
const TALL = { width: 30, height: 200, jpeg: fixture("tall.jpg") };
const PNG = { width: 48, height: 32, png: fixture("small.png") };

const row = (order, label, depth, markers = "", note = "") => ({ order, label, depth, markers, note });
// Text that a careless writer breaks: entities, forbidden controls, a lone surrogate, a line feed in a note.
const ROWS = [
  row(1, "中心主题", 0),
  row(2, "市场 & <渠道>", 1, "重要、完成", "备注\u0001一"),
  row(3, "折叠的子主题", 2),
  row(4, "第三层\u000B主题", 3, "", "两行\n备注"),
  row(5, "自由主题 \uD800", 1),
];

const folder = mkdtempSync(join(tmpdir(), "kmind-export-"));
test.after(() => rmSync(folder, { recursive: true, force: true }));
const write = (name, bytes) => {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
};

const WORD_CURRENT = ["[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels", "word/media/image1.png"];
const EXCEL_HEAD = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"];

test("PDF: qpdf accepts the cross-reference table; poppler sees version, pages, sizes and one JPEG each", { skip: missingConsumers("pdf") || false }, () => {
  checkPdf(write("one.pdf", pdfBytes([WIDE])), [WIDE]);
  const pages = [WIDE, TALL, { ...WIDE }];
  checkPdf(write("three.pdf", pdfBytes(pages)), pages);
});

test("Word: stored packages that LibreOffice lays out and python-docx reads", { skip: missingConsumers("office") || missingConsumers("zip") || false }, () => {
  const current = write("current.docx", wordPackage([{ ...PNG, title: "季度计划", rows: ROWS }], { current: true }));
  const sections = [
    { ...PNG, title: "画布 1 - 季度计划", rows: ROWS },
    { ...PNG, title: "画布 2 \u0002", rows: ROWS.slice(0, 2) },
  ];
  const all = write("all.docx", wordPackage(sections));
  checkPackage(current, WORD_CURRENT);
  checkPackage(all, ["word/media/image1.png", "word/media/image2.png", ...WORD_CURRENT.slice(0, 4)]);
  checkWordFiles([
    { path: current, sections: [{ title: "季度计划", rows: ROWS }] },
    { path: all, sections },
  ], { exactPages: true });
});

test("Excel: stored packages whose sheets LibreOffice writes as CSV and openpyxl reads", { skip: missingConsumers("office") || missingConsumers("zip") || false }, () => {
  const current = write("current.xlsx", excelPackage([{ name: CURRENT_SHEET_NAME, title: "季度计划", rows: ROWS }], { current: true }));
  const entries = [
    { name: "计划", title: "计划 - 2026", rows: ROWS },
    { name: "计划", title: "计划", rows: ROWS.slice(0, 1) },
    { name: "a/b?[c]", title: "标题\u0003", rows: ROWS.slice(0, 2) },
  ];
  const names = uniqueExcelSheetNames(entries);
  const sheets = entries.map((entry, i) => ({ ...entry, name: names[i] }));
  const all = write("all.xlsx", excelPackage(sheets));
  checkPackage(current, [...EXCEL_HEAD, "xl/worksheets/sheet1.xml", "xl/styles.xml"]);
  checkPackage(all, [...EXCEL_HEAD, "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"]);
  checkExcelFiles([
    { path: current, sheets: [{ name: CURRENT_SHEET_NAME, title: "季度计划", rows: ROWS }] },
    { path: all, sheets },
  ]);
});
