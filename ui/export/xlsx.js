// The Excel package: one worksheet per canvas with a title row, a header row and one row per
// topic. Pure: no page access.
import { escapeXml, xmlSafeText } from "./bytes.js";
import { zipFiles } from "./zip.js";

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>';
const OPC_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types";
const OPC_RELATIONSHIPS = "http://schemas.openxmlformats.org/package/2006/relationships";
const REL_TYPES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

const HEADERS = ["序号", "主题", "层级", "标记", "备注"];
const COLUMN_WIDTHS = [9, 30, 10, 28, 42];
const SHEET_NAME_UNITS = 31;

export const CURRENT_SHEET_NAME = "主题明细";

// A cell holds at most 32,767 characters; Excel refuses a workbook with a longer one.
export const CELL_TEXT_UNITS = 32767;
export function excelCellText(value) {
  const text = xmlSafeText(value);
  if (text.length <= CELL_TEXT_UNITS) return text;
  const high = text.charCodeAt(CELL_TEXT_UNITS - 1);
  return text.slice(0, high >= 0xd800 && high <= 0xdbff ? CELL_TEXT_UNITS - 1 : CELL_TEXT_UNITS);
}
const textCell = (ref, style, text) =>
  `<c r="${ref}" s="${style}" t="inlineStr"><is><t xml:space="preserve">${escapeXml(excelCellText(text))}</t></is></c>`;
const numberCell = (ref, style, value) =>
  `<c r="${ref}" s="${style}"><v>${typeof value === "number" && Number.isFinite(value) ? value : 0}</v></c>`;

/** The worksheet part of one entry, {title, rows}. */
export function excelWorksheetXml(entry) {
  const cols = COLUMN_WIDTHS.map((width, i) => `<col min="${i + 1}" max="${i + 1}" width="${width}" customWidth="1"/>`);
  const rows = [
    `<row r="1" ht="34" customHeight="1">${textCell("A1", 1, entry.title)}</row>`,
    `<row r="2" ht="26" customHeight="1">${HEADERS.map((header, i) => textCell(`${"ABCDE"[i]}2`, 2, header)).join("")}</row>`,
  ];
  entry.rows.forEach((row, i) => {
    const r = i + 3;
    const s = i % 2 === 0 ? 0 : 3;
    rows.push(
      `<row r="${r}" ht="24" customHeight="1">` +
        numberCell(`A${r}`, s, row.order) +
        textCell(`B${r}`, s, "  ".repeat(Math.max(0, row.depth)) + row.label) +
        numberCell(`C${r}`, s, row.depth) +
        textCell(`D${r}`, s, row.markers) +
        textCell(`E${r}`, s, row.note) +
        "</row>",
    );
  });
  return (
    `${XML_HEAD}<worksheet xmlns="${MAIN}">` +
    '<sheetViews><sheetView workbookViewId="0"><pane ySplit="2" topLeftCell="A3" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>' +
    `<cols>${cols.join("")}</cols><sheetData>${rows.join("")}</sheetData>` +
    `<autoFilter ref="A2:E${entry.rows.length + 2}"/>` +
    '<mergeCells count="1"><mergeCell ref="A1:E1"/></mergeCells></worksheet>'
  );
}

const FONT = '<name val="Microsoft YaHei"/>';
const STYLES_XML =
  `${XML_HEAD}<styleSheet xmlns="${MAIN}">` +
  '<fonts count="3">' +
  `<font><sz val="11"/>${FONT}</font>` +
  `<font><b/><sz val="18"/><color rgb="FF20252B"/>${FONT}</font>` +
  `<font><b/><sz val="11"/><color rgb="FFFFFFFF"/>${FONT}</font>` +
  "</fonts>" +
  '<fills count="4">' +
  '<fill><patternFill patternType="none"/></fill>' +
  '<fill><patternFill patternType="gray125"/></fill>' +
  '<fill><patternFill patternType="solid"><fgColor rgb="FF3F4852"/><bgColor indexed="64"/></patternFill></fill>' +
  '<fill><patternFill patternType="solid"><fgColor rgb="FFF7F8FA"/><bgColor indexed="64"/></patternFill></fill>' +
  "</fills>" +
  '<borders count="2">' +
  "<border><left/><right/><top/><bottom/><diagonal/></border>" +
  '<border><left/><right/><top/><bottom style="thin"><color rgb="FFD9D9D9"/></bottom><diagonal/></border>' +
  "</borders>" +
  '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
  '<cellXfs count="4">' +
  '<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyAlignment="1"><alignment vertical="center" wrapText="1"/></xf>' +
  '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment vertical="center"/></xf>' +
  '<xf numFmtId="0" fontId="2" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>' +
  '<xf numFmtId="0" fontId="0" fillId="3" borderId="1" xfId="0" applyFill="1" applyAlignment="1"><alignment vertical="center" wrapText="1"/></xf>' +
  "</cellXfs>" +
  '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
  "</styleSheet>";

