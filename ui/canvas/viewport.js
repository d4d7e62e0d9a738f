// The live view of the active canvas: applies `transform` to the world layer over a scroll
// space sized to the diagram, zooms, fits, centres and drives the zoom control.

import {
  scrollSpace, zoomAround, fitScale, centeredOnBounds, centeredOnPoint, revealDelta,
  zoomPercent, parseZoomInput, ZOOM_STEP,
} from "../layout/viewport.js";
import { pixelRatio } from "../engine.js";

/**
 * `dom`: canvas, canvasScroller, canvasScrollSpace, world, nodes, zoomMenu, zoomInput,
 * zoomResetBtn, zoomInBtn, zoomOutBtn, fitBtn, applyZoomBtn. `renderer`: the drawing pass
 * (diagramBounds, nodeElement). `queueSave`: marks the document changed.
 */
export function createViewport({ state, dom, renderer, queueSave = () => {}, frame = requestAnimationFrame, barSize = null }) {
  // The thickness of the scroller's bars, read once from a probe with the scroller's own bar
  // styles: a bar that an axis brings is counted in the other axis's view before the sizes
  // are written, which then need no second read. Unknown while the canvas is not shown.
  let bar = null;
  function scrollBarSize() {
    if (barSize) return barSize();
    if (bar !== null) return bar;
    const probe = document.createElement("div");
    probe.className = dom.canvasScroller.className;
    probe.style.cssText = "overflow: scroll; inset: auto; width: 64px; height: 64px; visibility: hidden; pointer-events: none";
    dom.canvas.append(probe);
    const outer = probe.offsetWidth;
    const size = outer - probe.clientWidth;
    probe.remove();
    if (outer > 0) bar = size;
    return size;
  }

  function updateTransform() {
    const scroller = dom.canvasScroller;
    const t = state.transform;
    // The scroller's size without bars: the sizes written below decide which bars it has.
    const space = scrollSpace({
      transform: t,
      bounds: renderer.diagramBounds(),
      width: scroller.offsetWidth,
      height: scroller.offsetHeight,
      bar: scrollBarSize(),
      ratio: pixelRatio(),
    });
    const ax = space.x;
    const ay = space.y;
    // An axis that fits leaves the space at the scroller's own size (the style sheet's
    // minimum), whatever bars the scroller has.
    dom.canvasScrollSpace.style.width = ax.overflows ? `${ax.size}px` : "";
    dom.canvasScrollSpace.style.height = ay.overflows ? `${ay.size}px` : "";
    const place = (x, y) => (dom.world.style.transform = `translate(${x}px, ${y}px) scale(${t.scale})`);
    place(ax.origin, ay.origin);
    scroller.scrollLeft = ax.scroll;
    scroller.scrollTop = ay.scroll;
    // Read back: an engine may keep the offset on a coarser grid than it was given, and the
    // origin then moves with it so the drawing still stands where the transform says.
    const left = scroller.scrollLeft;
    const top = scroller.scrollTop;
    if (left !== ax.scroll || top !== ay.scroll) place(ax.origin + left - ax.scroll, ay.origin + top - ay.scroll);
    state.appliedScroll = { left, top, width: scroller.clientWidth, height: scroller.clientHeight };
    updateReadout();
  }

  // A scroll event of the scroller, whenever it comes. At the place the page put it, it is
  // the page's own (its event may come frames later): nothing moved. Moved at the size it was
  // put at, the user scrolled, and the view follows and is saved. Moved with the scroller's
  // size changed, the engine pulled the position in (a window reaching its size): nobody
  // moved the view, and it is put back at the new size.
  function followScroll() {
    const scroller = dom.canvasScroller;
    const applied = state.appliedScroll;
    const left = scroller.scrollLeft;
    const top = scroller.scrollTop;
    if (left === applied.left && top === applied.top) return;
    if (scroller.clientWidth !== applied.width || scroller.clientHeight !== applied.height) {
      updateTransform();
      return;
    }
    state.transform.x -= left - applied.left;
    state.transform.y -= top - applied.top;
    state.appliedScroll = { ...applied, left, top };
    queueSave();
  }

  function updateReadout() {
    const p = zoomPercent(state.transform.scale);
    const readout = dom.zoomResetBtn;
    if (readout) {
      const first = readout.firstChild;
      if (first && first.nodeType === Node.TEXT_NODE) first.data = `${p}%`;
      else readout.prepend(`${p}%`);
    }
    if (dom.zoomInput && document.activeElement !== dom.zoomInput) dom.zoomInput.value = String(p);
    if (dom.zoomMenu) {
      for (const preset of dom.zoomMenu.querySelectorAll("[data-zoom]")) {
        preset.setAttribute("aria-selected", Number(preset.dataset.zoom) === p ? "true" : "false");
      }
    }
  }

  function viewSize() {
    return { width: dom.canvasScroller.clientWidth, height: dom.canvasScroller.clientHeight };
  }

  function setTransform(next) {
    state.transform.x = next.x;
    state.transform.y = next.y;
    state.transform.scale = next.scale;
    updateTransform();
  }

  function ensureNodeVisible(id, margin = 56) {
    const el = renderer.nodeElement(id);
    if (!el) return;
    const c = dom.canvas.getBoundingClientRect();
    const safe = { left: c.left + margin, right: c.right - margin, top: c.top + margin, bottom: c.bottom - margin };
    const { dx, dy } = revealDelta(safe, el.getBoundingClientRect());
    if (dx === 0 && dy === 0) return;
    state.transform.x += dx;
    state.transform.y += dy;
    updateTransform();
  }

  function setZoom(scale, clientX, clientY) {
    const c = dom.canvas.getBoundingClientRect();
    const cx = clientX ?? c.left + c.width / 2;
    const cy = clientY ?? c.top + c.height / 2;
    setTransform(zoomAround(state.transform, scale, cx - c.left, cy - c.top));
    queueSave();
  }

  function centerViewAtScale(scale = 1) {
    const { width, height } = viewSize();
    setTransform(centeredOnBounds(width, height, renderer.diagramBounds(), scale));
  }

  function centerRootAtScale(scale = 1) {
    const root = state.positions.get(state.data.rootId) || { x: 0, y: 0 };
    const { width, height } = viewSize();
    if (!width || !height) return false;
    setTransform(centeredOnPoint(width, height, root, scale));
    return true;
  }

  function fitView() {
    const { width, height } = viewSize();
    centerViewAtScale(fitScale(width, height, renderer.diagramBounds()));
  }

  function setZoomMenuOpen(open) {
    if (!dom.zoomMenu) return;
    dom.zoomMenu.hidden = !open;
    dom.zoomResetBtn?.setAttribute("aria-expanded", open ? "true" : "false");
    if (!open) return;
    dom.zoomInput.value = String(zoomPercent(state.transform.scale));
    frame(() => {
      // Closed again by then, or already clicked into (its text may be typed): left as it is.
      if (dom.zoomMenu.hidden || document.activeElement === dom.zoomInput) return;
      dom.zoomInput.focus();
      dom.zoomInput.select();
    });
  }

  function applyZoomInput() {
    const value = parseZoomInput(dom.zoomInput.value);
    if (value === null) {
      dom.zoomInput.value = String(zoomPercent(state.transform.scale));
      return;
    }
    setZoom(value / 100);
    setZoomMenuOpen(false);
  }

  function bindZoomControl() {
    dom.zoomInBtn?.addEventListener("click", () => {
      setZoomMenuOpen(false);
      setZoom(state.transform.scale + ZOOM_STEP);
    });
    dom.zoomOutBtn?.addEventListener("click", () => {
      setZoomMenuOpen(false);
      setZoom(state.transform.scale - ZOOM_STEP);
    });
    dom.zoomResetBtn?.addEventListener("click", () => setZoomMenuOpen(dom.zoomMenu.hidden));
    dom.applyZoomBtn?.addEventListener("click", () => applyZoomInput());
    dom.zoomInput?.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        applyZoomInput();
      } else if (event.key === "Escape") {
        event.preventDefault();
        setZoomMenuOpen(false);
        dom.zoomResetBtn.focus();
      }
    });
    dom.zoomMenu?.addEventListener("click", (event) => {
      const preset = event.target.closest("[data-zoom]");
      if (!preset || !dom.zoomMenu.contains(preset)) return;
      setZoom(Number(preset.dataset.zoom) / 100);
      setZoomMenuOpen(false);
    });
    dom.fitBtn?.addEventListener("click", () => {
      setZoomMenuOpen(false);
      fitView();
    });
  }

  return {
    updateTransform,
    followScroll,
    ensureNodeVisible,
    setZoom,
    setZoomMenuOpen,
    applyZoomInput,
    fitView,
    centerViewAtScale,
    centerRootAtScale,
    bindZoomControl,
  };
}
