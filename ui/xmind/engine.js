// What the XMind import needs of the web view, and the differences between WebKitGTK and
// Chromium that it works around. Nothing else in ui/xmind touches a page facility.
//
// - Error texts of DecompressionStream differ by engine (WebKitGTK reports a truncated
//   deflate stream as "Extra bytes past the end."), so callers get a code, never the text.
// - WebKitGTK's DOMParser expands XML entities without a limit (a 700-byte document grew
//   to 300 million characters in 20.6 s; Chromium refuses it), so XML text with a DOCTYPE
//   or an entity declaration is refused before any parser sees it.
// - A parse error shows as a `parsererror` element in the answered document, not as a throw.
// - Both parsers refuse a character reference to a control character that XML 1.0 forbids
//   (XMind has written `&#8;` inside topic titles); such references are dropped first
//   (`dropForbiddenCharacterReferences`). Node's small test parser accepted them, so only
//   the engines showed the refusal.

/** Failure of `inflateRaw`: `code` is "unsupported", "too-large" or "damaged". */
export class InflateError extends Error {
  constructor(code) {
    super(code);
    this.code = code;
  }
}

// Compressed input goes in slices, so one output chunk stays small even for a deflate bomb
// and the counter can stop the stream soon after the limit.
const INPUT_SLICE = 16384;

/**
 * Inflates raw DEFLATE data with the web view's "deflate-raw" stream, counting the output as
 * it arrives; more than `limit` bytes aborts the stream.
 */
export async function inflateRaw(data, limit) {
  let decompressor;
  try {
    decompressor = new globalThis.DecompressionStream("deflate-raw");
  } catch {
    throw new InflateError("unsupported");
  }
  let offset = 0;
  const source = new ReadableStream({
    pull(controller) {
      if (offset >= data.length) {
        controller.close();
        return;
      }
      const end = Math.min(offset + INPUT_SLICE, data.length);
      controller.enqueue(data.subarray(offset, end));
      offset = end;
    },
  });
  const reader = source.pipeThrough(decompressor).getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    let step;
    try {
      step = await reader.read();
    } catch {
      throw new InflateError("damaged");
    }
    if (step.done) break;
    total += step.value.byteLength;
    if (total > limit) {
      reader.cancel().catch(() => {});
      throw new InflateError("too-large");
    }
    chunks.push(step.value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.byteLength;
  }
  return out;
}

/** True when XML text declares a DOCTYPE or an entity (see the note above). */
export function declaresXmlEntities(text) {
  return /<!\s*(?:DOCTYPE|ENTITY)/i.test(text);
}

// A reference to U+0000-U+0008, U+000B, U+000C or U+000E-U+001F, decimal or hexadecimal.
// CDATA sections and comments are matched first and kept: a reference there is plain text.
const FORBIDDEN_REFERENCE =
  /<!\[CDATA\[[\s\S]*?\]\]>|<!--[\s\S]*?-->|&#(?:0*(?:[0-8]|1[124-9]|2\d|3[01])|[xX]0*(?:[0-8bBcCeEfF]|1[\da-fA-F]));/g;

/** The text without the character references XML 1.0 forbids; everything else untouched. */
export function dropForbiddenCharacterReferences(text) {
  if (!text.includes("&#")) return text;
  return text.replace(FORBIDDEN_REFERENCE, (match) => (match.startsWith("&") ? "" : match));
}

/** The page's XML parser: a document, or null when the text is not well-formed XML. */
export function parseXmlDocument(text) {
  const doc = new globalThis.DOMParser().parseFromString(text, "application/xml");
  return doc.getElementsByTagName("parsererror").length > 0 ? null : doc;
}

/** The page's HTML parser. A DOMParser document has no browsing context: nothing in it runs or loads. */
export function parseHtmlDocument(text) {
  return new globalThis.DOMParser().parseFromString(text, "text/html");
}
