// Runs the programs that read exported PDF, ZIP, Word and Excel files and answers what they
// saw, and draws exported SVGs in a page as its engine does. Shared by the Node tests of the
// writers, the Chromium page tests and the real-app export tests.
import { execFileSync, spawnSync } from "node:child_process";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { xmlSafeText } from "../ui/export/bytes.js";
import { wordPictureSize } from "../ui/export/docx.js";

const run = (program, args, options = {}) =>
  spawnSync(program, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024, ...options });

const onPath = (program) => run("sh", ["-c", 'command -v "$1"', "sh", program]).status === 0;

// The first Python that has both readers (a version manager's python3 may lack them).
let pythonFound;
export function python() {
  if (pythonFound === undefined) {
    pythonFound =
      ["/usr/bin/python3", "python3"].find(
        (candidate) => run(candidate, ["-c", "import docx, openpyxl, zipfile"]).status === 0,
      ) ?? null;
  }
  return pythonFound;
}

const PROGRAMS = {
  pdf: ["qpdf", "pdfinfo", "pdfimages"],
  zip: ["unzip", "zipinfo"],
  office: ["soffice", "pdfinfo", "pdftotext", "xmllint", "unzip"],
};

/** Why the consumers of `kind` cannot run here, or "" when they all can. */
export function missingConsumers(kind) {
  const missing = PROGRAMS[kind].filter((program) => !onPath(program));
  if (kind !== "pdf" && !python()) missing.push("python3 with docx, openpyxl and zipfile");
  return missing.length ? `missing consumer: ${missing.join(", ")}` : "";
}

/** `qpdf --check` status, `pdfinfo` version and page sizes, `pdfimages -list` rows. */
export function pdfFacts(path) {
  const check = run("qpdf", ["--check", path]);
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "10000", path], { encoding: "utf8" });
  const sizes = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]);
  const images = execFileSync("pdfimages", ["-list", path], { encoding: "utf8" })
    .split("\n")
    .slice(2)
    .filter((line) => line.trim())
    .map((line) => {
      const [page, , type, width, height, color, , , enc] = line.trim().split(/\s+/);
      return { page: Number(page), type, width: Number(width), height: Number(height), color, enc };
    });
  return {
    qpdfStatus: check.status,
    qpdfOutput: check.stdout + check.stderr,
    version: /^PDF version:\s+(\S+)/m.exec(info)?.[1],
    pages: Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]),
    sizes,
    images,
  };
}

const ZIP_FACTS_PY = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print(json.dumps({"bad": bad, "entries": [
        {"name": i.filename, "method": i.compress_type, "size": i.file_size, "flags": i.flag_bits,
         "version": i.extract_version, "created": i.create_version} for i in z.infolist()]}))
`;

/** `unzip -t`, `zipinfo -v` and Python's zipfile on one archive. */
export function zipFacts(path) {
  const test = run("unzip", ["-t", path]);
  const verbose = run("zipinfo", ["-v", path]).stdout;
  const field = (label) => [...verbose.matchAll(new RegExp(`^\\s*${label}:\\s+(.+)$`, "gm"))].map((m) => m[1].trim());
  const py = run(python(), ["-c", ZIP_FACTS_PY, path]);
  if (py.status !== 0) throw new Error(`zipfile failed: ${py.stderr}`);
  return {
    unzipStatus: test.status,
    unzipOutput: test.stdout + test.stderr,
    methods: field("compression method"),
    needed: field("minimum software version required to extract"),
    madeBy: field("version of encoding software"),
    python: JSON.parse(py.stdout),
  };
}

/** Every XML part of an archive through `xmllint --noout`: the names it refused. */
export function malformedXmlParts(path) {
  const folder = mkdtempSync(join(tmpdir(), "kmind-xml-"));
  try {
    execFileSync("unzip", ["-qq", path, "-d", folder]);
    const parts = readdirSync(folder, { recursive: true }).filter((name) => /\.(?:xml|rels)$/.test(name));
    if (!parts.length) return ["(no XML parts)"];
    return parts.filter((name) => run("xmllint", ["--noout", join(folder, name)]).status !== 0);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/**
 * One LibreOffice run over all `files`: Word files to PDF, Excel files to one CSV per sheet
 * (UTF-8, comma-separated). Answers the output folder; the caller removes it.
 */
export function convertWithOffice(files, target) {
  const folder = mkdtempSync(join(tmpdir(), "kmind-office-"));
  const filter = target === "csv" ? "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1" : "pdf";
  const result = run(
    "soffice",
    [`-env:UserInstallation=file://${join(folder, "profile")}`, "--headless", "--convert-to", filter, "--outdir", folder, ...files],
    { timeout: 180000 },
  );
  if (result.status !== 0) throw new Error(`soffice failed (${result.status}): ${result.stderr}`);
  return folder;
}

