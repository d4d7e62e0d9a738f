// The PDF 1.4 writer: one A4 page per picture, each page holding one JPEG scaled to fit
// inside a 40 pt margin and centred. Pure: no page access.
import { ascii, concatBytes } from "./bytes.js";

const A4_SHORT = 595.28;
const A4_LONG = 841.89;
const MARGIN = 40;

/** Numbers of the content stream: two decimals, halves rounded up. */
export function pdfNumber(value) {
  // Scaled values such as 114.285 sit a hair below the half in binary; 12 significant
  // digits take the intended decimal back before rounding.
  const hundredths = Math.round(Number((value * 100).toPrecision(12)));
  const sign = hundredths < 0 ? "-" : "";
  const digits = String(Math.abs(hundredths)).padStart(3, "0");
  return `${sign}${digits.slice(0, -2)}.${digits.slice(-2)}`;
}

/**
 * Page and placement of a raster of `width` × `height` pixels: a page lies when the raster is
 * at least as wide as high; small rasters are enlarged to the margin.
 */
export function pdfPlacement(width, height) {
  const landscape = width >= height;
  const pageWidth = landscape ? A4_LONG : A4_SHORT;
  const pageHeight = landscape ? A4_SHORT : A4_LONG;
  const ratio = Math.min((pageWidth - 2 * MARGIN) / width, (pageHeight - 2 * MARGIN) / height);
  const drawnWidth = width * ratio;
  const drawnHeight = height * ratio;
  return {
    pageWidth,
    pageHeight,
    width: drawnWidth,
    height: drawnHeight,
    x: (pageWidth - drawnWidth) / 2,
    y: (pageHeight - drawnHeight) / 2,
  };
}

/** The content stream of page `index`: the placed image and nothing else. */
export function pdfContentStream(placement, index) {
  const { width, height, x, y } = placement;
  const matrix = [pdfNumber(width), "0", "0", pdfNumber(height), pdfNumber(x), pdfNumber(y)].join(" ");
  return `q\n${matrix} cm\n/Im${index} Do\nQ`;
}

/**
 * The file of `pages`, each `{width, height, jpeg}` (pixel size and the encoded JPEG bytes),
 * one page each, in order.
 */
export function pdfBytes(pages) {
  const objects = [];
  const kids = pages.map((_, i) => `${3 + 3 * i} 0 R`).join(" ");
  objects.push("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages.length} >>`);
  pages.forEach((page, i) => {
    const placement = pdfPlacement(page.width, page.height);
    const image = 4 + 3 * i;
    const contents = 5 + 3 * i;
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${placement.pageWidth} ${placement.pageHeight}]` +
        ` /Resources << /XObject << /Im${i} ${image} 0 R >> >> /Contents ${contents} 0 R >>`,
    );
    objects.push([
      ascii(
        `<< /Type /XObject /Subtype /Image /Width ${page.width} /Height ${page.height}` +
          ` /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${page.jpeg.length} >>\nstream\n`,
      ),
      page.jpeg,
      ascii("\nendstream"),
    ]);
    const stream = pdfContentStream(placement, i);
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  });

  const parts = [ascii("%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n")];
  let length = parts[0].length;
  const offsets = [];
  const push = (bytes) => {
    parts.push(bytes);
    length += bytes.length;
  };
  objects.forEach((object, i) => {
    offsets.push(length);
    push(ascii(`${i + 1} 0 obj\n`));
    for (const piece of Array.isArray(object) ? object : [ascii(object)]) push(piece);
    push(ascii("\nendobj\n"));
  });
  const xref = length;
  const size = objects.length + 1;
  const table = offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("");
  push(
    ascii(
      `xref\n0 ${size}\n0000000000 65535 f \n${table}` +
        `trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF`,
    ),
  );
  return concatBytes(...parts);
}
