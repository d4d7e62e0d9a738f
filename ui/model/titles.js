// Document titles from file names: folder and native or XMind extension removed.
const DOCUMENT_EXTENSION = /\.(?:kmind|kvmind|tqmind|xmind)$/i;

export function projectTitleFromFileName(fileName) {
  if (typeof fileName !== "string") return "";
  const text = fileName.trim();
  const base = text.slice(Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\")) + 1);
  return base.replace(DOCUMENT_EXTENSION, "").trim();
}
