// The topic width handle: a drag sets the width of every selected topic by the dragged
// topic's change, and the arrow keys on a focused handle step it by 10 px. During a drag
// only the topics' elements and the connectors change; the map changes once, at the
// release, in one commit.
import { nodeDepth, nodeOf } from "../model/tree.js";
import { inlineEditorSize } from "../editor/editor-size.js";
import { followPointer } from "./pointer-follow.js";
import { manualTopicWidth, resizedTopicWidths, topicWidthBounds } from "../editor/topic-widths.js";

/**
 * `canvas`: the drawing pass (nodeElement, currentMetrics, refreshNodeSize,
 * renderConnections, invalidateNode). `actions`: commit(change), render().
 */
export function createTopicResize({ state, canvas, actions, win = window, doc = document }) {
  const selectedExisting = () => [...state.selectedIds].filter((id) => nodeOf(state.data, id));

  function startNodeResize(event, id, side) {
    const map = state.data;
    const node = nodeOf(map, id);
    if (event.button !== 0 || !node) return;
    event.preventDefault();
    event.stopPropagation();
    const metrics = canvas.currentMetrics();
    const el = canvas.nodeElement(id);
    if (!metrics || !el) return;
    // The drawn width: the layout and the element agree on it.
    const start = el.offsetWidth || metrics.estimatedNodeWidth(id);
    const placed = state.positions.get(id);
    const factor = placed && (placed.side === "root" || placed.side === "down") ? 2 : 1;
    const items = selectedExisting().map((other) => ({ id: other, start: other === id ? start : metrics.estimatedNodeWidth(other) }));
    if (!items.some((item) => item.id === id)) items.unshift({ id, start });
    const startX = event.clientX;
    let next = start;
    let changed = false;
    let touched = false;

    const size = (topicId, width) => {
      const topic = nodeOf(state.data, topicId);
      const topicEl = canvas.nodeElement(topicId);
      if (!topic || !topicEl) return;
      const fit = inlineEditorSize(metrics, topic, String(topic.label ?? ""), nodeDepth(state.data, topicId), width);
      topicEl.style.width = `${width}px`;
      topicEl.style.minHeight = `${fit.minHeight}px`;
      topicEl.classList.toggle("multiline", fit.multiline);
    };

    followPointer({
      win,
      doc,
      onMove(move) {
        let delta = (move.clientX - startX) / (state.transform.scale || 1);
        if (side === "left") delta = -delta;
        next = manualTopicWidth(map, node, start + delta * factor);
        if (next !== start) changed = true;
        if (!changed) return;
        touched = true;
        const widths = resizedTopicWidths(map, items, id, next);
        for (const { id: topicId, width } of widths) size(topicId, width);
        for (const { id: topicId } of widths) canvas.refreshNodeSize(topicId);
        canvas.renderConnections();
      },
      onEnd(_end, how) {
        // What the drag drew is replaced, also on topics whose stored width stays the same.
        if (touched) for (const item of items) canvas.invalidateNode(item.id);
        if (how !== "abandon" && changed) {
          const widths = resizedTopicWidths(map, items, id, next);
          actions.commit((m) => {
            for (const { id: topicId, width } of widths) m.nodes[topicId].width = width;
          });
        } else if (touched) {
          actions.render();
        }
      },
    });
  }

  function focusHandle(id, side) {
    const handle = canvas.nodeElement(id)?.querySelector(`.node-resize-handle.${side}`);
    handle?.focus({ preventScroll: true });
  }

  // ArrowLeft or ArrowRight on a focused handle: one commit; the focus goes to the handle
  // drawn anew on the same topic and side, so the next key steps again.
  function nodeResizeKey(id, side, key) {
    const metrics = canvas.currentMetrics();
    if (!metrics || (key !== "ArrowLeft" && key !== "ArrowRight")) return false;
    let step = key === "ArrowRight" ? 10 : -10;
    if (side === "left") step = -step;
    const widths = selectedExisting().map((topicId) => {
      const node = state.data.nodes[topicId];
      const { min, max } = topicWidthBounds(state.data, node);
      return { id: topicId, width: Math.min(max, Math.max(min, metrics.estimatedNodeWidth(topicId) + step)) };
    });
    actions.commit((m) => {
      for (const { id: topicId, width } of widths) m.nodes[topicId].width = width;
    });
    focusHandle(id, side);
    return true;
  }

  return { startNodeResize, nodeResizeKey };
}
