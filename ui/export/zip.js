// The stored (uncompressed) ZIP writer behind the Word and Excel packages. Pure: no page access.
import { crc32 } from "./bytes.js";

export const ZIP_TOO_LARGE_MESSAGE = "导出内容过大，超出 ZIP 文件格式的上限，无法生成文件";

const LOCAL_HEADER = 30;
const CENTRAL_HEADER = 46;
const END_RECORD = 22;
const VERSION = 20; // 2.0, made by MS-DOS
const UTF8_NAMES = 0x0800;
// No ZIP64 form is written, and the all-ones values are ZIP64's markers: every count and size
// must stay below them, or readers go looking for records that are not there.
const MAX_U16 = 0xffff;
const MAX_U32 = 0xffffffff;

const encoder = new TextEncoder();
const bytesOf = (content) => (typeof content === "string" ? encoder.encode(content) : content);

/**
 * Checks that entries of the given byte lengths fit the plain ZIP form; throws the user's
 * message otherwise. Answers the archive's total length.
 */
export function zipLength(entries) {
  if (entries.length >= MAX_U16) throw new Error(ZIP_TOO_LARGE_MESSAGE);
  let offset = 0;
  let directory = 0;
  for (const { nameLength, contentLength } of entries) {
    if (nameLength >= MAX_U16 || contentLength >= MAX_U32 || offset >= MAX_U32) {
      throw new Error(ZIP_TOO_LARGE_MESSAGE);
    }
    offset += LOCAL_HEADER + nameLength + contentLength;
    directory += CENTRAL_HEADER + nameLength;
  }
  if (offset >= MAX_U32 || directory >= MAX_U32) throw new Error(ZIP_TOO_LARGE_MESSAGE);
  return offset + directory + END_RECORD;
}

/**
 * The archive of an ordered list of `{name, content}` (content text, stored as UTF-8, or
 * bytes); entries keep the list's order. Throws before building anything that would not fit.
 */
export function zipFiles(files) {
  const entries = files.map(({ name, content }) => {
    const nameBytes = encoder.encode(String(name));
    const data = bytesOf(content);
    return { nameBytes, data, nameLength: nameBytes.length, contentLength: data.length };
  });
  const archive = new Uint8Array(zipLength(entries));
  const view = new DataView(archive.buffer);
  const u16 = (at, value) => view.setUint16(at, value, true);
  const u32 = (at, value) => view.setUint32(at, value, true);

  // One pass writes the local records; the directory follows them in the same order.
  let at = 0;
  const offsets = [];
  const crcs = [];
  for (const entry of entries) {
    const crc = crc32(entry.data);
    offsets.push(at);
    crcs.push(crc);
    u32(at, 0x04034b50);
    u16(at + 4, VERSION);
    u16(at + 6, UTF8_NAMES);
    // method, time and date stay 0
    u32(at + 14, crc);
    u32(at + 18, entry.contentLength);
    u32(at + 22, entry.contentLength);
    u16(at + 26, entry.nameLength);
    archive.set(entry.nameBytes, at + LOCAL_HEADER);
    archive.set(entry.data, at + LOCAL_HEADER + entry.nameLength);
    at += LOCAL_HEADER + entry.nameLength + entry.contentLength;
  }
  const directoryOffset = at;
  entries.forEach((entry, i) => {
    u32(at, 0x02014b50);
    u16(at + 4, VERSION);
    u16(at + 6, VERSION);
    u16(at + 8, UTF8_NAMES);
    u32(at + 16, crcs[i]);
    u32(at + 20, entry.contentLength);
    u32(at + 24, entry.contentLength);
    u16(at + 28, entry.nameLength);
    u32(at + 42, offsets[i]);
    archive.set(entry.nameBytes, at + CENTRAL_HEADER);
    at += CENTRAL_HEADER + entry.nameLength;
  });
  u32(at, 0x06054b50);
  u16(at + 8, entries.length);
  u16(at + 10, entries.length);
  u32(at + 12, at - directoryOffset);
  u32(at + 16, directoryOffset);
  return archive;
}
