// Pointer and wheel input on the blank canvas: scroll sync, wheel scrolling and Ctrl-wheel
// zoom, panning (right or middle button, or Alt with the left), the marquee, the right-button
// guards, the double click that makes a free topic and the canvas's context menu.
import { applyMarqueeSets, clearSelectionIn } from "../editor/selection-model.js";

const MARQUEE_THRESHOLD = 4;
const LINE_PIXELS = 32;

export function isCanvasScrollbarEvent(event, scroller) {
  if (!scroller || event.target !== scroller) return false;
  const box = scroller.getBoundingClientRect();
  const vertical = scroller.scrollHeight > scroller.clientHeight && event.clientX >= box.left + scroller.clientWidth;
  const horizontal = scroller.scrollWidth > scroller.clientWidth && event.clientY >= box.top + scroller.clientHeight;
  return vertical || horizontal;
}

const onTopicOrFooter = (target) => Boolean(target.closest?.(".mind-node, .mind-summary, .canvas-footer"));

export function isBlankCanvasGesture(event, dom) {
  const target = event.target;
  if (!target || typeof target.closest !== "function" || !dom.canvas.contains(target)) return false;
  return !isCanvasScrollbarEvent(event, dom.canvasScroller) && !onTopicOrFooter(target);
}

/** The wheel's scroll in pixels: Shift turns a plain vertical wheel sideways. */
export function wheelScrollDelta(event, { clientWidth, clientHeight }) {
  const unitX = event.deltaMode === 1 ? LINE_PIXELS : event.deltaMode === 2 ? clientWidth : 1;
  const unitY = event.deltaMode === 1 ? LINE_PIXELS : event.deltaMode === 2 ? clientHeight : 1;
  const dx = event.deltaX !== 0 ? event.deltaX : event.shiftKey ? event.deltaY : 0;
  const dy = event.shiftKey && event.deltaX === 0 ? 0 : event.deltaY;
  return { x: dx * unitX, y: dy * unitY };
}

const touches = (box, r) => box.right >= r.minX && box.left <= r.maxX && box.bottom >= r.minY && box.top <= r.maxY;

/**
 * `dom`: canvas, canvasScroller, nodes, selectionMarquee. `actions`: updateTransform(),
 * followScroll() (the view follows a scroll of the scroller), setZoom(scale, x, y),
 * queueSave(), renderSelection(), updateSelectionVisuals(), drawnIds(), topicRect(id)
 * (the drawing pass's list of drawn topics, a new one after every pass),
 * endInlineEdit() (ends an open topic edit, saving it), createFreeTopic(clientX, clientY),
 * clearDropHint(), hideNodeMenu().
 */
