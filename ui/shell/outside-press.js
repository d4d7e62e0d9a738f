// One page-wide press handler closes whatever the press fell outside of. The checks run in
// this order, all of them; each names its elements and hook here, so a part of the editor
// that brings a menu or popover only supplies the element or the hook. Hooks and elements
// are looked up at press time and skipped while they do not exist.

const inside = (target, element) => Boolean(element) && element.contains(target);

export function outsidePressChecks(hooks, doc) {
  const byId = (id) => doc.getElementById(id);
  const hideUnlessInside = (menuId, ...ids) => (target) => {
    const menu = byId(menuId);
    if (menu && !ids.some((id) => inside(target, byId(id)))) menu.hidden = true;
  };
  return [
    // A running title edit ends, keeping the new title, unless the press is on the field.
    (target) => {
      const region = byId("documentTitleRegion");
      if (region?.classList.contains("editing") && !inside(target, byId("documentTitle"))) {
        hooks.finishTitleEdit?.();
      }
    },
    // A press on the export button is left to the button's own handler.
    hideUnlessInside("exportMenu", "exportMenu", "exportBtn"),
    hideUnlessInside("nodeContextMenu", "nodeContextMenu"),
    hideUnlessInside("canvasContextMenu", "canvasContextMenu"),
    (target) => {
      if (!target.closest?.(".color-section")) hooks.setCustomColorPopoverOpen?.(false);
    },
    (target) => {
      if (!target.closest?.(".zoom-control")) hooks.setZoomMenuOpen?.(false);
    },
    (target) => {
      const keep = ["toolbarNotePopover", "noteToolBtn", "toolbarLinkPopover", "linkToolBtn"];
      if (!keep.some((id) => inside(target, byId(id)))) hooks.closeToolbarPopovers?.();
    },
  ];
}

export function installOutsidePress(hooks, doc = document) {
  const checks = outsidePressChecks(hooks, doc);
  // Neither prevented nor stopped: the press still reaches what was pressed.
  doc.addEventListener("pointerdown", (event) => {
    const target = event.target;
    if (!target || typeof target.closest !== "function") return;
    for (const check of checks) {
      try {
        check(target);
      } catch (error) {
        console.error(error);
      }
    }
  });
}
