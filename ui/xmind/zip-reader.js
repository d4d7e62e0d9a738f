// The page's reader of XMind archives (ZIP): finds entries by name and answers their
// content verified against the directory's size and CRC-32. Refuses ZIP64 and encrypted
// entries; supports stored and deflated entries.
//
// Each archive's central directory is indexed once (kept per byte array), and names are
// looked up in one pass over that index, so a workbook with many entries and many
// pictures costs linear time. A lookup still answers exactly what a walk from the first
// entry to the first match would: a failing entry at or before the match refuses it.

import { MAX_XMIND_ARCHIVE_BYTES, MAX_XMIND_CONTENT_BYTES } from "../model/constants.js";
import { crc32 } from "./crc32.js";
import { InflateError, inflateRaw } from "./engine.js";

export const ZIP_MESSAGES = Object.freeze({
  archiveTooLarge: "XMind 文件过大，无法安全打开",
  notXMind: "不是有效的 XMind 文件",
  zip64: "暂不支持 ZIP64 格式的 XMind 文件",
  badDirectory: "XMind 压缩目录损坏",
  contentTooLarge: "XMind 导图内容过大，无法安全打开",
  encrypted: "暂不支持加密的 XMind 文件",
  badLocalHeader: "XMind 内容索引损坏",
  unsupported: "当前系统无法解压这个 XMind 文件",
  checksum: "XMind 压缩条目校验失败，文件可能已损坏",
  // A structure field that lies outside the archive.
  truncated: "XMind 文件结构不完整",
});

const END_SIGNATURE = 0x06054b50;
const DIRECTORY_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
const END_RECORD_SIZE = 22;
const END_SEARCH_SPAN = 65557; // end record plus the longest archive comment
const ALL_16 = 0xffff;
const ALL_32 = 0xffffffff;

const nameDecoder = new TextDecoder("utf-8", { ignoreBOM: true });
const textDecoder = new TextDecoder("utf-8"); // replaces invalid sequences, drops a leading BOM

function fail(message) {
  return new Error(message);
}

function reader(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return {
    u16(at) {
      if (at < 0 || at + 2 > bytes.length) throw fail(ZIP_MESSAGES.truncated);
      return view.getUint16(at, true);
    },
    u32(at) {
      if (at < 0 || at + 4 > bytes.length) throw fail(ZIP_MESSAGES.truncated);
      return view.getUint32(at, true);
    },
  };
}

function findEndRecord(bytes, read) {
  const last = bytes.length - END_RECORD_SIZE;
  const first = Math.max(0, bytes.length - END_SEARCH_SPAN);
  for (let at = last; at >= first; at -= 1) {
    if (read.u32(at) === END_SIGNATURE) return at;
  }
  return -1;
}

function buildIndex(bytes) {
  if (bytes.length > MAX_XMIND_ARCHIVE_BYTES) throw fail(ZIP_MESSAGES.archiveTooLarge);
  const read = reader(bytes);
  const end = findEndRecord(bytes, read);
  if (end < 0) throw fail(ZIP_MESSAGES.notXMind);
  const diskEntries = read.u16(end + 8);
  const totalEntries = read.u16(end + 10);
  const directorySize = read.u32(end + 12);
  const directoryOffset = read.u32(end + 16);
  if (
    (end >= 20 && read.u32(end - 20) === ZIP64_LOCATOR_SIGNATURE) ||
    diskEntries === ALL_16 ||
    totalEntries === ALL_16 ||
    directorySize === ALL_32 ||
    directoryOffset === ALL_32
  ) {
    throw fail(ZIP_MESSAGES.zip64);
  }

  const entries = [];
  let firstFailure = -1; // first entry that refuses every lookup reaching it
  let stop = null; // why the walk could not go past the last entry
  let cursor = directoryOffset;
  for (let i = 0; i < totalEntries; i += 1) {
    try {
      if (read.u32(cursor) !== DIRECTORY_SIGNATURE) throw fail(ZIP_MESSAGES.badDirectory);
      const entry = {
        flags: read.u16(cursor + 8),
        method: read.u16(cursor + 10),
        crc: read.u32(cursor + 16),
        compressedSize: read.u32(cursor + 20),
        size: read.u32(cursor + 24),
        localOffset: read.u32(cursor + 42),
        name: "",
        failure: null,
      };
      const nameLength = read.u16(cursor + 28);
      const extraLength = read.u16(cursor + 30);
      const commentLength = read.u16(cursor + 32);
      if (entry.compressedSize === ALL_32 || entry.size === ALL_32 || entry.localOffset === ALL_32) {
        entry.failure = ZIP_MESSAGES.zip64;
      } else if (entry.size > MAX_XMIND_CONTENT_BYTES) {
        entry.failure = ZIP_MESSAGES.contentTooLarge;
      }
      const nameStart = cursor + 46;
      entry.name = nameDecoder
        .decode(bytes.subarray(Math.min(nameStart, bytes.length), Math.min(nameStart + nameLength, bytes.length)))
        .replaceAll("\\", "/");
      if (entry.failure && firstFailure < 0) firstFailure = i;
      entries.push(entry);
      cursor = nameStart + nameLength + extraLength + commentLength;
    } catch (error) {
      stop = error;
      break;
    }
  }
  return { bytes, read, entries, firstFailure, stop, matches: new Map() };
}

const indexes = new WeakMap();

function indexOf(archive) {
  let index = indexes.get(archive);
  if (!index) {
    index = buildIndex(archive);
    indexes.set(archive, index);
  }
  return index;
}

