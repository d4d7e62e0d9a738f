// After every window resize, the view and the canvas tab arrows follow in the next frame.
// Each event schedules its own frame; the work is cheap and coalescing would lag a frame.
export function installResizeRefresh(hooks, win = window) {
  win.addEventListener("resize", () => {
    win.requestAnimationFrame(() => {
      hooks.updateTransform?.();
      hooks.updateCanvasNavigation?.();
    });
  });
}
