// File names the document flows offer and accept.

export const DEFAULT_SAFE_NAME = "思维导图";
export const DEFAULT_ROOT_LABEL = "中心主题";
const UNSAFE_FILE_NAME_CHARS = /[\\/:*?"<>|]/g;

// Nothing else changes: no trimming and no length limit; the save dialog has the last word.
export function safeName(name) {
  const text = name === undefined || name === null ? "" : String(name);
  return (text === "" ? DEFAULT_SAFE_NAME : text).replace(UNSAFE_FILE_NAME_CHARS, "-");
}

const nameText = (name) => (name === undefined || name === null ? "" : String(name));
export const isXMindName = (name) => /\.xmind$/i.test(nameText(name));
export const isOpenableProjectName = (name) => /\.(?:kmind|kvmind|tqmind|xmind)$/i.test(nameText(name));

// A label as stored: line ends as LF; blank (any Unicode white space) gives the fallback.
export function topicLabelForSave(text, fallback = "") {
  const normalized = nameText(text).replace(/\r\n?/g, "\n");
  return /^\s*$/u.test(normalized) ? nameText(fallback) : normalized;
}

const twoDigits = (value) => String(value).padStart(2, "0");

// The local date without separators, then the central topic's label.
export function firstSaveSuggestedName(rootLabel, date) {
  const day = `${String(date.getFullYear()).padStart(4, "0")}${twoDigits(date.getMonth() + 1)}${twoDigits(date.getDate())}`;
  return `${day}${safeName(topicLabelForSave(rootLabel, DEFAULT_ROOT_LABEL))}.kmind`;
}
