// Sheets and topics of an XMind content.xml, read from a parsed XML document. Elements are
// matched by local name whatever their namespace; the tree is walked without recursion.

import { readableText } from "./html-note.js";
import { declaresXmlEntities, dropForbiddenCharacterReferences } from "./engine.js";
import { createTopicBudget, normalizeXMindImageReference } from "./topics.js";

export const XML_DAMAGED_MESSAGE = "XMind XML 内容损坏";
const XLINK = "http://www.w3.org/1999/xlink";
const ELEMENT = 1;

function childElements(element, localName) {
  const found = [];
  for (const child of element.childNodes ?? []) {
    if (child.nodeType === ELEMENT && child.localName === localName) found.push(child);
  }
  return found;
}

function firstChild(element, localName) {
  for (const child of element.childNodes ?? []) {
    if (child.nodeType === ELEMENT && child.localName === localName) return child;
  }
  return null;
}

// XMind writes the picture as xhtml:src; a plain src is taken first.
function attributeByLocalName(element, localName) {
  if (element.hasAttribute?.(localName)) return element.getAttribute(localName);
  for (const attribute of element.attributes ?? []) {
    if (attribute.localName === localName) return attribute.value;
  }
  return null;
}

function xlinkHref(element) {
  return element.getAttributeNS?.(XLINK, "href") || element.getAttribute?.("xlink:href") || "";
}

function readImage(element) {
  const img = firstChild(element, "img");
  if (!img) return null;
  const src = attributeByLocalName(img, "src") || img.getAttribute?.("xlink:href") || img.getAttributeNS?.(XLINK, "href") || "";
  return normalizeXMindImageReference(src);
}

function readNote(element) {
  const notes = firstChild(element, "notes");
  if (!notes) return "";
  const plain = firstChild(notes, "plain");
  const plainText = plain ? String(plain.textContent ?? "").trim() : "";
  if (plainText) return plainText;
  const html = firstChild(notes, "html");
  return html ? readableText(html) : "";
}

function attachedTopicElements(element) {
  const children = firstChild(element, "children");
  if (!children) return [];
  const topics = [];
  for (const group of childElements(children, "topics")) {
    const type = group.getAttribute?.("type");
    if (type !== null && type !== undefined && type !== "attached") continue;
    topics.push(...childElements(group, "topic"));
  }
  return topics;
}

function readTopicElement(element) {
  const title = firstChild(element, "title");
  return {
    title: (title ? String(title.textContent ?? "") : "主题").trim(),
    note: readNote(element),
    link: xlinkHref(element),
    image: readImage(element),
    children: [],
  };
}

// Pre-order with an explicit stack; the budget stops the reading just past the limits.
function readTopicTree(rootElement, budget) {
  const root = readTopicElement(rootElement);
  budget.count();
  const stack = [{ element: rootElement, topic: root, depth: 0 }];
  while (stack.length > 0) {
    const { element, topic, depth } = stack.pop();
    if (!budget.mayDescend(depth)) continue;
    const elements = attachedTopicElements(element);
    const pending = [];
    for (const childElement of elements) {
      if (budget.exhausted()) break;
      const child = readTopicElement(childElement);
      budget.count();
      topic.children.push(child);
      pending.push({ element: childElement, topic: child, depth: depth + 1 });
    }
    for (let i = pending.length - 1; i >= 0; i -= 1) stack.push(pending[i]);
  }
  return root;
}

function sheetElements(doc) {
  const sheets = [];
  const start = doc.documentElement;
  if (!start) return sheets;
  const stack = [start];
  while (stack.length > 0) {
    const element = stack.pop();
    if (element.localName === "sheet") sheets.push(element);
    const children = element.childNodes ?? [];
    for (let i = children.length - 1; i >= 0; i -= 1) {
      if (children[i].nodeType === ELEMENT) stack.push(children[i]);
    }
  }
  return sheets;
}

/**
 * The sheets of content.xml. `parseXml` answers a document, or null for text that is not
 * well-formed. Text that declares a DOCTYPE or an entity is refused before any parser sees it;
 * references to forbidden control characters are dropped, so such a workbook still opens.
 */
export function readXMindXmlSheets(text, parseXml) {
  const source = dropForbiddenCharacterReferences(String(text ?? ""));
  if (declaresXmlEntities(source)) throw new Error(XML_DAMAGED_MESSAGE);
  let doc;
  try {
    doc = parseXml(source);
  } catch {
    doc = null;
  }
  if (!doc) throw new Error(XML_DAMAGED_MESSAGE);
  const budget = createTopicBudget();
  const sheets = [];
  sheetElements(doc).forEach((sheet, position) => {
    const rootElement = firstChild(sheet, "topic");
    if (!rootElement) return;
    const title = firstChild(sheet, "title");
    sheets.push({
      title: (title ? String(title.textContent ?? "") : `画布 ${position + 1}`).trim(),
      root: readTopicTree(rootElement, budget),
    });
  });
  return sheets;
}
