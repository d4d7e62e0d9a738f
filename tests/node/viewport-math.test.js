import { test } from "node:test";
import assert from "node:assert/strict";
import {
  scrollAxis, scrollSpace, zoomAround, fitScale, centeredOnBounds, centeredOnPoint, revealDelta, diagramBounds,
  zoomPercent, parseZoomInput, clampScale, ZOOM_STEP,
} from "../../ui/layout/viewport.js";

test("scroll space: fitting diagrams, the W + 1 boundary, growing to keep the view", () => {
  // 200 wide at scale 1 plus 144 fits in 800: no range, the origin follows the transform,
  // snapped to the device pixel grid.
  assert.deepEqual(scrollAxis({ t: 100.3, s: 1, min: -100, max: 100, view: 800, ratio: 2 }), { origin: 100.5, size: 800, scroll: 0, overflows: false });
  // ceil(cw + 144) = W + 1 does not overflow, and the space stays the view's size (one pixel
  // more would give the scroller a bar and a pixel of range); W + 2 overflows.
  assert.deepEqual(scrollAxis({ t: 50, s: 1, min: 0, max: 657, view: 800 }), { origin: 50, size: 800, scroll: 0, overflows: false });
  assert.deepEqual(scrollAxis({ t: 72, s: 1, min: 0, max: 658, view: 800 }), { origin: 72, size: 802, scroll: 0, overflows: true });
  // Diagram 2000 wide; the transform puts its padded left edge 300 px right of the canvas
  // edge: the space grows by 300 at its start and the drawing stays where it is.
  const grown = scrollAxis({ t: 372, s: 1, min: 0, max: 2000, view: 800 });
  assert.deepEqual(grown, { origin: 372, size: 2144 + 300, scroll: 0, overflows: true });
  // Scrolled past the end: the space grows at its end.
  const end = scrollAxis({ t: -2000, s: 1, min: 0, max: 2000, view: 800 });
  assert.deepEqual(end, { origin: 72, size: 2872, scroll: 2072, overflows: true });
  // A view inside the range only scrolls.
  assert.deepEqual(scrollAxis({ t: -100, s: 0.5, min: -400, max: 3600, view: 800 }), { origin: 272, size: 2144, scroll: 372, overflows: true });
});

// Both axes in a scroller of 1000 × 700 with bars of 11 px: which axes scroll, the view each
// then has, and the size of the space (the view's on an axis that fits). The diagram's
// extents at scale 1; each needs its extent plus 144.
test("scroll space of both axes: a bar that one axis brings narrows the other's view", () => {
  const cases = [
    // [width, height] of the diagram, bar, [overflows x, y], [view width, height], [size x, y]
    [[400, 300], 11, [false, false], [1000, 700], [1000, 700]],
    // Taller only: the vertical bar leaves 989 px across, where 600 + 144 still fits.
    [[600, 1200], 11, [false, true], [989, 700], [989, 1344]],
    // Wider only: the horizontal bar leaves 689 px down.
    [[1500, 300], 11, [true, false], [1000, 689], [1644, 689]],
    [[1500, 1200], 11, [true, true], [989, 689], [1644, 1344]],
    // 996 px needed across: fits 1000 (+1), not the 989 the vertical bar leaves.
    [[852, 1200], 11, [true, true], [989, 689], [996, 1344]],
    [[852, 300], 11, [false, false], [1000, 700], [1000, 700]],
    // Exactly the view less the bar, plus one: still fits.
    [[846, 1200], 11, [false, true], [989, 700], [989, 1344]],
    [[847, 1200], 11, [true, true], [989, 689], [991, 1344]],
    // The same down the other axis: 553 + 144 = 697 fits 700, not 689.
    [[1500, 553], 11, [true, true], [989, 689], [1644, 697]],
    // Each would fit only without the other's bar, and neither overflows on its own: no bars.
    [[852, 553], 11, [false, false], [1000, 700], [1000, 700]],
    // Bars that take no room (overlay bars): the axes are independent.
    [[852, 1200], 0, [false, true], [1000, 700], [1000, 1344]],
  ];
  for (const [[w, h], bar, overflows, view, size] of cases) {
    const bounds = { minX: -w / 2, maxX: w / 2, minY: -h / 2, maxY: h / 2 };
    // The view at the diagram's padded top-left corner.
    const [tx, ty] = [72 + w / 2, 72 + h / 2];
    const space = scrollSpace({ transform: { x: tx, y: ty, scale: 1 }, bounds, width: 1000, height: 700, bar });
    const label = JSON.stringify({ w, h, bar });
    assert.deepEqual([space.x.overflows, space.y.overflows], overflows, label);
    assert.deepEqual([space.view.width, space.view.height], view, label);
    assert.deepEqual([space.x.size, space.y.size], size, label);
    // The drawing stands where the transform puts it, snapped to the pixel grid.
    for (const [axis, t] of [[space.x, tx], [space.y, ty]]) assert.equal(axis.origin - axis.scroll, Math.round(t), label);
  }
});