/** Page count, page sizes and text of a PDF (`pdftotext -layout`). */
export function pdfText(path) {
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "10000", path], { encoding: "utf8" });
  return {
    pages: Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]),
    sizes: [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]),
    text: execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" }),
  };
}

const DOCX_FACTS_PY = `
import json, sys, docx
d = docx.Document(sys.argv[1])
s = d.sections[-1]
print(json.dumps({
  "orientation": int(s.orientation), "pageWidth": s.page_width.twips if s.page_width else None,
  "pageHeight": s.page_height.twips if s.page_height else None,
  "margins": [s.top_margin.twips, s.right_margin.twips, s.bottom_margin.twips, s.left_margin.twips],
  "paragraphs": [{"text": p.text, "indent": p.paragraph_format.left_indent.twips if p.paragraph_format.left_indent is not None else None,
                  "bold": [r.bold for r in p.runs], "italic": [r.italic for r in p.runs]} for p in d.paragraphs],
  "pictures": [[s.width, s.height] for s in d.inline_shapes],
}, ensure_ascii=False))
`;

/** What python-docx reads: orientation (1 landscape), page size, paragraph indents in twips. */
export function docxFacts(path) {
  const py = run(python(), ["-c", DOCX_FACTS_PY, path]);
  if (py.status !== 0) throw new Error(`python-docx failed: ${py.stderr}`);
  return JSON.parse(py.stdout);
}

const XLSX_FACTS_PY = `
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def font(c):
    f = c.font
    return {"bold": bool(f.b), "size": f.sz, "name": f.name, "color": f.color.rgb if f.color is not None else None}
print(json.dumps([{
  "name": ws.title, "freeze": ws.freeze_panes, "merged": [str(r) for r in ws.merged_cells.ranges],
  "filter": ws.auto_filter.ref, "widths": [ws.column_dimensions[c].width for c in "ABCDE"],
  "heights": [ws.row_dimensions[r].height for r in range(1, ws.max_row + 1)],
  "fonts": {"A1": font(ws["A1"]), "A2": font(ws["A2"]), "B3": font(ws["B3"])},
  "fills": {"A2": ws["A2"].fill.fgColor.rgb, "A3": ws["A3"].fill.patternType, "A4": ws["A4"].fill.fgColor.rgb if ws.max_row >= 4 else None},
  "values": [[c.value for c in row] for row in ws.iter_rows()],
} for ws in wb.worksheets], ensure_ascii=False))
`;

/** What openpyxl reads, per sheet: freeze pane, merged cells, filter, widths, fonts, values. */
export function xlsxFacts(path) {
  const py = run(python(), ["-c", XLSX_FACTS_PY, path]);
  if (py.status !== 0) throw new Error(`openpyxl failed: ${py.stderr}`);
  return JSON.parse(py.stdout);
}

/** The rows of a CSV file as LibreOffice writes it (quoted fields may hold commas and breaks). */
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") {
      row.push(field);
      field = "";
    } else if (c === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
    } else if (c !== "\r") field += c;
  }
  if (field || row.length) rows.push([...row, field]);
  return rows;
}

/** The entries of a stored archive in directory order, read by this test code: {name, bytes, text}. */
export function readStoredZip(archive) {
  const bytes = archive instanceof Uint8Array ? archive : new Uint8Array(archive);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = bytes.length - 22;
  if (view.getUint32(end, true) !== 0x06054b50) throw new Error("no end record");
  const count = view.getUint16(end + 10, true);
  const decoder = new TextDecoder();
  const entries = [];
  let at = view.getUint32(end + 16, true);
  for (let i = 0; i < count; i += 1) {
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const local = view.getUint32(at + 42, true);
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    const start = local + 30 + view.getUint16(local + 26, true);
    const content = bytes.subarray(start, start + size);
    entries.push({ name, bytes: content, text: decoder.decode(content) });
    at += 46 + nameLength;
  }
  return entries;
}

// ---- Checks shared by the Node and real-app tests: each runs the consumers and asserts. ----

const A4 = [841.89, 595.28];

