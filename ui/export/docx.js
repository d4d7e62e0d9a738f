// The Word package: per canvas a title, the map picture and the indented topic outline, on
// landscape Letter pages. Pure: no page access; the pictures come in as PNG bytes.
import { escapeXml } from "./bytes.js";
import { zipFiles } from "./zip.js";

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>';
const OPC_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types";
const OPC_RELATIONSHIPS = "http://schemas.openxmlformats.org/package/2006/relationships";
const REL_TYPES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const A = "http://schemas.openxmlformats.org/drawingml/2006/main";
const PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";

const EMU_PER_PIXEL = 9525;
const INDENT_PER_LEVEL = 420; // twips
const EAST_ASIAN_FONT = '<w:rFonts w:eastAsia="Microsoft YaHei"/>';
// Property children stay in the schema's sequence (rFonts, b, i, color, sz; spacing, ind, jc):
// Word refuses a document whose property elements come out of order.

/** Pixel size and EMU extent of a picture: fitted into 880 × 490 px, never enlarged. */
export function wordPictureSize(width, height) {
  const ratio = Math.min(880 / width, 490 / height, 1);
  const pixelWidth = Math.round(width * ratio);
  const pixelHeight = Math.round(height * ratio);
  return { pixelWidth, pixelHeight, cx: pixelWidth * EMU_PER_PIXEL, cy: pixelHeight * EMU_PER_PIXEL };
}

function outlineParagraph(row) {
  const bold = row.depth === 0 || row.depth === 1 ? "<w:b/>" : "";
  let runs = `<w:r><w:rPr>${EAST_ASIAN_FONT}${bold}</w:rPr><w:t>${escapeXml(row.label)}</w:t></w:r>`;
  if (row.markers) {
    runs +=
      '<w:r><w:rPr><w:color w:val="666666"/></w:rPr>' +
      `<w:t xml:space="preserve">  [${escapeXml(row.markers)}]</w:t></w:r>`;
  }
  if (row.note) {
    runs +=
      '<w:r><w:rPr><w:i/><w:color w:val="666666"/></w:rPr>' +
      `<w:t xml:space="preserve">  ${escapeXml(row.note)}</w:t></w:r>`;
  }
  const indent = row.depth * INDENT_PER_LEVEL;
  return `<w:p><w:pPr><w:spacing w:after="80"/><w:ind w:left="${indent}"/></w:pPr>${runs}</w:p>`;
}

// One canvas: `picture` holds the numbers and names of its drawing.
function sectionXml(section, picture, pageBreak) {
  const { cx, cy } = wordPictureSize(section.width, section.height);
  const parts = [];
  if (pageBreak) parts.push('<w:p><w:r><w:br w:type="page"/></w:r></w:p>');
  parts.push(
    '<w:p><w:pPr><w:spacing w:after="260"/><w:jc w:val="center"/></w:pPr>' +
      `<w:r><w:rPr>${EAST_ASIAN_FONT}<w:b/><w:sz w:val="36"/></w:rPr><w:t>${escapeXml(section.title)}</w:t></w:r></w:p>`,
  );
  parts.push(
    '<w:p><w:pPr><w:spacing w:after="360"/><w:jc w:val="center"/></w:pPr><w:r><w:drawing><wp:inline>' +
      `<wp:extent cx="${cx}" cy="${cy}"/>` +
      `<wp:docPr id="${picture.docId}" name="${escapeXml(picture.docName)}"/>` +
      `<a:graphic><a:graphicData uri="${PIC}"><pic:pic>` +
      `<pic:nvPicPr><pic:cNvPr id="${picture.picId}" name="${escapeXml(picture.picName)}"/><pic:cNvPicPr/></pic:nvPicPr>` +
      `<pic:blipFill><a:blip r:embed="rId${picture.index}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
      `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm>` +
      '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>' +
      "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>",
  );
  parts.push(
    '<w:p><w:pPr><w:spacing w:before="160" w:after="120"/></w:pPr>' +
      `<w:r><w:rPr>${EAST_ASIAN_FONT}<w:b/><w:sz w:val="28"/></w:rPr><w:t>主题大纲</w:t></w:r></w:p>`,
  );
  for (const row of section.rows) parts.push(outlineParagraph(row));
  return parts.join("");
}

/**
 * `word/document.xml` of `sections` ({title, rows, width, height}). The current-canvas form
 * (`current` true, one section) names its drawing as the single-canvas export always has.
 */
export function wordDocumentXml(sections, { current = false } = {}) {
  const body = sections
    .map((section, i) => {
      const k = i + 1;
      const picture = current
        ? { index: 1, docId: 1, docName: "思维导图", picId: 0, picName: "mindmap.png" }
        : { index: k, docId: k, docName: section.title, picId: k, picName: `image${k}.png` };
      return sectionXml(section, picture, !current && i > 0);
    })
    .join("");
  return (
    `${XML_HEAD}<w:document xmlns:w="${W}" xmlns:r="${REL_TYPES}" xmlns:wp="${WP}" xmlns:a="${A}" xmlns:pic="${PIC}">` +
    `<w:body>${body}<w:sectPr><w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/>` +
    '<w:pgMar w:top="720" w:right="720" w:bottom="720" w:left="720"/></w:sectPr></w:body></w:document>'
  );
}

const wordContentTypes = () =>
  `${XML_HEAD}<Types xmlns="${OPC_TYPES}">` +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Default Extension="png" ContentType="image/png"/>' +
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
  "</Types>";

const packageRels = (target) =>
  `${XML_HEAD}<Relationships xmlns="${OPC_RELATIONSHIPS}">` +
  `<Relationship Id="rId1" Type="${REL_TYPES}/officeDocument" Target="${target}"/></Relationships>`;

const documentRels = (count) => {
  let rels = "";
  for (let k = 1; k <= count; k += 1) {
    rels += `<Relationship Id="rId${k}" Type="${REL_TYPES}/image" Target="media/image${k}.png"/>`;
  }
  return `${XML_HEAD}<Relationships xmlns="${OPC_RELATIONSHIPS}">${rels}</Relationships>`;
};

/**
 * The .docx bytes of `sections`, each {title, rows, width, height, png}. `current` gives the
 * one-canvas package; otherwise the pictures come first in the archive, in canvas order.
 */
export function wordPackage(sections, { current = false } = {}) {
  const pictures = sections.map((section, i) => ({ name: `word/media/image${i + 1}.png`, content: section.png }));
  const parts = [
    { name: "[Content_Types].xml", content: wordContentTypes() },
    { name: "_rels/.rels", content: packageRels("word/document.xml") },
    { name: "word/document.xml", content: wordDocumentXml(sections, { current }) },
    { name: "word/_rels/document.xml.rels", content: documentRels(sections.length) },
  ];
  return zipFiles(current ? [...parts, ...pictures] : [...pictures, ...parts]);
}
