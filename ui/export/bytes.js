// Byte and text services shared by the SVG, PDF, Word and Excel writers. Pure: no page access.

// XML 1.0 forbids C0 controls other than tab, line feed and carriage return, lone surrogates
// and U+FFFE/U+FFFF; one of them makes every reader refuse the whole file.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const XML_ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };

/** `value` as text without the characters XML 1.0 cannot carry. */
export function xmlSafeText(value) {
  if (value === null || value === undefined) return "";
  return String(value).replace(XML_FORBIDDEN, "");
}

// Any character either pass would touch; most texts hold none and are taken as they are.
const XML_TOUCHED = /[&<>"'\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF\uD800-\uDFFF]/;

/** `value` as XML text: the five special characters as entities, forbidden ones dropped. */
export function escapeXml(value) {
  if (value === null || value === undefined) return "";
  const text = String(value);
  if (!XML_TOUCHED.test(text)) return text;
  return xmlSafeText(text).replace(/[&<>"']/g, (character) => XML_ENTITIES[character]);
}

// The CRC-32 of ZIP and PNG, shared with the XMind reader.
export { crc32 } from "../xmind/crc32.js";

/** `size` bytes of `value` (taken as unsigned 32-bit), least significant first. */
export function littleEndian(value, size) {
  const bytes = new Uint8Array(size);
  const unsigned = value >>> 0;
  for (let i = 0; i < size; i += 1) bytes[i] = (unsigned >>> (8 * i)) & 0xff;
  return bytes;
}

/** One new byte array holding every given array in order. */
export function concatBytes(...parts) {
  let length = 0;
  for (const part of parts) length += part.length;
  const joined = new Uint8Array(length);
  let offset = 0;
  for (const part of parts) {
    joined.set(part, offset);
    offset += part.length;
  }
  return joined;
}

/** One byte per UTF-16 code unit of `value`: its low 8 bits. */
export function ascii(value) {
  const text = String(value);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

// A file made here from bytes is read back where it is handed over; reading a Blob goes
// through the engine's blob store (tens of ms for a few MiB in WebKitGTK), so its bytes are
// kept beside it while the Blob lives.
const blobBytes = new WeakMap();

/** A Blob of one byte array, whose bytes `bytesOf` gives back without reading it. */
export function bytesBlob(bytes, type) {
  const blob = new Blob([bytes], { type });
  blobBytes.set(blob, bytes);
  return blob;
}

/** The bytes of a Blob. */
export async function bytesOf(blob) {
  return blobBytes.get(blob) ?? new Uint8Array(await blob.arrayBuffer());
}
