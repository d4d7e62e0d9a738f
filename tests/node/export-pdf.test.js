// The PDF writer: page orientation and placement, number form, and the file's objects,
// cross-reference table and trailer.
import test from "node:test";
import assert from "node:assert/strict";
import { pdfBytes, pdfContentStream, pdfNumber, pdfPlacement } from "../../ui/export/pdf.js";

const latin1 = (bytes) => new TextDecoder("latin1").decode(bytes);
const jpeg = (length, fill) => new Uint8Array(length).fill(fill);

test("pdfNumber: two decimals with halves up, also where binary lands just below the half", () => {
  const cases = [
    [40, "40.00"],
    [114.2835, "114.28"],
    [761.89, "761.89"],
    [0.005, "0.01"],
    [2.675, "2.68"],
    [1.005, "1.01"],
    [59.549375, "59.55"],
    [0, "0.00"],
    [0.04, "0.04"],
  ];
  for (const [value, text] of cases) assert.equal(pdfNumber(value), text, String(value));
});

test("pdfPlacement: orientation, fit inside the margin, centring", () => {
  const cases = [
    // width, height, page, drawn width, drawn height, x, y (as written in the content stream)
    [500, 500, [841.89, 595.28], "515.28", "515.28", "163.31", "40.00"],
    [300, 2000, [595.28, 841.89], "114.28", "761.89", "240.50", "40.00"],
    [64, 40, [841.89, 595.28], "761.89", "476.18", "40.00", "59.55"],
    [10, 20, [595.28, 841.89], "380.95", "761.89", "107.17", "40.00"],
  ];
  for (const [w, h, page, dw, dh, x, y] of cases) {
    const placed = pdfPlacement(w, h);
    assert.deepEqual([placed.pageWidth, placed.pageHeight], page, `${w}×${h} page`);
    assert.deepEqual([placed.width, placed.height, placed.x, placed.y].map(pdfNumber), [dw, dh, x, y], `${w}×${h} placement`);
  }
  assert.equal(pdfContentStream(pdfPlacement(64, 40), 0), "q\n761.89 0 0 476.18 40.00 59.55 cm\n/Im0 Do\nQ");
});

test("pdfBytes: one page is objects 1 to 5 exactly as laid out", () => {
  const image = jpeg(7, 0xd8);
  const text = latin1(pdfBytes([{ width: 64, height: 40, jpeg: image }]));
  const stream = "q\n761.89 0 0 476.18 40.00 59.55 cm\n/Im0 Do\nQ";
  const body =
    "%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n" +
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" +
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n" +
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 841.89 595.28] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n" +
    "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 64 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 7 >>\nstream\n" +
    "\u00d8".repeat(7) +
    "\nendstream\nendobj\n" +
    `5 0 obj\n<< /Length ${stream.length} >>\nstream\n${stream}\nendstream\nendobj\n`;
  assert.equal(text.slice(0, body.length), body);
  assert.equal(text.indexOf("%PDF-1.4\n%") + 15, text.indexOf("1 0 obj"), "the header is 15 bytes");
  const offsets = [1, 2, 3, 4, 5].map((n) => String(body.indexOf(`${n} 0 obj`)).padStart(10, "0"));
  assert.equal(
    text.slice(body.length),
    `xref\n0 6\n0000000000 65535 f \n${offsets.map((o) => `${o} 00000 n \n`).join("")}` +
      `trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${body.length}\n%%EOF`,
  );
});

test("pdfBytes: three pages of different shapes; every offset points at its object", () => {
  const pages = [
    { width: 400, height: 300, jpeg: jpeg(11, 1) },
    { width: 300, height: 2000, jpeg: jpeg(5, 2) },
    { width: 50, height: 50, jpeg: jpeg(300, 3) },
  ];
  const text = latin1(pdfBytes(pages));
  assert.match(text, /2 0 obj\n<< \/Type \/Pages \/Kids \[3 0 R 6 0 R 9 0 R\] \/Count 3 >>/);
  assert.deepEqual([...text.matchAll(/\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/g)].map((m) => `${m[1]}x${m[2]}`), [
    "841.89x595.28",
    "595.28x841.89",
    "841.89x595.28",
  ]);
  assert.deepEqual([...text.matchAll(/\/XObject << (\/Im\d \d+) 0 R/g)].map((m) => m[1]), ["/Im0 4", "/Im1 7", "/Im2 10"]);
  assert.deepEqual([...text.matchAll(/\/Contents (\d+) 0 R/g)].map((m) => m[1]), ["5", "8", "11"]);
  assert.deepEqual([...text.matchAll(/\/DCTDecode \/Length (\d+)/g)].map((m) => Number(m[1])), [11, 5, 300]);
  assert.match(text, /trailer\n<< \/Size 12 \/Root 1 0 R >>\nstartxref\n\d+\n%%EOF$/);

  const xref = Number(/startxref\n(\d+)\n%%EOF$/.exec(text)[1]);
  assert.equal(text.slice(xref, xref + 9), "xref\n0 12");
  const entries = text.slice(xref).split("\n").slice(2, 14);
  assert.equal(entries[0], "0000000000 65535 f ");
  entries.slice(1).forEach((entry, i) => {
    assert.match(entry, /^\d{10} 00000 n $/);
    const offset = Number(entry.slice(0, 10));
    assert.equal(text.slice(offset, offset + `${i + 1} 0 obj\n`.length), `${i + 1} 0 obj\n`, `object ${i + 1}`);
  });
  // Each content stream's stated length is its byte length.
  for (const m of text.matchAll(/<< \/Length (\d+) >>\nstream\n(q\n[^]*?Q)\nendstream/g)) assert.equal(m[2].length, Number(m[1]));
});
