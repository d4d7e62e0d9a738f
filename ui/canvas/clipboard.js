// Sets up the topic clipboard on the page: the copy and paste handlers, and the picture
// attach that a pasted picture goes to (the page's file reader and image decoder).
import { state } from "../editor/state.js";
import { createMetrics } from "../layout/metrics.js";
import { createNodeImageAttacher } from "../editor/node-image.js";
import { installClipboardEvents } from "./clipboard-events.js";
import { nextFrame } from "../engine.js";

export function readFileAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("无法读取图片文件")));
    reader.onerror = () => reject(new Error("无法读取图片文件"));
    reader.readAsDataURL(file);
  });
}

export function readImageDimensions(src) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
    image.onerror = () => reject(new Error("图片内容损坏或格式不受支持"));
    image.src = src;
  });
}

function windowClipboardOf(desktop) {
  if (!desktop?.ownsClipboard) return null;
  return { offer: (flavours) => desktop.offerTopicClipboard(flavours), read: () => desktop.readTopicClipboard() };
}

/** `canvas`: the drawing pass (currentMetrics, measurer, ensureNodeVisible). */
export function setupClipboard({ canvas, showToast, doc = document }) {
  const attachNodeImage = createNodeImageAttacher({
    readFileAsDataUrl,
    readImageDimensions,
    afterAttach: (id) => nextFrame(() => canvas.ensureNodeVisible?.(id)),
  });
  // The last drawing pass knows the line counts of the drawn topics; other maps and the
  // topics it did not draw are measured with the same measurer.
  const aligner = () => {
    let metrics = canvas.currentMetrics?.();
    if (!metrics || metrics.map !== state.data) metrics = createMetrics(state.data, { measure: canvas.measurer.measure });
    return (node) => metrics.resolvedNodeTextAlign(node);
  };
  const events = installClipboardEvents({
    doc,
    proxy: doc.getElementById("topicInputProxy"),
    aligner,
    attachNodeImage: (file) => attachNodeImage(file),
    showToast,
    windowClipboard: windowClipboardOf(globalThis.desktopApp),
  });
  return { ...events, attachNodeImage };
}