export function installCanvasGestures({ state, dom, actions, win = window }) {
  const { canvas, canvasScroller: scroller, selectionMarquee: marquee } = dom;
  let rightPointer = false;
  let rightMouse = false;
  // The client boxes of the drawn topics and summaries, read at a marquee's first move and
  // kept while the drawing and the view stand still: marking the selection changes no box,
  // so later moves read nothing from the page.
  let marqueeBoxes = null; // {key, drawn, topics: [[id, rect]], summaries: [[id, rect]]}

  function boxesNow() {
    const layer = dom.nodes;
    const t = state.transform;
    const box = canvas.getBoundingClientRect();
    const key = `${t.x} ${t.y} ${t.scale} ${box.left} ${box.top}`;
    // A drawing pass gives a new list of drawn topics (a selection change gives none).
    const drawn = actions.drawnIds?.() ?? null;
    if (marqueeBoxes?.key === key && marqueeBoxes.drawn === drawn && drawn !== null) return marqueeBoxes;
    // Read every box first; the selection changes after. A topic's box comes from the
    // drawing pass's place and size, turned into view coordinates by the topic layer's
    // origin and the zoom: reading each element's box would lay out every group the
    // engine skips out of view (most of a second at 10,000 topics).
    let topics;
    if (actions.topicRect && drawn) {
      const origin = layer.getBoundingClientRect();
      const s = t.scale;
      topics = [];
      for (const id of drawn) {
        const r = actions.topicRect(id);
        if (!r) continue;
        topics.push([id, { left: origin.left + r.left * s, top: origin.top + r.top * s, right: origin.left + r.right * s, bottom: origin.top + r.bottom * s }]);
      }
    } else {
      topics = [...layer.querySelectorAll(".mind-node")].map((el) => [el.dataset.id, el.getBoundingClientRect()]);
    }
    const summaries = [...layer.querySelectorAll(".mind-summary")].map((el) => [el.dataset.summaryId, el.getBoundingClientRect()]);
    marqueeBoxes = { key, drawn, topics, summaries };
    return marqueeBoxes;
  }

  scroller.addEventListener("scroll", () => actions.followScroll());

  canvas.addEventListener(
    "wheel",
    (event) => {
      event.preventDefault();
      if (event.ctrlKey) {
        const factor = event.deltaY > 0 ? 0.91 : 1.1;
        actions.setZoom(state.transform.scale * factor, event.clientX, event.clientY);
        return;
      }
      const delta = wheelScrollDelta(event, scroller);
      scroller.scrollLeft += delta.x;
      scroller.scrollTop += delta.y;
    },
    { passive: false },
  );

  const isRight = (event) => event.button === 2 || (event.buttons & 2) === 2;
  const guard = (down, move, up, read, write) => {
    win.addEventListener(
      down,
      (event) => {
        if (!isRight(event) || !isBlankCanvasGesture(event, dom)) return;
        actions.clearDropHint?.();
        write(true);
        event.preventDefault();
      },
      { capture: true, passive: false },
    );
    for (const type of [move, ...up]) {
      win.addEventListener(
        type,
        (event) => {
          if (!read()) return;
          event.preventDefault();
          if (type !== move) write(false);
        },
        { capture: true, passive: false },
      );
    }
  };
  guard("pointerdown", "pointermove", ["pointerup", "pointercancel"], () => rightPointer, (on) => (rightPointer = on));
  guard("mousedown", "mousemove", ["mouseup"], () => rightMouse, (on) => (rightMouse = on));

  function placeMarquee(rect) {
    const box = canvas.getBoundingClientRect();
    marquee.style.left = `${rect.minX - box.left - canvas.clientLeft}px`;
    marquee.style.top = `${rect.minY - box.top - canvas.clientTop}px`;
    marquee.style.width = `${rect.maxX - rect.minX}px`;
    marquee.style.height = `${rect.maxY - rect.minY}px`;
  }

  canvas.addEventListener("pointerdown", (event) => {
    if (!isBlankCanvasGesture(event, dom)) return;
    // A prevented press keeps the focus in an open editor, whose blur would never come.
    actions.endInlineEdit?.();
    if (event.button === 1 || event.button === 2 || (event.button === 0 && event.altKey)) {
      event.preventDefault();
      state.panning = {
        pointerId: event.pointerId,
        button: event.button,
        x: event.clientX,
        y: event.clientY,
        tx: state.transform.x,
        ty: state.transform.y,
        moved: false,
      };
      canvas.classList.add("is-panning");
      canvas.setPointerCapture?.(event.pointerId);
      return;
    }
    if (event.button !== 0) return;
    event.preventDefault();
    const base = event.shiftKey ? new Set(state.selectedIds) : new Set();
    const baseSummaries = event.shiftKey ? new Set(state.selectedSummaryIds) : new Set();
    if (!event.shiftKey) {
      clearSelectionIn(state);
      actions.updateSelectionVisuals();
    }
    marqueeBoxes = null;
    state.marqueeSelection = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      base,
      baseSummaries,
      moved: false,
    };
    Object.assign(marquee.style, { left: "0px", top: "0px", width: "0px", height: "0px" });
    marquee.hidden = false;
    canvas.setPointerCapture?.(event.pointerId);
  });

  canvas.addEventListener("pointermove", (event) => {
    const pan = state.panning;
    if (pan) {
      if (event.pointerId !== pan.pointerId) return;
      event.preventDefault();
      event.stopPropagation();
      state.transform.x = pan.tx + (event.clientX - pan.x);
      state.transform.y = pan.ty + (event.clientY - pan.y);
      if (event.clientX !== pan.x || event.clientY !== pan.y) pan.moved = true;
      actions.updateTransform();
      return;
    }
    const run = state.marqueeSelection;
    if (!run) return;
    const rect = {
      minX: Math.min(run.startX, event.clientX),
      maxX: Math.max(run.startX, event.clientX),
      minY: Math.min(run.startY, event.clientY),
      maxY: Math.max(run.startY, event.clientY),
    };
    if (Math.hypot(event.clientX - run.startX, event.clientY - run.startY) > MARQUEE_THRESHOLD) run.moved = true;
    placeMarquee(rect);
    const topics = new Set(run.base);
    const summaries = new Set(run.baseSummaries);
    if (run.moved) {
      const boxes = boxesNow();
      for (const [id, box] of boxes.topics) if (touches(box, rect)) topics.add(id);
      for (const [id, box] of boxes.summaries) if (touches(box, rect)) summaries.add(id);
    }
    applyMarqueeSets(state, topics, summaries);
    actions.updateSelectionVisuals();
  });

  function stopCanvasGesture(event) {
    const pan = state.panning;
    if (pan) {
      if (event.pointerId !== pan.pointerId) return;
      event.preventDefault();
      event.stopPropagation();
      if (pan.moved) actions.queueSave();
      state.panning = null;
      canvas.classList.remove("is-panning");
      return;
    }
    if (state.marqueeSelection) {
      state.marqueeSelection = null;
      marqueeBoxes = null;
      marquee.hidden = true;
      actions.renderSelection();
    }
  }
  canvas.addEventListener("pointerup", stopCanvasGesture);
  canvas.addEventListener("pointercancel", stopCanvasGesture);

  canvas.addEventListener("auxclick", (event) => {
    if (event.button === 1 || event.button === 2) event.preventDefault();
  });

  canvas.addEventListener("dblclick", (event) => {
    if (event.button !== 0 || isCanvasScrollbarEvent(event, scroller)) return;
    const target = event.target;
    if (!target.closest || target.closest(".mind-node, .mind-summary, .inline-editor, .canvas-footer")) return;
    event.preventDefault();
    actions.createFreeTopic(event.clientX, event.clientY);
  });
}
