// XMind workbook to project: one canvas per sheet, one topic per XMind topic with its title,
// plain-text note, link, one picture and its attached children. The answer is a plain
// project; the open flow checks and normalises it like any opened document.

import {
  DEFAULT_LINE_COLOR,
  MAP_VERSION,
  MAX_NODE_IMAGE_BYTES,
  MAX_PROJECT_CANVASES,
  MAX_PROJECT_DEPTH,
  MAX_PROJECT_NODES,
  MAX_XMIND_IMAGE_BYTES_TOTAL,
  PROJECT_VERSION,
  TEMPLATE_REVISION,
} from "../model/constants.js";
import { parseHtmlDocument, parseXmlDocument } from "./engine.js";
import { htmlToPlainText } from "./html-note.js";
import { createTopicBudget, normalizeXMindImageReference, topicText } from "./topics.js";
import { readXMindXmlSheets } from "./xml-content.js";
import { findZipEntry, lookUpZipNames, readZipEntry, readZipTextEntry } from "./zip-reader.js";

export { htmlToPlainText, normalizeXMindImageReference, topicText };

export const XMIND_MESSAGES = Object.freeze({
  noContent: "无法在 XMind 文件中找到导图内容",
  noSheet: "XMind 文件中没有可读取的画布",
  tooManySheets: "XMind 画布数量过多，无法安全打开",
  tooManyTopics: "XMind 主题层级或数量过多，无法安全打开",
  picturesTooLarge: "XMind 图片总量超过 64 MB，无法安全打开",
});

/** The page's own parsers; tests pass stand-ins with the same shape. */
export const PAGE_PARSERS = Object.freeze({ parseXml: parseXmlDocument, parseHtml: parseHtmlDocument });

function fail(message) {
  return new Error(message);
}

function toBytes(archive) {
  return archive instanceof Uint8Array ? archive : new Uint8Array(archive);
}

// ---------------------------------------------------------------- content.json

function attachedSources(source) {
  const children = source?.children;
  if (Array.isArray(children?.attached)) return children.attached;
  if (Array.isArray(children?.topics?.attached)) return children.topics.attached;
  return [];
}

function readJsonTopic(source, parseHtml) {
  const value = source ?? {};
  const notes = value.notes;
  const link = value.href;
  return {
    title: topicText(value.title) || "主题",
    note: topicText(notes?.plain?.content) || htmlToPlainText(notes?.realHTML?.content, parseHtml),
    link: typeof link === "string" ? link : link === null || link === undefined ? "" : String(link),
    image: normalizeXMindImageReference(value.image),
    children: [],
  };
}

// Pre-order with an explicit stack: a source nested far deeper than the limit is refused
// by its depth, never by the reader running out of stack.
function readJsonTopicTree(source, budget, parseHtml) {
  const root = readJsonTopic(source, parseHtml);
  budget.count();
  const stack = [{ source, topic: root, depth: 0 }];
  while (stack.length > 0) {
    const { source: parentSource, topic, depth } = stack.pop();
    if (!budget.mayDescend(depth)) continue;
    const pending = [];
    for (const childSource of attachedSources(parentSource)) {
      if (budget.exhausted()) break;
      const child = readJsonTopic(childSource, parseHtml);
      budget.count();
      topic.children.push(child);
      pending.push({ source: childSource, topic: child, depth: depth + 1 });
    }
    for (let i = pending.length - 1; i >= 0; i -= 1) stack.push(pending[i]);
  }
  return root;
}

function jsonSheetSources(value) {
  let sources;
  if (Array.isArray(value)) sources = value;
  else if (Array.isArray(value?.sheets)) sources = value.sheets;
  else sources = [value];
  return sources.filter((entry) => Boolean(entry));
}

/** The sheets of content.json's text. */
export function readXMindJsonSheets(text, parsers = PAGE_PARSERS) {
  const value = JSON.parse(String(text ?? ""));
  const budget = createTopicBudget();
  return jsonSheetSources(value).map((sheet, position) => {
    const rootSource = sheet.rootTopic ?? sheet.topic ?? sheet.root;
    return {
      title: topicText(sheet.title) || `画布 ${position + 1}`,
      root: readJsonTopicTree(rootSource, budget, parsers.parseHtml),
    };
  });
}

/** Project of content.json's text; nodes still carry `xmindImageRef`. */
export function parseXMindJson(text, parsers = PAGE_PARSERS) {
  return projectFromXMindSheets(readXMindJsonSheets(text, parsers));
}

/** Project of content.xml's text; nodes still carry `xmindImageRef`. */
export function parseXMindXml(text, parsers = PAGE_PARSERS) {
  return projectFromXMindSheets(readXMindXmlSheets(text, parsers.parseXml));
}

