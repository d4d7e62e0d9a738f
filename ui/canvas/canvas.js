// Sets up the canvas of the editor: the text measurer, the drawing pass, the topic
// handlers and the viewport with its zoom control. `hooks` are the other refreshes of a
// drawing pass, `actions` the operations the topic handlers call (both optional members).

import { createTextMeasurer } from "./text-measure.js";
import { createCanvasRenderer } from "./renderer.js";
import { createViewport } from "./viewport.js";
import { attachTopicEvents } from "./topic-events.js";

const CANVAS_IDS = [
  "canvas", "canvasScroller", "canvasScrollSpace", "world", "connections", "nodes",
  "zoomMenu", "zoomInput", "zoomResetBtn", "zoomInBtn", "zoomOutBtn", "fitBtn", "applyZoomBtn",
];

export function canvasElements(root = document) {
  return Object.fromEntries(CANVAS_IDS.map((id) => [id, root.getElementById(id)]));
}

export function setupCanvas({ state, dom = canvasElements(), hooks = {}, actions = {}, queueSave }) {
  const measurer = createTextMeasurer();
  const viewportRef = {};
  const renderer = createCanvasRenderer({
    state,
    dom,
    measure: measurer.measure,
    hooks: { ...hooks, updateTransform: () => viewportRef.current.updateTransform() },
  });
  const viewport = createViewport({ state, dom, renderer, queueSave });
  viewportRef.current = viewport;
  viewport.bindZoomControl();
  attachTopicEvents({ layer: dom.nodes, state, actions });
  // Text drawn with a face that arrived after the last pass measures differently.
  document.fonts?.addEventListener?.("loadingdone", () => {
    measurer.clear();
    renderer.invalidate();
  });
  return { ...renderer, ...viewport, renderer, viewport, measurer };
}