/** A PDF with one A4 page per raster ({width, height} in pixels), each holding one JPEG. */
export function checkPdf(path, rasters) {
  const facts = pdfFacts(path);
  assert.equal(facts.qpdfStatus, 0, facts.qpdfOutput);
  assert.equal(facts.version, "1.4");
  assert.equal(facts.pages, rasters.length);
  assert.deepEqual(
    facts.sizes,
    rasters.map(({ width, height }) => (width >= height ? A4 : [A4[1], A4[0]])),
  );
  assert.deepEqual(
    facts.images.map((image) => [image.page, image.type, image.enc, image.color, image.width, image.height]),
    rasters.map(({ width, height }, i) => [i + 1, "image", "jpeg", "rgb", width, height]),
  );
}

/** A stored archive with exactly `names` in order that every ZIP reader opens; XML parts well formed. */
export function checkPackage(path, names) {
  const facts = zipFacts(path);
  assert.equal(facts.unzipStatus, 0, facts.unzipOutput);
  assert.deepEqual(facts.methods, names.map(() => "none (stored)"));
  assert.deepEqual(facts.needed, names.map(() => "2.0"));
  assert.deepEqual(facts.madeBy, names.map(() => "2.0"));
  assert.equal(facts.python.bad, null);
  assert.deepEqual(facts.python.entries.map((e) => [e.name, e.method, e.flags, e.version]), names.map((name) => [name, 0, 0x800, 20]));
  assert.deepEqual(malformedXmlParts(path), []);
}

const outlineText = (row) =>
  xmlSafeText(row.label) + (row.markers ? `  [${xmlSafeText(row.markers)}]` : "") + (row.note ? `  ${xmlSafeText(row.note)}` : "");

/**
 * Word files, each {path, sections: [{title, rows}]}: one LibreOffice run converts them all;
 * every section opens a landscape Letter page with its title (`exactPages`: and fills just
 * that page) and holds its labels; python-docx reads the page set-up and one indented
 * paragraph per row.
 */
