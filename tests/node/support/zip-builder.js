// Builds small ZIP archives for tests, well-formed or damaged on purpose. Checksums and
// compression come from node:zlib, independent of the reader under test.
import { crc32, deflateRawSync } from "node:zlib";

const encoder = new TextEncoder();
const asBytes = (data) => (typeof data === "string" ? encoder.encode(data) : new Uint8Array(data));

/**
 * entries: { name, data, method = 8 (0 stored), flags, crc, size, compressed, compressedSize }
 * (crc, size and compressedSize override the directory's fields; compressed replaces the data
 * written). options: { prefix (bytes before the first entry), totalEntries, diskEntries,
 * directorySize, directoryOffset, zip64Locator, trailer (bytes after the end record) }.
 */
export function buildZip(entries, options = {}) {
  const parts = [];
  let offset = 0;
  const push = (bytes) => {
    parts.push(bytes);
    offset += bytes.length;
  };
  if (options.prefix) push(new Uint8Array(options.prefix));
  const directory = [];
  for (const entry of entries) {
    const data = asBytes(entry.data ?? "");
    const method = entry.method ?? 8;
    const stored = entry.compressed ? asBytes(entry.compressed) : method === 8 ? deflateRawSync(data) : data;
    const name = encoder.encode(entry.name);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(6, entry.flags ?? 0, true);
    local.setUint16(8, method, true);
    local.setUint16(26, name.length, true);
    const localOffset = offset;
    push(new Uint8Array(local.buffer));
    push(name);
    push(stored);
    directory.push({
      name,
      flags: entry.flags ?? 0,
      method,
      crc: entry.crc ?? crc32(data),
      compressedSize: entry.compressedSize ?? stored.length,
      size: entry.size ?? data.length,
      localOffset: entry.localOffset ?? localOffset,
    });
  }
  const directoryOffset = offset;
  for (const item of directory) {
    const header = new DataView(new ArrayBuffer(46));
    header.setUint32(0, 0x02014b50, true);
    header.setUint16(8, item.flags, true);
    header.setUint16(10, item.method, true);
    header.setUint32(16, item.crc >>> 0, true);
    header.setUint32(20, item.compressedSize, true);
    header.setUint32(24, item.size, true);
    header.setUint16(28, item.name.length, true);
    header.setUint32(42, item.localOffset, true);
    push(new Uint8Array(header.buffer));
    push(item.name);
  }
  const directorySize = offset - directoryOffset;
  if (options.zip64Locator) {
    const locator = new DataView(new ArrayBuffer(20));
    locator.setUint32(0, 0x07064b50, true);
    push(new Uint8Array(locator.buffer));
  }
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, options.diskEntries ?? entries.length, true);
  end.setUint16(10, options.totalEntries ?? entries.length, true);
  end.setUint32(12, options.directorySize ?? directorySize, true);
  end.setUint32(16, options.directoryOffset ?? directoryOffset, true);
  push(new Uint8Array(end.buffer));
  if (options.trailer) push(new Uint8Array(options.trailer));
  const out = new Uint8Array(offset);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** Rejection message of a promise (fails the test when it fulfils). */
export async function messageOf(promise) {
  try {
    await promise;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error("expected a rejection");
}
