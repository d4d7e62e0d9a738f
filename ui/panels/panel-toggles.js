// The top bar's panel toggles (property tabs, outline, search, help), which of the panels
// exclude each other, and the about dialog. Nothing of it is stored; opening or closing a
// panel redraws no topic, only the connectors and the view on the next frame, except that
// the canvas shown again after the outline is drawn at once when it was drawn while hidden.
import { setAttr, setClass, setHidden } from "./dom.js";

// The maker's web site, opened by the about dialog's maker button (a build setting).
export const MAKER_WEBSITE_URL = "https://www.korvel.com/";

/**
 * `hooks` (each looked up at call time, optional): openProjectSearch(), setSearchOpen(open),
 * openHelpDialog(), openExternalUrl(url), renderConnections(), updateTransform(), frame(cb),
 * canvasShown() (the outline no longer hides the canvas), restFocus(...from) (the focus home
 * when it lies in one of `from`, on the page or on the canvas).
 */
export function setupPanelToggles({ doc = document, hooks }) {
  const el = (id) => doc.getElementById(id);
  const workspace = el("workspace");
  const panel = el("propertyPanel");
  const tabs = [...doc.querySelectorAll("[data-panel-tab]")];
  const pages = [...doc.querySelectorAll("[data-panel-page]")];
  const outlineBtn = el("outlineBtn");
  const about = el("aboutDialog");

  const shown = (element) => Boolean(element) && !element.hidden;
  const refreshCanvasNextFrame = () =>
    hooks.frame(() => {
      hooks.renderConnections?.();
      hooks.updateTransform?.();
    });

  function closePropertyPanel() {
    setHidden(panel, true);
    setAttr(panel, "aria-hidden", "true");
    workspace.classList.remove("panel-open");
    for (const tab of tabs) {
      tab.classList.remove("active");
      setAttr(tab, "aria-selected", "false");
    }
    refreshCanvasNextFrame();
    // Closed by its ×, which goes with it: the focus comes home.
    hooks.restFocus?.(panel);
  }

  function setOutlineOpen(open) {
    const outline = el("outlinePanel");
    if (open) {
      if (shown(el("searchPanel"))) hooks.setSearchOpen?.(false);
      if (shown(panel)) closePropertyPanel();
    }
    setHidden(outline, !open);
    workspace.classList.toggle("outline-open", Boolean(open));
    setClass(outlineBtn, "active", Boolean(open));
    setAttr(outlineBtn, "aria-expanded", open ? "true" : "false");
    outlineBtn.textContent = open ? "思维导图" : "大纲";
    if (!open) hooks.canvasShown?.();
    refreshCanvasNextFrame();
    // Closed by any road: a focus left in the outline or on its toggle comes home to the
    // canvas shown again (a property tab that closed it keeps the focus).
    if (!open) hooks.restFocus?.(outline, outlineBtn);
  }

  function clickTab(tab) {
    if (workspace.classList.contains("outline-open")) setOutlineOpen(false);
    if (shown(el("searchPanel"))) hooks.setSearchOpen?.(false);
    if (shown(panel) && tab.classList.contains("active")) {
      closePropertyPanel();
      return;
    }
    setHidden(panel, false);
    setAttr(panel, "aria-hidden", "false");
    workspace.classList.add("panel-open");
    for (const other of tabs) {
      const active = other === tab;
      setClass(other, "active", active);
      setAttr(other, "aria-selected", active ? "true" : "false");
    }
    for (const page of pages) {
      const active = page.dataset.panelPage === tab.dataset.panelTab;
      setHidden(page, !active);
      setClass(page, "active", active);
    }
    refreshCanvasNextFrame();
  }

  for (const tab of tabs) tab.addEventListener("click", () => clickTab(tab));
  el("closePanelBtn").addEventListener("click", closePropertyPanel);
  outlineBtn.addEventListener("click", () => setOutlineOpen(!workspace.classList.contains("outline-open")));
  el("closeOutlineBtn")?.addEventListener("click", () => setOutlineOpen(false));
  el("searchBtn").addEventListener("click", () => hooks.openProjectSearch?.());
  el("closeSearchBtn")?.addEventListener("click", () => hooks.setSearchOpen?.(false));
  el("helpBtn").addEventListener("click", () => hooks.openHelpDialog?.());
  el("aboutBtn").addEventListener("click", () => {
    if (!about.open) about.showModal();
  });
  el("closeAboutBtn").addEventListener("click", () => about.close());
  el("companyWebsiteBtn").addEventListener("click", () => hooks.openExternalUrl?.(MAKER_WEBSITE_URL));

  return { closePropertyPanel, setOutlineOpen, clickTab };
}
