import { test } from "node:test";
import assert from "node:assert/strict";
import { createViewport } from "../../ui/canvas/viewport.js";

// A scroller as the engines keep one: its offsets clamped to the scroll space and held on a
// grid of `step` px (WebKitGTK keeps whole pixels), its scroll events delivered when `flush`
// is called, as late as the engine likes; a scroll bar of `bar` px on each axis whose space
// is larger than the view, taken from the other axis's view (the space is at least the view
// on each axis, as the style sheet's minimum gives).
function fakeScroller({ width, height, step = 1, bar = 0 }) {
  const space = { style: {} };
  const pending = [];
  let left = 0;
  let top = 0;
  const outer = { width, height };
  const sizeOf = (value) => parseFloat(value) || 0;
  // The bars as a layout settles them: none at first, then each axis's overflow with the
  // other's bar counted, until nothing changes.
  const views = () => {
    let across = false; // a horizontal bar
    let down = false; // a vertical bar
    for (;;) {
      const w = outer.width - (down ? bar : 0);
      const h = outer.height - (across ? bar : 0);
      const nextAcross = bar > 0 && sizeOf(space.style.width) > w;
      const nextDown = bar > 0 && sizeOf(space.style.height) > h;
      if (nextAcross === across && nextDown === down) return { w, h };
      across = nextAcross;
      down = nextDown;
    }
  };
  const range = (size, view) => Math.max(0, sizeOf(size) - view);
  const put = (value, size, view) => Math.min(range(size, view), Math.max(0, Math.round(value / step) * step));
  const scroller = {
    get offsetWidth() {
      return outer.width;
    },
    get offsetHeight() {
      return outer.height;
    },
    get clientWidth() {
      return views().w;
    },
    get clientHeight() {
      return views().h;
    },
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
      outer.width = w;
      outer.height = h;
      scroller.scrollLeft = left;
      scroller.scrollTop = top;
    },
  };
  return { scroller, space, pending };
}

function setup({ transform, bounds, width = 1000, height = 700, step = 1, bar = 0 }) {
  const { scroller, space, pending } = fakeScroller({ width, height, step, bar });
  const world = { style: {} };
  const state = { transform: { ...transform }, appliedScroll: { left: 0, top: 0, width: 0, height: 0 } };
  let saves = 0;
  const page = { bounds };
  const viewport = createViewport({
    state,
    dom: { canvasScroller: scroller, canvasScrollSpace: space, world },
    renderer: { diagramBounds: () => page.bounds },
    queueSave: () => (saves += 1),
    frame: () => {},
    barSize: () => bar,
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
  // The scroll range on each axis, as the scroller shows it.
  const range = () => [
    Math.max(scroller.clientWidth, parseFloat(space.style.width) || 0) - scroller.clientWidth,
    Math.max(scroller.clientHeight, parseFloat(space.style.height) || 0) - scroller.clientHeight,
  ];
  return { state, scroller, viewport, flush, drawn, range, page, saves: () => saves };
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

// Diagrams that fit one way and overflow the other, drawn one after another in a scroller
// with 11 px bars (WebKitGTK's), the bars each drawing brings shown by the engine: the range
// of every drawing is what a first drawing of the same diagram in a new scroller gives, an
// axis that fits has none, and the drawing stays where the view puts it.
test("a scroll bar that a drawing brings is counted: the axis that fits gets no range, whatever came before", () => {
  const transform = { x: 600, y: 350, scale: 1 };
  const sequence = [
    { minX: -300, maxX: 300, minY: -100, maxY: 100 }, // fits both ways
    { minX: -300, maxX: 300, minY: -600, maxY: 600 }, // taller than the view
    { minX: -300, maxX: 300, minY: -100, maxY: 100 },
    { minX: -800, maxX: 800, minY: -100, maxY: 100 }, // wider
    { minX: -800, maxX: 800, minY: -600, maxY: 600 }, // both
    { minX: -300, maxX: 300, minY: -600, maxY: 600 },
    // 2 px narrower than the view with no bars: the taller one's bar makes it overflow.
    { minX: -426, maxX: 426, minY: -600, maxY: 600 },
    { minX: -426, maxX: 426, minY: -100, maxY: 100 },
  ];
  const page = setup({ transform, bounds: sequence[0], bar: 11 });
  for (const bounds of sequence) {
    page.page.bounds = bounds;
    page.viewport.updateTransform();
    page.flush();
    const fresh = setup({ transform, bounds, bar: 11 });
    fresh.viewport.updateTransform();
    fresh.flush();
    const label = JSON.stringify(bounds);
    assert.deepEqual(page.range(), fresh.range(), label);
    assert.deepEqual([page.scroller.clientWidth, page.scroller.clientHeight], [fresh.scroller.clientWidth, fresh.scroller.clientHeight], label);
    const fits = [bounds.maxX - bounds.minX + 144 <= 1000 - 11, bounds.maxY - bounds.minY + 144 <= 700 - 11];
    fits.forEach((fit, axis) => fit && assert.equal(page.range()[axis], 0, `${label}: axis ${axis} fits`));
    assert.deepEqual(page.drawn(), { x: 600, y: 350 }, label);
  }
  assert.deepEqual([page.state.transform, page.saves()], [transform, 0]);
});
