// Topic text as typed and as stored.

/** Every CR LF and lone CR becomes LF; an absent value gives the empty text. */
export function normalizeTopicPasteText(text) {
  return String(text ?? "").replace(/\r\n?/g, "\n");
}

// Unicode white space: JavaScript's \s lacks NEXT LINE (U+0085) only.
const BLANK = /^[\s\u0085]*$/u;

/** The label an edit stores: line breaks normalised; a blank text gives the fallback. */
export function topicLabelForSave(text, fallback = "") {
  const normalized = normalizeTopicPasteText(text);
  return BLANK.test(normalized) ? fallback : normalized;
}
