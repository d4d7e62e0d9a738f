// Readable text of a note kept as HTML (or as XHTML inside content.xml): the words of the
// note without script or style content, one line per paragraph or line break.
// Works on any parsed DOM tree, and walks it without recursion (notes can nest deeply).

const SKIPPED = new Set(["script", "style", "template", "noscript", "head", "iframe", "object", "embed"]);
const BLOCKS = new Set([
  "address", "article", "aside", "blockquote", "dd", "details", "dialog", "div", "dl", "dt",
  "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
  "header", "hr", "li", "main", "nav", "ol", "p", "pre", "section", "summary", "table", "tr", "ul",
]);

const ELEMENT = 1;
const TEXT = 3;
const CDATA = 4;

function nameOf(element) {
  return String(element.localName || element.nodeName || "").toLowerCase();
}

/** The readable text of a DOM node and everything below it. */
export function readableText(root) {
  if (!root) return "";
  const lines = [];
  let line = "";
  const endLine = () => {
    lines.push(line);
    line = "";
  };
  const endBlock = () => {
    if (line.trim() !== "") endLine();
  };
  // Entries are nodes to enter, or the string "end" closing the block below them.
  const stack = [root];
  while (stack.length > 0) {
    const item = stack.pop();
    if (item === "end") {
      endBlock();
      continue;
    }
    if (item.nodeType === TEXT || item.nodeType === CDATA) {
      line += String(item.nodeValue ?? "");
      continue;
    }
    if (item.nodeType !== ELEMENT && item !== root) continue;
    const name = item.nodeType === ELEMENT ? nameOf(item) : "";
    if (SKIPPED.has(name)) continue;
    if (name === "br") {
      endLine();
      continue;
    }
    const block = BLOCKS.has(name);
    if (block) {
      endBlock();
      stack.push("end");
    }
    const children = item.childNodes ?? [];
    for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
  }
  lines.push(line);
  return lines
    .map((text) => text.replace(/[ \t\n\r\f]+/g, " ").trim())
    .join("\n")
    .trim();
}

/**
 * Plain text of an HTML note. `parseHtml` turns text into an inert document (nothing in it
 * runs or loads); only the body is read.
 */
export function htmlToPlainText(value, parseHtml) {
  if (typeof value !== "string" || value === "") return "";
  const doc = parseHtml(value);
  return readableText(doc?.body ?? doc?.documentElement ?? null);
}
