// The bytes of the topic clipboard: the numbered plain-text outline, the nested HTML list
// with the structured payload hidden in its wrapper, the payload itself, and how each is read
// back. Pure: nothing here reads the page or the editor state.

const DEFAULT_MAX_CHARS = 67108864;
const DEFAULT_MAX_DEPTH = 256;
const NBSP = "\u00a0";

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
const ESCAPED = /[&<>"']/g;

/** The value as text for HTML, with & < > " ' replaced; a missing value gives "". */
export function clipboardEscape(value) {
  const text = value == null ? "" : String(value);
  // Picture data holds none of these: skip the copy of an 8 MiB string.
  ESCAPED.lastIndex = 0;
  return ESCAPED.test(text) ? text.replace(ESCAPED, (ch) => ESCAPES[ch]) : text;
}

const rowDepth = (row) => {
  const depth = Math.trunc(Number(row && row.depth));
  return Number.isNaN(depth) ? 0 : Math.max(0, depth);
};

/**
 * Each row with its outline depth (never more than one below the previous row's) and its
 * number prefix: none for a single root, "1. ", "1.1. " below it; "1. ", "2. " for several
 * roots. Entries: {row, depth, prefix}.
 */
export function clipboardOutlineEntries(rows) {
  const list = Array.isArray(rows) ? rows : [];
  const severalRoots = list.filter((row) => rowDepth(row) <= 0).length > 1;
  const counters = [];
  return list.map((row) => {
    const depth = Math.min(rowDepth(row), counters.length);
    counters.length = depth + 1;
    counters[depth] = (counters[depth] || 0) + 1;
    const path = (severalRoots ? counters : counters.slice(1)).join(".");
    return { row, depth, prefix: path === "" ? "" : `${path}. ` };
  });
}

const rowText = (row) => {
  if (row && row.text != null) return String(row.text);
  const label = row && row.node ? row.node.label : undefined;
  return label == null ? "" : String(label);
};

/** The outline text: tabs per level, the number, the text; continuation lines line up. */
export function buildIndentedClipboardText(rows) {
  const lines = [];
  for (const { row, depth, prefix } of clipboardOutlineEntries(rows)) {
    const tabs = "\t".repeat(depth);
    const parts = rowText(row).replace(/\r\n?/g, "\n").split("\n");
    lines.push(tabs + prefix + parts[0]);
    const hang = tabs + NBSP.repeat(prefix.length);
    for (let index = 1; index < parts.length; index += 1) lines.push(hang + parts[index]);
  }
  return lines.join("\n");
}

const listStyle = (level) =>
  level === 0
    ? "margin:0;padding-left:0;list-style-type:none"
    : "margin:3px 0 7px 0;padding-left:28px;list-style-type:none";

/**
 * The nested list of the rows: one `ul` per level, one `li` per row holding its number, the
 * block `itemWriter(row, level)` returns, and its children's list. Built without recursion,
 * so a chain 10,000 deep costs no stack.
 */
export function buildNestedClipboardHtml(rows, itemWriter) {
  const parts = [`<ul data-kmind-level="0" style="${listStyle(0)}">`];
  // Levels of the open items, outermost first; an entry is never more than one level below.
  let open = 0;
  for (const { row, depth, prefix } of clipboardOutlineEntries(rows)) {
    if (depth === open && depth > 0) {
      parts.push(`<ul data-kmind-level="${depth}" style="${listStyle(depth)}">`);
    } else {
      for (; open > depth + 1; open -= 1) parts.push("</li></ul>");
      if (open > depth) {
        parts.push("</li>");
        open -= 1;
      }
    }
    parts.push(`<li data-kmind-level="${depth}" style="margin:2px 0 4px 0;padding:0;list-style-position:outside">`);
    if (prefix !== "") parts.push(`<span data-kmind-number="true">${prefix}</span>`);
    parts.push(String(itemWriter(row, depth) ?? ""));
    open += 1;
  }
  for (; open > 1; open -= 1) parts.push("</li></ul>");
  if (open === 1) parts.push("</li>");
  parts.push("</ul>");
  return parts.join("");
}

/** The payload text for the wrapper attribute: UTF-8 percent escapes, "'" included. */
export function encodeTopicClipboardForHtml(text) {
  return encodeURIComponent(String(text ?? "").toWellFormed()).replace(/'/g, "%27");
}

const PAYLOAD_ATTRIBUTE = /data-korvel-topic\s*=\s*(["'])([^\r\n]*?)\1/i;

/** The payload text hidden in an HTML flavour, or "" when there is none. */
export function decodeTopicClipboardFromHtml(html) {
  if (typeof html !== "string") return "";
  const match = PAYLOAD_ATTRIBUTE.exec(html);
  if (!match) return "";
  try {
    return decodeURIComponent(match[2]);
  } catch {
    return "";
  }
}

const BLANK = /^[\s\u0085]*$/u;
const isRecordValue = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

/**
 * Validates a payload text. Answers {rows} or {error}: "size" (longer than maxChars), "rows"
 * (more rows than maxRows allows), "invalid" (anything else that is not a payload).
 */
export function readTopicClipboardPayload(text, options = {}) {
  const maxChars = Number(options.maxChars) || DEFAULT_MAX_CHARS;
  const maxRows = Number(options.maxRows) || 0;
  const maxDepth = Number(options.maxDepth) || DEFAULT_MAX_DEPTH;
  if (typeof text !== "string" || text === "") return { error: "invalid" };
  if (text.length > maxChars) return { error: "size" };
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: "invalid" };
  }
  if (!isRecordValue(value) || value.version !== 1 || !Array.isArray(value.rows) || value.rows.length === 0) {
    return { error: "invalid" };
  }
  const rows = [];
  for (const row of value.rows) {
    const node = row && row.node;
    if (!isRecordValue(node) || typeof node.label !== "string") return { error: "invalid" };
    if (BLANK.test(node.label) && !node.image) return { error: "invalid" };
    const depth = Math.trunc(Number(row.depth));
    rows.push({ depth: Number.isNaN(depth) ? 0 : Math.min(maxDepth, Math.max(0, depth)), node });
  }
  if (maxRows <= 0 || rows.length > maxRows) return { error: "rows" };
  return { rows };
}

/** The validated rows {depth, node} of a payload text, or undefined. */
export function parseTopicClipboardPayload(text, options = {}) {
  return readTopicClipboardPayload(text, options).rows;
}

const BULLET = /^[•●▪◦*-]\s*/u;

/**
 * A plain-text outline as rows {depth, label}: tabs give one level each, else pairs of
 * leading spaces; one bullet is dropped; blank lines and empty labels are skipped.
 */
export function readPlainTextOutline(text) {
  const rows = [];
  for (const raw of String(text ?? "").split(/\r?\n/)) {
    const line = raw.replaceAll(NBSP, " ");
    if (line.trim() === "") continue;
    const tabs = /^\t+/.exec(line);
    const spaces = tabs ? null : /^ {2,}/.exec(line);
    let depth = 0;
    let rest = line;
    if (tabs) {
      depth = tabs[0].length;
      rest = line.slice(depth);
    } else if (spaces) {
      depth = Math.floor(spaces[0].length / 2);
      rest = line.slice(spaces[0].length);
    }
    const label = rest.trimStart().replace(BULLET, "").trim();
    if (label !== "") rows.push({ depth, label });
  }
  return rows;
}

/** The two flavours of copied summaries: their labels as lines and as a plain list. */
export function summaryClipboardFlavours(labels) {
  const texts = labels.map((label) => (label == null ? "" : String(label)));
  return {
    plain: texts.join("\n"),
    html: `<ul>${texts.map((label) => `<li>${clipboardEscape(label)}</li>`).join("")}</ul>`,
  };
}