export function checkWordFiles(files, { exactPages = false } = {}) {
  const folder = convertWithOffice(files.map((file) => file.path), "pdf");
  try {
    for (const { path, sections } of files) {
      const stem = basename(path).replace(/\.docx$/, "");
      const pdf = pdfText(join(folder, `${stem}.pdf`));
      // Every canvas starts a new landscape Letter page with its title; a long outline runs on.
      assert.deepEqual(pdf.sizes, new Array(pdf.pages).fill([792, 612]));
      if (exactPages) assert.equal(pdf.pages, sections.length, `${stem}: one page per canvas`);
      const squeeze = (text) => text.replace(/\s+/g, "");
      const firstLines = pdf.text.split("\f").map((page) => squeeze(page.trim().split("\n")[0] ?? ""));
      let page = -1;
      for (const { title } of sections) {
        const next = firstLines.findIndex((line, i) => i > page && line === squeeze(xmlSafeText(title)));
        assert.ok(next > page, `${stem}: ${title} opens a page of its own`);
        page = next;
      }
      assert.equal(firstLines.findIndex((line) => line === squeeze(xmlSafeText(sections[0].title))), 0);
      const flat = pdf.text.replace(/\s+/g, "");
      for (const { title, rows } of sections) {
        assert.ok(flat.includes(xmlSafeText(title).replace(/\s+/g, "")), `${stem}: title ${title}`);
        for (const row of rows) assert.ok(flat.includes(outlineText(row).replace(/\s+/g, "")), `${stem}: row ${row.label}`);
      }
      const facts = docxFacts(path);
      assert.equal(facts.orientation, 1, "landscape");
      assert.deepEqual([facts.pageWidth, facts.pageHeight, ...facts.margins], [15840, 12240, 720, 720, 720, 720]);
      // Sections that give their raster's pixel size ({width, height}) get their picture's extent checked.
      assert.deepEqual(
        facts.pictures,
        sections.map((section, i) => (section.width ? [wordPictureSize(section.width, section.height).cx, wordPictureSize(section.width, section.height).cy] : facts.pictures[i])),
      );
      const expected = sections.flatMap(({ title, rows }) => [
        [xmlSafeText(title), null],
        ["主题大纲", null],
        ...rows.map((row) => [outlineText(row), row.depth * 420]),
      ]);
      const seen = facts.paragraphs.filter((p) => p.text.trim() !== "").map((p) => [p.text, p.indent === null ? null : p.indent]);
      assert.deepEqual(seen, expected.map(([text, indent]) => [text, indent]));
      const outline = facts.paragraphs.filter((p) => p.indent !== null);
      const bold = sections.flatMap(({ rows }) => rows.map((row) => row.depth <= 1));
      assert.deepEqual(outline.map((p) => p.bold[0] === true), bold);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const HEADER = ["序号", "主题", "层级", "标记", "备注"];
const sheetRows = (title, rows) => [
  [xmlSafeText(title), "", "", "", ""],
  HEADER,
  ...rows.map((row) => [String(row.order), "  ".repeat(row.depth) + xmlSafeText(row.label), String(row.depth), xmlSafeText(row.markers), xmlSafeText(row.note)]),
];

/**
 * Excel files, each {path, sheets: [{name, title, rows}]}: one LibreOffice run writes every
 * sheet as CSV with the rows as written; openpyxl reads the sheet set-up and fonts.
 */
export function checkExcelFiles(files) {
  const folder = convertWithOffice(files.map((file) => file.path), "csv");
  try {
    for (const { path, sheets } of files) {
      const stem = basename(path).replace(/\.xlsx$/, "");
      for (const { name, title, rows } of sheets) {
        const csv = readFileSync(join(folder, `${stem}-${name}.csv`), "utf8");
        assert.deepEqual(parseCsv(csv), sheetRows(title, rows), `${stem}: sheet ${name}`);
      }
      const facts = xlsxFacts(path);
      assert.deepEqual(facts.map((sheet) => sheet.name), sheets.map((sheet) => sheet.name));
      facts.forEach((sheet, i) => {
        const count = sheets[i].rows.length;
        assert.equal(sheet.freeze, "A3");
        assert.deepEqual(sheet.merged, ["A1:E1"]);
        assert.equal(sheet.filter, `A2:E${count + 2}`);
        assert.deepEqual(sheet.widths, [9, 30, 10, 28, 42]);
        assert.deepEqual(sheet.heights, [34, 26, ...new Array(count).fill(24)]);
        assert.deepEqual(sheet.fonts.A1, { bold: true, size: 18, name: "Microsoft YaHei", color: "FF20252B" });
        assert.deepEqual(sheet.fonts.A2, { bold: true, size: 11, name: "Microsoft YaHei", color: "FFFFFFFF" });
        assert.deepEqual(sheet.fonts.B3, { bold: false, size: 11, name: "Microsoft YaHei", color: null });
        assert.equal(sheet.fills.A2, "FF3F4852");
        assert.equal(sheet.fills.A3, null);
        if (count > 1) assert.equal(sheet.fills.A4, "FFF7F8FA");
        assert.equal(sheet.values[2][0], 1, "the central topic is number 1");
      });
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/**
 * Runs in a page (passed whole, so it must stay self-contained): draws an SVG text as the
 * engine draws an exported SVG, beside two forms of it, and answers how many pixels differ
 * from each: `once`, every underline named on its text element alone (a form each engine
 * draws once), and `plain`, no underline at all.
 */
export async function underlineDrawings(svg) {
  const parse = () => new DOMParser().parseFromString(svg, "image/svg+xml");
  const named = (element) => element.getAttribute("text-decoration") === "underline";
  const once = parse();
  for (const text of once.querySelectorAll("text")) {
    const lines = [...text.querySelectorAll("tspan")];
    if (!named(text) && !lines.some(named)) continue;
    for (const line of lines) line.removeAttribute("text-decoration");
    text.setAttribute("text-decoration", "underline");
  }
  const plain = parse();
  for (const element of plain.querySelectorAll("[text-decoration]")) element.setAttribute("text-decoration", "none");
  const size = [Number(parse().documentElement.getAttribute("width")), Number(parse().documentElement.getAttribute("height"))];
  // At 1 and at a fractional scale: a line drawn twice shows where its edges are smoothed.
  const pixels = async (text) => {
    const url = URL.createObjectURL(new Blob([text], { type: "image/svg+xml" }));
    try {
      const image = new Image();
      image.src = url;
      await image.decode();
      const canvas = document.createElement("canvas");
      [canvas.width, canvas.height] = [Math.ceil(size[0] * 2.37), size[1] * 2];
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0, size[0], size[1]);
      context.drawImage(image, size[0], 0, size[0] * 1.37, size[1] * 1.37);
      return context.getImageData(0, 0, canvas.width, canvas.height).data;
    } finally {
      URL.revokeObjectURL(url);
    }
  };
  const differ = (a, b) => {
    let count = 0;
    for (let i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) count += 1;
    return count;
  };
  const serialise = (doc) => new XMLSerializer().serializeToString(doc);
  const exported = await pixels(svg);
  return { once: differ(exported, await pixels(serialise(once))), plain: differ(exported, await pixels(serialise(plain))) };
}
