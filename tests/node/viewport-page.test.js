import { test } from "node:test";
import assert from "node:assert/strict";
import { createViewport } from "../../ui/canvas/viewport.js";

// A scroller as the engines keep one: its offsets clamped to the scroll space and held on a
// grid of `step` px (WebKitGTK keeps whole pixels), its scroll events delivered when `flush`
// is called, as late as the engine likes.
function fakeScroller({ width, height, step = 1 }) {
  const space = { style: {} };
  const pending = [];
  let left = 0;
  let top = 0;
  const range = (size, view) => Math.max(0, (parseFloat(size) || 0) - view);
  const put = (value, size, view) => Math.min(range(size, view), Math.max(0, Math.round(value / step) * step));
  const scroller = {
    clientWidth: width,
    clientHeight: height,
    get scrollLeft() {
      return left;
    },
    set scrollLeft(value) {
      const next = put(value, space.style.width, scroller.clientWidth);
      if (next !== left) pending.push("scroll");
      left = next;
    },
    get scrollTop() {
      return top;
    },
    set scrollTop(value) {
      const next = put(value, space.style.height, scroller.clientHeight);
      if (next !== top) pending.push("scroll");
      top = next;
    },
    // The engine fitting the position into a grown scroller, as a layout does.
    resize(w, h) {
      scroller.clientWidth = w;
      scroller.clientHeight = h;
      scroller.scrollLeft = left;
      scroller.scrollTop = top;
    },
  };
  return { scroller, space, pending };
}

function setup({ transform, bounds, width = 1000, height = 700, step = 1 }) {
  const { scroller, space, pending } = fakeScroller({ width, height, step });
  const world = { style: {} };
  const state = { transform: { ...transform }, appliedScroll: { left: 0, top: 0, width: 0, height: 0 } };
  let saves = 0;
  const viewport = createViewport({
    state,
    dom: { canvasScroller: scroller, canvasScrollSpace: space, world },
    renderer: { diagramBounds: () => bounds },
    queueSave: () => (saves += 1),
    frame: () => {},
  });
  // Scroll events reach the page's handler, however late.
  const flush = () => {
    while (pending.length) {
      pending.pop();
      viewport.followScroll?.();
    }
  };
  // Where the world's origin is drawn on the canvas.
  const drawn = () => {
    const [, x, y] = /translate\(([-\d.e]+)px, ([-\d.e]+)px\)/.exec(world.style.transform);
    return { x: Number(x) - scroller.scrollLeft, y: Number(y) - scroller.scrollTop };
  };
  return { state, scroller, viewport, flush, drawn, saves: () => saves };
}

// Wider and taller than the view at 88 %, the view at fractions of a pixel.
const WIDE = { minX: -1203.3, maxX: 1500.7, minY: -640.45, maxY: 910.2 };

test("the view stays exactly where it is through any number of applications and their late scroll events", () => {
  for (const transform of [{ x: 522.96, y: -97.37, scale: 0.88 }, { x: 945.5, y: 120.5, scale: 1 }, { x: -1800.25, y: -400.75, scale: 1.47 }]) {
    const page = setup({ transform, bounds: WIDE });
    page.viewport.updateTransform();
    const first = page.drawn();
    // Each redraw (an undo, a redo, an edit that leaves the bounds) applies the view again.
    for (let i = 0; i < 40; i += 1) {
      page.viewport.updateTransform();
      if (i % 3 === 0) page.flush();
    }
    page.flush();
    assert.deepEqual(page.state.transform, transform, JSON.stringify(transform));
    assert.deepEqual(page.drawn(), first);
    assert.deepEqual(first, { x: Math.round(transform.x), y: Math.round(transform.y) }, "drawn at the view snapped to pixels");
    assert.equal(page.saves(), 0);
  }
});

test("a user's scroll moves the view by what the scroller moved and saves it; a grown scroller keeps the view", () => {
  const transform = { x: 522.96, y: -97.37, scale: 0.88 };
  const page = setup({ transform, bounds: WIDE });
  page.viewport.updateTransform();
  page.flush();
  page.scroller.scrollLeft += 30;
  page.scroller.scrollTop -= 12;
  page.flush();
  assert.deepEqual(page.state.transform, { x: transform.x - 30, y: transform.y + 12, scale: 0.88 });
  assert.equal(page.saves(), 1);

  // Scrolled to the end of the range, then the window grows: the engine pulls the position
  // in, and the page puts the view back where it was, unsaved.
  page.scroller.scrollLeft = 1e6;
  page.flush();
  page.viewport.updateTransform();
  const end = { ...page.state.transform };
  const before = page.drawn();
  page.scroller.resize(1400, 900);
  page.flush();
  assert.deepEqual([page.state.transform, page.drawn(), page.saves()], [end, before, 2]);
});

test("an engine that keeps offsets on a coarser grid than the device pixels: the origin follows it", () => {
  // Device pixels of half a CSS pixel, offsets kept in whole pixels.
  globalThis.devicePixelRatio = 2;
  try {
    const transform = { x: 300.5, y: -200.25, scale: 0.88 };
    const page = setup({ transform, bounds: WIDE, step: 1 });
    page.viewport.updateTransform();
    page.flush();
    page.viewport.updateTransform();
    page.flush();
    assert.deepEqual(page.drawn(), { x: 300.5, y: -200 }, "the view on the device grid, halves upward");
    assert.deepEqual([page.state.transform, page.saves()], [transform, 0]);
  } finally {
    delete globalThis.devicePixelRatio;
  }
});