export const excelStylesXml = () => STYLES_XML;

/**
 * Sheet names for the entries ({name}) in order: the characters sheet names refuse become
 * "-", at most 31 UTF-16 units, and no two alike when case is ignored.
 */
export function uniqueExcelSheetNames(entries) {
  const given = new Set();
  const cut = (text, units) => {
    let end = Math.min(text.length, units);
    // Never keep half of a surrogate pair: the XML writer would drop it, and two names could meet.
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    return text.slice(0, end);
  };
  return entries.map((entry, i) => {
    const fallback = `画布 ${i + 1}`;
    // Dropped here, not later by the XML writer, so the uniqueness check sees the stored name.
    const name = xmlSafeText(entry?.name);
    let base = cut((name || fallback).replace(/[\\/:*?[\]]/g, "-"), SHEET_NAME_UNITS);
    if (!base) base = fallback;
    let candidate = base;
    for (let counter = 2; given.has(candidate.toLowerCase()); counter += 1) {
      const tail = `-${counter}`;
      candidate = cut(base, SHEET_NAME_UNITS - tail.length) + tail;
    }
    given.add(candidate.toLowerCase());
    return candidate;
  });
}

/**
 * The .xlsx bytes of `sheets`, each {name, title, rows}, where `name` is the final sheet name.
 * `current` gives the one-sheet package with the worksheet ahead of the styles.
 */
export function excelPackage(sheets, { current = false } = {}) {
  const count = sheets.length;
  let overrides = '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>';
  let sheetList = "";
  let rels = "";
  sheets.forEach((sheet, i) => {
    const k = i + 1;
    overrides += `<Override PartName="/xl/worksheets/sheet${k}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`;
    sheetList += `<sheet name="${escapeXml(sheet.name)}" sheetId="${k}" r:id="rId${k}"/>`;
    rels += `<Relationship Id="rId${k}" Type="${REL_TYPES}/worksheet" Target="worksheets/sheet${k}.xml"/>`;
  });
  overrides += '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>';
  rels += `<Relationship Id="rId${count + 1}" Type="${REL_TYPES}/styles" Target="styles.xml"/>`;

  const head = [
    {
      name: "[Content_Types].xml",
      content:
        `${XML_HEAD}<Types xmlns="${OPC_TYPES}">` +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        `<Default Extension="xml" ContentType="application/xml"/>${overrides}</Types>`,
    },
    {
      name: "_rels/.rels",
      content:
        `${XML_HEAD}<Relationships xmlns="${OPC_RELATIONSHIPS}">` +
        `<Relationship Id="rId1" Type="${REL_TYPES}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    },
    {
      name: "xl/workbook.xml",
      content: `${XML_HEAD}<workbook xmlns="${MAIN}" xmlns:r="${REL_TYPES}"><sheets>${sheetList}</sheets></workbook>`,
    },
    {
      name: "xl/_rels/workbook.xml.rels",
      content: `${XML_HEAD}<Relationships xmlns="${OPC_RELATIONSHIPS}">${rels}</Relationships>`,
    },
  ];
  const styles = { name: "xl/styles.xml", content: STYLES_XML };
  const worksheets = sheets.map((sheet, i) => ({ name: `xl/worksheets/sheet${i + 1}.xml`, content: excelWorksheetXml(sheet) }));
  return zipFiles(current ? [...head, ...worksheets, styles] : [...head, styles, ...worksheets]);
}
