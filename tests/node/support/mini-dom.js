// A small stand-in for the page's DOMParser, enough for the XMind readers under Node:
// elements with namespaces and attributes, text, CDATA, the five XML entities and numeric
// references. XML mode answers null for mismatched tags; HTML mode knows void and raw-text
// elements and puts everything in a body.

const XMLNS = "http://www.w3.org/2000/xmlns/";
const XML_NS = "http://www.w3.org/XML/1998/namespace";
const VOID = new Set(["br", "img", "hr", "meta", "link", "input", "area", "base", "col", "embed", "source", "wbr"]);
const RAW = new Set(["script", "style", "textarea", "title"]);
const NAMED = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'", nbsp: "\u00a0" };

function decode(text) {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, ref) => {
    if (ref[0] === "#") {
      const code = ref[1] === "x" || ref[1] === "X" ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
      return String.fromCodePoint(code);
    }
    return NAMED[ref] ?? whole;
  });
}

class MiniNode {
  constructor(nodeType) {
    this.nodeType = nodeType;
    this.childNodes = [];
    this.parentNode = null;
  }

  get textContent() {
    if (this.nodeType === 3 || this.nodeType === 4) return this.nodeValue;
    let out = "";
    const stack = [...this.childNodes].reverse();
    while (stack.length > 0) {
      const node = stack.pop();
      if (node.nodeType === 3 || node.nodeType === 4) out += node.nodeValue;
      else if (node.nodeType === 1) for (let i = node.childNodes.length - 1; i >= 0; i -= 1) stack.push(node.childNodes[i]);
    }
    return out;
  }

  append(child) {
    child.parentNode = this;
    this.childNodes.push(child);
    return child;
  }

  getElementsByTagName(name) {
    const found = [];
    const stack = [...this.childNodes].reverse();
    while (stack.length > 0) {
      const node = stack.pop();
      if (node.nodeType !== 1) continue;
      if (name === "*" || node.nodeName === name) found.push(node);
      for (let i = node.childNodes.length - 1; i >= 0; i -= 1) stack.push(node.childNodes[i]);
    }
    return found;
  }
}

class MiniText extends MiniNode {
  constructor(value, cdata = false) {
    super(cdata ? 4 : 3);
    this.nodeValue = value;
  }
}

class MiniElement extends MiniNode {
  constructor(qualifiedName, attributes) {
    super(1);
    this.nodeName = qualifiedName;
    this.attributes = attributes;
    const colon = qualifiedName.indexOf(":");
    this.prefix = colon >= 0 ? qualifiedName.slice(0, colon) : null;
    this.localName = colon >= 0 ? qualifiedName.slice(colon + 1) : qualifiedName;
    this.namespaceURI = null;
  }

  getAttribute(name) {
    const attribute = this.attributes.find((a) => a.name === name);
    return attribute ? attribute.value : null;
  }

  hasAttribute(name) {
    return this.attributes.some((a) => a.name === name);
  }

  getAttributeNS(namespace, localName) {
    const attribute = this.attributes.find((a) => a.namespaceURI === namespace && a.localName === localName);
    return attribute ? attribute.value : null;
  }
}

class MiniDocument extends MiniNode {
  constructor() {
    super(9);
  }

  get documentElement() {
    return this.childNodes.find((node) => node.nodeType === 1) ?? null;
  }

  get body() {
    return this.getElementsByTagName("body")[0] ?? null;
  }
}

const ATTRIBUTE = /([^\s=/>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?/g;

function parseAttributes(source) {
  const attributes = [];
  for (const match of source.matchAll(ATTRIBUTE)) {
    const name = match[1];
    const value = decode(match[2] ?? match[3] ?? match[4] ?? "");
    const colon = name.indexOf(":");
    attributes.push({
      name,
      value,
      prefix: colon >= 0 ? name.slice(0, colon) : null,
      localName: colon >= 0 ? name.slice(colon + 1) : name,
      namespaceURI: null,
    });
  }
  return attributes;
}

function resolveNamespaces(element, scope) {
  const own = new Map(scope);
  for (const a of element.attributes) {
    if (a.name === "xmlns") own.set("", a.value);
    else if (a.prefix === "xmlns") own.set(a.localName, a.value);
  }
  element.namespaceURI = own.get(element.prefix ?? "") ?? null;
  for (const a of element.attributes) {
    if (a.name === "xmlns" || a.prefix === "xmlns") a.namespaceURI = XMLNS;
    else if (a.prefix === "xml") a.namespaceURI = XML_NS;
    else if (a.prefix) a.namespaceURI = own.get(a.prefix) ?? null;
  }
  return own;
}

const TOKEN = /<!--[\s\S]*?-->|<!\[CDATA\[([\s\S]*?)\]\]>|<\?[\s\S]*?\?>|<![^>]*>|<\/([^\s>]+)\s*>|<([^\s/>!?]+)((?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*(\/?)>|[^<]+|</g;

function parse(source, html) {
  // XML parsers hand lines over with LF only; a &#13; reference stays a CR.
  const text = html ? source : source.replace(/\r\n?/g, "\n");
  const doc = new MiniDocument();
  const stack = [{ node: doc, scope: new Map() }];
  const top = () => stack[stack.length - 1];
  TOKEN.lastIndex = 0;
  let match;
  while ((match = TOKEN.exec(text)) !== null) {
    const [whole, cdata, closeName, openName, attributeText, selfClose] = match;
    if (whole.startsWith("<!--") || whole.startsWith("<?") || (whole.startsWith("<!") && cdata === undefined)) continue;
    if (cdata !== undefined) {
      top().node.append(new MiniText(cdata, true));
    } else if (closeName !== undefined) {
      const name = html ? closeName.toLowerCase() : closeName;
      const at = stack.findLastIndex((entry) => entry.node.nodeName === name);
      if (at <= 0) {
        if (html) continue;
        return null;
      }
      if (!html && at !== stack.length - 1) return null;
      stack.length = at;
    } else if (openName !== undefined) {
      const name = html ? openName.toLowerCase() : openName;
      const element = new MiniElement(name, parseAttributes(attributeText));
      const scope = resolveNamespaces(element, top().scope);
      top().node.append(element);
      if (html && RAW.has(name) && !selfClose) {
        const end = text.toLowerCase().indexOf(`</${name}`, TOKEN.lastIndex);
        const stop = end < 0 ? text.length : end;
        element.append(new MiniText(text.slice(TOKEN.lastIndex, stop)));
        const close = end < 0 ? text.length : text.indexOf(">", end) + 1;
        TOKEN.lastIndex = close;
      } else if (!selfClose && !(html && VOID.has(name))) {
        stack.push({ node: element, scope });
      }
    } else if (whole === "<") {
      if (!html) return null;
      top().node.append(new MiniText("<"));
    } else {
      top().node.append(new MiniText(decode(whole)));
    }
  }
  if (!html) {
    if (stack.length !== 1) return null;
    return doc.documentElement ? doc : null;
  }
  if (!doc.body) {
    const root = new MiniElement("html", []);
    const body = new MiniElement("body", []);
    root.append(body);
    for (const child of doc.childNodes) body.append(child);
    doc.childNodes = [];
    doc.append(root);
  }
  return doc;
}

/** Stand-ins with the shape of the page's parsers (see ui/xmind/engine.js). */
export const miniParsers = Object.freeze({
  parseXml: (text) => parse(text, false),
  parseHtml: (text) => parse(text, true),
});
