// Reading a native document's text, completing one that was cut off at its end: a file
// copied or sent while it was still being written often stops right after a closed member.

export const DAMAGED_MESSAGE = "该导图文件内容已损坏，请让发送方重新保存后再发送";
export const INCOMPLETE_MESSAGE = "该导图文件内容已损坏或传输不完整，请让发送方重新保存后再发送";
export const MAX_COMPLETED_CONTAINERS = 32;

const CLOSER = { "{": "}", "[": "]" };
const OPENER = { "}": "{", "]": "[" };
const isJsonSpace = (ch) => ch === " " || ch === "\t" || ch === "\n" || ch === "\r";

function tryParse(text) {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

// Answers { value, recovered }; throws an Error carrying the user's message.
export function parseRecoverableProjectJson(source) {
  let text = source === undefined || source === null ? "" : String(source);
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  const whole = tryParse(text);
  if (whole.ok) return { value: whole.value, recovered: false };

  const open = [];
  let inString = false;
  let escaped = false;
  let last = "";
  for (const ch of text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (ch === "\\") escaped = true;
      else if (ch === '"') inString = false;
      continue;
    }
    if (isJsonSpace(ch)) continue;
    last = ch;
    if (ch === '"') inString = true;
    else if (ch === "{" || ch === "[") open.push(ch);
    else if (ch === "}" || ch === "]") {
      if (open.length === 0 || open.pop() !== OPENER[ch]) throw new Error(DAMAGED_MESSAGE);
    }
  }
  const completable =
    !inString && open.length >= 1 && open.length <= MAX_COMPLETED_CONTAINERS && (last === "}" || last === "]");
  if (!completable) throw new Error(INCOMPLETE_MESSAGE);
  const closers = open.reverse().map((opener) => CLOSER[opener]).join("");
  const completed = tryParse(text + closers);
  if (!completed.ok) throw new Error(INCOMPLETE_MESSAGE);
  return { value: completed.value, recovered: true };
}