// Two polynomial hashes of a text read from its end, combined into one exact number
// (both moduli below 2^26). Equal texts give equal keys; a key hit is always verified.
const MOD_A = 67108859;
const MOD_B = 67108837;
function stepKey(state, code) {
  state.a = (state.a * 131 + code + 1) % MOD_A;
  state.b = (state.b * 137 + code + 1) % MOD_B;
  return state.a * 67108864 + state.b;
}

function keyOf(text) {
  const state = { a: 0, b: 0 };
  let key = 0;
  for (let i = text.length - 1; i >= 0; i -= 1) key = stepKey(state, text.charCodeAt(i));
  return key;
}

// An entry matches a name when it equals the name or ends with "/" and the name.
function entryMatches(entryName, name) {
  if (entryName.length === name.length) return entryName === name;
  return entryName.length > name.length && entryName.endsWith(name) && entryName[entryName.length - name.length - 1] === "/";
}

/** Finds the first entry of every not yet resolved name in one pass over the index. */
function resolveNames(index, names) {
  const buckets = new Map();
  let pending = 0;
  for (const name of names) {
    if (index.matches.has(name) || name.length === 0) continue;
    const key = keyOf(name);
    const bucket = buckets.get(key);
    if (bucket) {
      if (!bucket.includes(name)) {
        bucket.push(name);
        pending += 1;
      }
    } else {
      buckets.set(key, [name]);
      pending += 1;
    }
  }
  if (pending === 0) return;
  const found = new Map();
  for (let i = 0; i < index.entries.length && found.size < pending; i += 1) {
    const entryName = index.entries[i].name;
    const state = { a: 0, b: 0 };
    for (let at = entryName.length - 1; at >= 0; at -= 1) {
      const key = stepKey(state, entryName.charCodeAt(at));
      if (at > 0 && entryName.charCodeAt(at - 1) !== 0x2f) continue;
      const bucket = buckets.get(key);
      if (!bucket) continue;
      for (const name of bucket) {
        if (!found.has(name) && name.length === entryName.length - at && entryMatches(entryName, name)) {
          found.set(name, i);
        }
      }
    }
  }
  for (const bucket of buckets.values()) {
    for (const name of bucket) index.matches.set(name, found.has(name) ? found.get(name) : -1);
  }
}

/**
 * Looks up many names in one pass, so that the `findZipEntry` calls for them that follow
 * cost no further walk. Rejects only when the archive itself cannot be read.
 */
export function lookUpZipNames(archive, names) {
  resolveNames(indexOf(archive), Array.from(names, String));
}

/**
 * The first entry, in directory order, that matches one of `names`, or null. Rejects with
 * the message of a failing entry at or before it, or of a damaged directory before it.
 */
export function findZipEntry(archive, names) {
  const index = indexOf(archive);
  const wanted = Array.from(names, String);
  resolveNames(index, wanted);
  let first = Infinity;
  for (const name of wanted) {
    const at = index.matches.get(name);
    if (at !== undefined && at >= 0 && at < first) first = at;
  }
  if (index.firstFailure >= 0 && index.firstFailure <= first) {
    throw fail(index.entries[index.firstFailure].failure);
  }
  if (first === Infinity) {
    if (index.stop) throw fail(index.stop.message);
    return null;
  }
  return index.entries[first];
}

/** The verified content of an entry that `findZipEntry` answered for `archive`, as new bytes. */
export async function readZipEntry(archive, entry) {
  const { bytes, read } = indexOf(archive);
  if (entry.flags & 1) throw fail(ZIP_MESSAGES.encrypted);
  const local = entry.localOffset;
  if (read.u32(local) !== LOCAL_SIGNATURE) throw fail(ZIP_MESSAGES.badLocalHeader);
  const start = local + 30 + read.u16(local + 26) + read.u16(local + 28);
  const data = bytes.subarray(Math.min(start, bytes.length), Math.min(start + entry.compressedSize, bytes.length));
  let content;
  if (entry.method === 0) {
    if (data.length > MAX_XMIND_CONTENT_BYTES) throw fail(ZIP_MESSAGES.contentTooLarge);
    content = data.slice();
  } else if (entry.method === 8) {
    try {
      content = await inflateRaw(data, MAX_XMIND_CONTENT_BYTES);
    } catch (error) {
      if (!(error instanceof InflateError)) throw error;
      if (error.code === "too-large") throw fail(ZIP_MESSAGES.contentTooLarge);
      if (error.code === "unsupported") throw fail(ZIP_MESSAGES.unsupported);
      // The engine's own text says nothing useful and differs by engine.
      throw fail(ZIP_MESSAGES.checksum);
    }
  } else {
    throw fail(ZIP_MESSAGES.unsupported);
  }
  if (content.length !== entry.size || crc32(content) !== entry.crc) throw fail(ZIP_MESSAGES.checksum);
  return content;
}

/** Content bytes of the first entry matching one of `names`, or null when none matches. */
export async function readZipEntryBytes(archive, names) {
  const bytes = archive instanceof Uint8Array ? archive : new Uint8Array(archive);
  const entry = findZipEntry(bytes, names);
  return entry ? readZipEntry(bytes, entry) : null;
}

/** The same content as UTF-8 text (invalid sequences replaced, a leading BOM dropped), or null. */
export async function readZipTextEntry(archive, names) {
  const content = await readZipEntryBytes(archive, names);
  return content === null ? null : textDecoder.decode(content);
}
