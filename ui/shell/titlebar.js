// The page's own title bar: the window is frameless, so these controls stand in for the caption.

// A double click toggles maximize anywhere on the bar except where it means something else:
// the document title region (rename) and the window buttons.
export function titleBarDoubleClickToggles(target) {
  if (!target || typeof target.closest !== "function") return false;
  if (!target.closest(".window-titlebar")) return false;
  return !target.closest("#documentTitleRegion, .window-control");
}

// Window operations are fire and forget; a refusal is only worth a console line.
function run(operation) {
  const pending = operation?.();
  if (pending && typeof pending.catch === "function") pending.catch((error) => console.error(error));
}

export function setupTitleBar(desktopApp, doc = document) {
  const bar = doc.querySelector(".window-titlebar");
  if (!bar || !desktopApp) return;
  bar.addEventListener("dblclick", (event) => {
    if (!titleBarDoubleClickToggles(event.target)) return;
    event.preventDefault();
    run(() => desktopApp.toggleMaximize());
  });
  const buttons = [
    ["minimizeWindowBtn", () => desktopApp.minimize()],
    ["toggleMaximizeWindowBtn", () => desktopApp.toggleMaximize()],
    // Raises the close request; the close guard decides whether the window goes.
    ["closeWindowBtn", () => desktopApp.close()],
  ];
  for (const [id, action] of buttons) {
    doc.getElementById(id)?.addEventListener("click", () => run(action));
  }
}