// ---------------------------------------------------------------- project

function makeNode(id, parentId, topic, isRoot) {
  const node = {
    id,
    parentId,
    label: topic.title || (isRoot ? "中心主题" : "主题"),
    color: isRoot ? "red" : "graphite",
    fillColor: isRoot ? "#ff4d4f" : "#eceeef",
    textColor: isRoot ? "#ffffff" : "#111820",
    note: topic.note || "",
    link: topic.link || "",
    bold: isRoot,
    collapsed: false,
    children: [],
    xmindImageRef: topic.image ?? null,
  };
  if (isRoot) node.collapsedSides = { left: false, right: false };
  return node;
}

/** Project of the intermediate sheets, bounded by the editor's limits. */
export function projectFromXMindSheets(sheets) {
  if (sheets.length === 0) throw fail(XMIND_MESSAGES.noSheet);
  if (sheets.length > MAX_PROJECT_CANVASES) throw fail(XMIND_MESSAGES.tooManySheets);
  let topicCount = 0;
  const canvases = sheets.map((sheet, index) => {
    const number = index + 1;
    const rootId = `xmind-root-${number}`;
    const nodes = {};
    let sequence = 0;
    const stack = [{ topic: sheet.root, parentId: null, depth: 0, branch: 0 }];
    while (stack.length > 0) {
      const { topic, parentId, depth, branch } = stack.pop();
      topicCount += 1;
      if (depth > MAX_PROJECT_DEPTH || topicCount > MAX_PROJECT_NODES) throw fail(XMIND_MESSAGES.tooManyTopics);
      const isRoot = parentId === null;
      const id = isRoot ? rootId : `xmind-${number}-${(sequence += 1)}`;
      const node = makeNode(id, parentId, topic, isRoot);
      if (depth === 1) node.side = branch % 2 === 0 ? "right" : "left";
      nodes[id] = node;
      if (!isRoot) nodes[parentId].children.push(id);
      const children = topic.children ?? [];
      for (let i = children.length - 1; i >= 0; i -= 1) {
        stack.push({ topic: children[i], parentId: id, depth: depth + 1, branch: i });
      }
    }
    const title = sheet.title || sheet.root.title || `XMind 画布 ${number}`;
    return {
      id: `canvas-xmind-${number}`,
      name: title,
      map: {
        version: MAP_VERSION,
        templateId: "xmind-import",
        templateRevision: TEMPLATE_REVISION,
        templateEdited: true,
        title,
        palette: "timeless",
        layout: "balanced",
        lineStyle: "curve",
        lineWidth: 1.5,
        lineColor: DEFAULT_LINE_COLOR,
        summaries: [],
        rootId,
        nodes,
      },
    };
  });
  return { version: PROJECT_VERSION, activeCanvasId: canvases[0].id, canvases };
}

// ---------------------------------------------------------------- pictures

/** Entry names to try for a picture reference, in order, without duplicates. */
export function xmindImageEntryCandidates(src) {
  const plain = String(src ?? "").trim().replaceAll("\\", "/");
  const withoutScheme = plain.replace(/^xap:/i, "").replace(/^file:/i, "");
  const relative = withoutScheme.replace(/^\/+/, "");
  const candidates = [plain, plain.replace(/^xap:/i, ""), withoutScheme, relative];
  try {
    candidates.push(decodeURIComponent(relative).replace(/^\/+/, ""));
  } catch {
    // Not percent-encoded text: the other candidates stand.
  }
  return [...new Set(candidates.filter((candidate) => candidate !== ""))];
}

function startsWith(bytes, prefix, at = 0) {
  if (bytes.length < at + prefix.length) return false;
  for (let i = 0; i < prefix.length; i += 1) if (bytes[at + i] !== prefix[i]) return false;
  return true;
}

const ascii = (text) => Array.from(text, (ch) => ch.charCodeAt(0));

/** The picture type of an entry from its name's extension or its first bytes, or null. */
export function xmindImageType(name, bytes) {
  const match = /\.([^./]+)$/.exec(String(name ?? ""));
  const ext = match ? match[1].toLowerCase() : "";
  if (ext === "png" || startsWith(bytes, [0x89, 0x50, 0x4e, 0x47])) return "image/png";
  if (ext === "jpg" || ext === "jpeg" || startsWith(bytes, [0xff, 0xd8])) return "image/jpeg";
  if (ext === "webp" || (startsWith(bytes, ascii("RIFF")) && startsWith(bytes, ascii("WEBP"), 8))) return "image/webp";
  if (ext === "gif" || startsWith(bytes, ascii("GIF"))) return "image/gif";
  if (ext === "bmp" || startsWith(bytes, ascii("BM"))) return "image/bmp";
  return null;
}

