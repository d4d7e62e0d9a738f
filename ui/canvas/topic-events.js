// Pointer, click and key handling of topic elements, attached once to the topic layer so
// that kept and new elements behave alike. Each handler asks for the topic by the
// element's `data-id` and reads the editor state at the moment of the event. The
// operations of other parts of the editor arrive in `actions`; a missing one is skipped.

import { nodeOf, toggleNodeCollapsed } from "../model/tree.js";
import { clickSuppressed, isDoublePress, suppressClicksAfter } from "../editor/gesture-windows.js";
import { eventTime } from "../engine.js";
import { focusOnNextFrame } from "../editor/focus-later.js";

const isControl = (target) => !!target.closest("button, input, textarea");

export function attachTopicEvents({ layer, state, actions = {}, frame = requestAnimationFrame, timeOf = eventTime }) {
  const topicOf = (target) => {
    const el = target.closest(".mind-node");
    return el && layer.contains(el) ? el : null;
  };
  const selectAlone = (id) => actions.selectNode?.(id);
  const focusProxy = () => focusOnNextFrame(frame, () => actions.focusTopicInputProxy?.(), layer.ownerDocument || document);
  const previewOpen = () => !!document.getElementById("imagePreviewDialog")?.open;

  function openPreview(event, id) {
    event.preventDefault();
    event.stopPropagation();
    selectAlone(id);
    const node = nodeOf(state.data, id);
    if (node && node.image) actions.openImagePreview?.(node.image);
  }

  // The click that ends a double press changes nothing, however long the press is held:
  // the window is counted again from the release.
  let doublePressHeld = false;
  const releaseDoublePress = (event) => {
    if (!doublePressHeld) return;
    doublePressHeld = false;
    suppressClicksAfter(state, timeOf(event));
  };
  const doc = layer.ownerDocument || document;
  doc.addEventListener("pointerup", releaseDoublePress, true);
  doc.addEventListener("pointercancel", releaseDoublePress, true);

  layer.addEventListener("pointerdown", (event) => {
    const el = topicOf(event.target);
    if (!el) return;
    const id = el.dataset.id;
    if (event.target.closest(".node-image-wrap")) {
      event.stopPropagation();
      if (event.button !== 0) return;
      // The remove button is no part of the picture: a press on it never completes a
      // double press, so a quick click on the picture and then on × removes the picture.
      if (event.target.closest(".node-image-remove")) {
        state.lastImagePointerDown = { id: "", time: 0 };
        return;
      }
      const last = state.lastImagePointerDown;
      const t = timeOf(event);
      if (isDoublePress(last, id, t)) {
        state.lastImagePointerDown = { id: "", time: 0 };
        openPreview(event, id);
      } else {
        state.lastImagePointerDown = { id, time: t };
      }
      return;
    }
    const handle = event.target.closest(".node-resize-handle");
    if (handle) {
      event.stopPropagation();
      actions.startNodeResize?.(event, id, handle.classList.contains("left") ? "left" : "right");
      return;
    }
    if (event.button === 0 && !isControl(event.target)) {
      const last = state.lastNodePointerDown;
      const t = timeOf(event);
      if (isDoublePress(last, id, t)) {
        state.lastNodePointerDown = { id: "", time: 0 };
        event.preventDefault();
        event.stopPropagation();
        suppressClicksAfter(state, t);
        doublePressHeld = true;
        actions.startInlineEdit?.(id, { selectAll: true });
        return;
      }
      state.lastNodePointerDown = { id, time: t };
    }
    actions.startNodeDrag?.(event, id);
  });

  layer.addEventListener("click", (event) => {
    const el = topicOf(event.target);
    if (!el) return;
    const id = el.dataset.id;
    const target = event.target;
    const dot = target.closest(".collapse-dot");
    if (dot) {
      event.stopPropagation();
      const sideName = dot.dataset.side || null;
      const shownCollapsed = dot.classList.contains("has-count");
      actions.commit?.(() => {
        const map = state.data;
        const node = nodeOf(map, id);
        if (!node) return;
        if (sideName) {
          if (!node.collapsedSides) node.collapsedSides = { left: false, right: false };
          node.collapsedSides[sideName] = !shownCollapsed;
        } else {
          toggleNodeCollapsed(map, node);
        }
      });
      return;
    }
    if (target.closest(".node-image-remove")) {
      event.stopPropagation();
      actions.commit?.(() => {
        const node = nodeOf(state.data, id);
        if (!node) return;
        if (String(node.label ?? "").trim() === "") node.label = "新主题";
        delete node.image;
      });
      actions.showToast?.("图片已删除");
      return;
    }
    if (target.closest(".node-image-wrap")) {
      event.stopPropagation();
      if (previewOpen()) return;
      selectAlone(id);
      focusProxy();
      return;
    }
    if (target.closest(".note-icon")) {
      event.stopPropagation();
      selectAlone(id);
      frame(() => actions.openNotePopover?.());
      return;
    }
    if (target.closest(".link-icon")) {
      event.stopPropagation();
      const node = nodeOf(state.data, id);
      if (node) actions.openExternalUrl?.(node.link);
      return;
    }
    if (target.closest(".node-resize-handle")) {
      event.stopPropagation();
      return;
    }
    if (isControl(target)) return;
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      actions.selectNode?.(id, { additive: true });
      return;
    }
    if (clickSuppressed(state, timeOf(event))) return;
    selectAlone(id);
    focusProxy();
  });

  layer.addEventListener("dblclick", (event) => {
    const el = topicOf(event.target);
    if (!el) return;
    if (event.target.closest(".node-image-remove")) event.stopPropagation();
    else if (event.target.closest(".node-image-wrap")) openPreview(event, el.dataset.id);
    else if (event.target.closest(".node-resize-handle")) event.stopPropagation();
  });

  layer.addEventListener("keydown", (event) => {
    const handle = event.target.closest(".node-resize-handle");
    if (!handle || (event.key !== "ArrowLeft" && event.key !== "ArrowRight")) return;
    const el = topicOf(handle);
    if (!el) return;
    event.preventDefault();
    event.stopPropagation();
    actions.nodeResizeKey?.(el.dataset.id, handle.classList.contains("left") ? "left" : "right", event.key);
  });
}
