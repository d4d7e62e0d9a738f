// The topic menu that a right click on a topic opens: three collapse actions on the
// selected topics. No system menu ever opens on the canvas.
const MARGIN = 8;

/** Left or top of a menu at pointer position `at`, kept `MARGIN` inside the window. */
export function clampMenuPosition(at, size, windowSize) {
  return Math.max(MARGIN, Math.min(at, windowSize - size - MARGIN));
}

/**
 * `actions`: selectNode(id), updateSelectionVisuals(), updatePanel(), nodeOf(id),
 * selectedNodes(), applyCollapseAction(nodes, action), restFocus(menu).
 */
export function installTopicMenu({ state, canvas, menu, canvasMenu, actions, win = window }) {
  if (!canvas || !menu) return;
  canvas.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    const topic = event.target.closest?.(".mind-node");
    if (!topic || !canvas.contains(topic)) {
      menu.hidden = true;
      return;
    }
    event.stopPropagation();
    if (canvasMenu) canvasMenu.hidden = true;
    const id = topic.dataset.id;
    if (!state.selectedIds.has(id)) actions.selectNode(id);
    else {
      state.selectedId = id;
      actions.updateSelectionVisuals();
      actions.updatePanel?.();
    }
    const node = actions.nodeOf(id);
    const leaf = !node || node.children.length === 0;
    for (const item of menu.querySelectorAll("[data-collapse-action]")) item.disabled = leaf;
    menu.hidden = false;
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    menu.style.left = `${clampMenuPosition(event.clientX, width, win.innerWidth)}px`;
    menu.style.top = `${clampMenuPosition(event.clientY, height, win.innerHeight)}px`;
  });
  menu.addEventListener("click", (event) => {
    const item = event.target.closest?.("[data-collapse-action]");
    if (!item || item.disabled) return;
    menu.hidden = true;
    const selected = actions.selectedNodes();
    const primary = actions.nodeOf(state.selectedId);
    actions.applyCollapseAction(selected.length ? selected : primary ? [primary] : [], item.dataset.collapseAction);
    // The item that held the focus is hidden with its menu.
    actions.restFocus?.(menu);
  });
}