const BASE64_ALPHABET = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
const asciiDecoder = new TextDecoder("latin1");

/**
 * Standard Base64 of bytes. Written into one byte buffer and decoded once: no binary string
 * of the picture is built (btoa needs one, and Node's btoa takes a second per 8 MiB).
 */
export function bytesToBase64(bytes) {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const whole = bytes.length - (bytes.length % 3);
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o] = BASE64_ALPHABET[n >>> 18];
    out[o + 1] = BASE64_ALPHABET[(n >>> 12) & 63];
    out[o + 2] = BASE64_ALPHABET[(n >>> 6) & 63];
    out[o + 3] = BASE64_ALPHABET[n & 63];
    o += 4;
  }
  if (whole < bytes.length) {
    const second = whole + 1 < bytes.length;
    const n = (bytes[whole] << 16) | (second ? bytes[whole + 1] << 8 : 0);
    out[o] = BASE64_ALPHABET[n >>> 18];
    out[o + 1] = BASE64_ALPHABET[(n >>> 12) & 63];
    out[o + 2] = second ? BASE64_ALPHABET[(n >>> 6) & 63] : 0x3d;
    out[o + 3] = 0x3d;
  }
  return asciiDecoder.decode(out);
}

function allNodes(project) {
  const nodes = [];
  for (const canvas of project.canvases ?? []) nodes.push(...Object.values(canvas?.map?.nodes ?? {}));
  return nodes;
}

/**
 * Replaces each node's `xmindImageRef` by an `image` taken from the archive. Pictures are
 * read once per entry and counted once toward the workbook's total.
 */
export async function attachXMindImages(project, archive) {
  if (!archive) return project;
  const bytes = toBytes(archive);
  const nodes = allNodes(project);
  const references = new Map();
  for (const node of nodes) {
    if (!Object.hasOwn(node, "xmindImageRef")) continue;
    const reference = node.xmindImageRef;
    delete node.xmindImageRef;
    if (reference) references.set(node, reference);
  }
  const candidatesOf = new Map();
  for (const reference of references.values()) {
    if (!candidatesOf.has(reference.src)) candidatesOf.set(reference.src, xmindImageEntryCandidates(reference.src));
  }
  const allCandidates = [...new Set([...candidatesOf.values()].flat())];
  if (allCandidates.length > 0) lookUpZipNames(bytes, allCandidates);

  const byKey = new Map();
  const byEntry = new Map();
  let total = 0;
  for (const [node, reference] of references) {
    const candidates = candidatesOf.get(reference.src);
    const key = candidates.join("|");
    let picture = byKey.get(key);
    if (picture === undefined) {
      picture = null;
      for (const candidate of candidates) {
        const entry = findZipEntry(bytes, [candidate]);
        if (!entry) continue;
        let found = byEntry.get(entry);
        if (found === undefined) {
          found = null;
          // The content must match the declared size, so a larger declaration is no picture.
          if (entry.size <= MAX_NODE_IMAGE_BYTES) {
            const content = await readZipEntry(bytes, entry);
            const type = xmindImageType(candidate, content);
            if (type && content.length <= MAX_NODE_IMAGE_BYTES) {
              total += content.length;
              if (total > MAX_XMIND_IMAGE_BYTES_TOTAL) throw fail(XMIND_MESSAGES.picturesTooLarge);
              found = { type, src: `data:${type};base64,${bytesToBase64(content)}` };
            }
          }
          byEntry.set(entry, found);
        }
        if (found) {
          picture = found;
          break;
        }
      }
      byKey.set(key, picture);
    }
    if (picture) {
      node.image = {
        src: picture.src,
        type: picture.type,
        name: reference.name || "图片",
        width: reference.width,
        height: reference.height,
      };
    }
  }
  return project;
}

/** Removes the picture references of a project converted from text alone. */
export function stripXMindImageReferences(project) {
  for (const node of allNodes(project)) delete node.xmindImageRef;
  return project;
}

/** The project of an XMind workbook's bytes, pictures attached. */
export async function parseXMindArchive(archive, parsers = PAGE_PARSERS) {
  const bytes = toBytes(archive);
  const json = await readZipTextEntry(bytes, ["content.json"]);
  if (json) return attachXMindImages(parseXMindJson(json, parsers), bytes);
  const xml = await readZipTextEntry(bytes, ["content.xml"]);
  if (xml) return attachXMindImages(parseXMindXml(xml, parsers), bytes);
  throw fail(XMIND_MESSAGES.noContent);
}