// Views at fractions of a pixel and fractional zooms, with the diagram wider than the view:
// the origin and the offset lie on the device pixel grid, the drawing stands at the transform
// snapped to it (not at the transform moved by the origin's rounding, which fed back into the
// view crept at every redraw), and the diagram keeps its margin to a device pixel.
test("scroll space at fractions: the drawing stands at the snapped transform, origin and offset on the grid", () => {
  const cases = [
    // t, s, min, max, view, ratio
    [522.96, 0.88, -1203.3, 1500.7, 1000, 1],
    [945.5, 1, -1630.25, 1210.5, 1280, 1],
    [-310.25, 0.88, -700.4, 2400.9, 900, 1],
    [-310.25, 0.88, -700.4, 2400.9, 900, 1.25],
    [400.3, 1.47, -512.6, 980.2, 700, 2],
    [1900.5, 0.47, -3000.3, 3000.3, 1200, 1.5],
    [-4000.7, 0.59, -3000.3, 3000.3, 1200, 1],
  ];
  const onGrid = (value, ratio) => Math.abs(value * ratio - Math.round(value * ratio)) < 1e-9;
  for (const [t, s, min, max, view, ratio] of cases) {
    const label = JSON.stringify({ t, s, ratio });
    const axis = scrollAxis({ t, s, min, max, view, ratio });
    assert.ok(Math.abs(axis.origin - axis.scroll - Math.round(t * ratio) / ratio) < 1e-9, `drawn at the snapped view: ${label} ${JSON.stringify(axis)}`);
    assert.ok(onGrid(axis.origin, ratio) && onGrid(axis.scroll, ratio), `on the grid: ${label} ${JSON.stringify(axis)}`);
    assert.ok(axis.size > view + 1 && axis.scroll >= 0 && axis.scroll <= axis.size - view, `in range: ${label} ${JSON.stringify(axis)}`);
    const left = axis.origin + min * s;
    const right = axis.size - (axis.origin + max * s);
    assert.ok(left >= 72 - 1 / ratio && right >= 72 - 1 / ratio, `margins: ${label} ${left} ${right}`);
    assert.deepEqual(scrollAxis({ t, s, min, max, view, ratio }), axis, `the same again: ${label}`);
  }
});

test("zooming around a point, clamps and readout", () => {
  const zoomed = zoomAround({ x: 100, y: 50, scale: 1 }, 2, 300, 250);
  assert.deepEqual(zoomed, { x: -100, y: -150, scale: 2 });
  const steps = [
    [0.35 + ZOOM_STEP, 0.47],
    [0.4 - ZOOM_STEP, 0.35],
    [1.95 + ZOOM_STEP, 2],
    [500 / 100, 2],
    [10 / 100, 0.35],
    [parseZoomInput("") / 100, 0.35],
  ];
  for (const [asked, scale] of steps) assert.equal(Math.round(clampScale(asked) * 1e9) / 1e9, scale, String(asked));
  assert.equal(parseZoomInput("abc"), null);
  assert.equal(parseZoomInput("125"), 125);
  assert.equal(zoomPercent(1.256), 126);
  assert.equal(zoomPercent(1.25), 125);
});

test("fit and centring", () => {
  const small = { minX: -100, maxX: 100, minY: -50, maxY: 50 };
  assert.equal(fitScale(1000, 800, small), 1);
  assert.equal(fitScale(1000, 800, { minX: 0, maxX: 100000, minY: 0, maxY: 100000 }), 0.35);
  assert.equal(fitScale(1180, 800, { minX: 0, maxX: 2000, minY: 0, maxY: 100 }), 0.5);
  assert.deepEqual(centeredOnBounds(1000, 800, small, 1), { x: 500, y: 400, scale: 1 });
  assert.deepEqual(centeredOnBounds(1000, 800, { minX: 0, maxX: 400, minY: 0, maxY: 200 }, 0.5), { x: 400, y: 350, scale: 0.5 });
  assert.deepEqual(centeredOnPoint(1000, 800, { x: 10, y: -20 }, 2), { x: 480, y: 440, scale: 2 });
  assert.deepEqual(diagramBounds([]), { minX: 0, maxX: 1, minY: 0, maxY: 1 });
  assert.deepEqual(
    diagramBounds([{ left: -5, right: 5, top: 0, bottom: 9 }, { left: 0, right: 20, top: -3, bottom: 1 }]),
    { minX: -5, maxX: 20, minY: -3, maxY: 9 },
  );
});

test("bringing a box into view", () => {
  const safe = { left: 56, right: 944, top: 56, bottom: 744 };
  assert.deepEqual(revealDelta(safe, { left: 100, right: 200, top: 100, bottom: 140 }), { dx: 0, dy: 0 });
  assert.deepEqual(revealDelta(safe, { left: 900, right: 1000, top: 20, bottom: 60 }), { dx: -56, dy: 36 });
  // Wider than the safe box: the left edges are aligned.
  assert.deepEqual(revealDelta(safe, { left: -200, right: 1200, top: 700, bottom: 800 }), { dx: 256, dy: -56 });
});
