// The one rule for topic links: what is stored when a link is saved, what is opened, and
// what the clipboard writes as a clickable address. Only http and https addresses pass.

// A scheme as URLs spell it, followed by a colon. "localhost:8080" and "example.com:8080/a"
// are a host with a port, not a scheme, so digits up to the end, a slash, "?" or "#" after
// the colon do not count.
const SCHEME = /^[a-z][a-z0-9+.-]*:(?!\d+(?:[/?#]|$))/i;

/**
 * Text to a normalised http or https URL, or "" when it is none. Text without a scheme is
 * read as an https address; text with any other scheme ("mailto:", "ftp:", "file:",
 * "javascript:") gives "" rather than an https address whose host is the scheme's name.
 */
export function normalizedExternalUrl(value) {
  const text = String(value ?? "").trim();
  if (text === "") return "";
  const candidate = SCHEME.test(text) ? text : `https://${text}`;
  let url;
  try {
    url = new URL(candidate);
  } catch {
    return "";
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : "";
}
