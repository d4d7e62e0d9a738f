// Sets up the property panel with its three pages, the top bar's note, link and picture
// tools, the panel toggles and the about dialog. `canvas` is the drawing pass and view;
// `hooks` carries operations of other parts (attachNodeImage, search, help, render).
import { setupPropertyPanel } from "./property-panel.js";
import { setupColorSection } from "./color-section.js";
import { setupStructurePage } from "./structure-page.js";
import { setupMarkersPage } from "./markers-page.js";
import { setupToolbarPopovers } from "./toolbar-popovers.js";
import { setupPictureTool } from "./picture-tool.js";
import { setupPanelToggles } from "./panel-toggles.js";
import { state } from "../editor/state.js";
import { createMetrics } from "../layout/metrics.js";
import { nextFrame } from "../engine.js";

export function setupPanels({ canvas, desktop, hooks, doc = document }) {
  const colors = setupColorSection({ doc });
  const structure = setupStructurePage({ doc, centerView: (scale) => canvas.centerViewAtScale(scale), frame: nextFrame });
  const markers = setupMarkersPage({ doc });
  // The alignment a topic without its own shows depends on its line count: the last pass
  // measured the drawn topics; another map is measured with the same measurer.
  const textAlignOf = (node) => {
    let metrics = canvas.currentMetrics?.();
    if (!metrics || metrics.map !== state.data) metrics = createMetrics(state.data, { measure: canvas.measurer.measure });
    return metrics.resolvedNodeTextAlign(node);
  };
  const panel = setupPropertyPanel({ doc, parts: { colors, structure, markers }, textAlignOf });
  const restFocus = (...from) => hooks.restFocus?.(...from);
  const popovers = setupToolbarPopovers({ doc, desktop, frame: nextFrame, restFocus });
  const pictures = setupPictureTool({
    doc,
    attachNodeImage: (file, id) => hooks.attachNodeImage(file, id),
    closeToolbarPopovers: popovers.closeToolbarPopovers,
  });
  const toggles = setupPanelToggles({
    doc,
    hooks: {
      openProjectSearch: () => hooks.openProjectSearch?.(),
      setSearchOpen: (open) => hooks.setSearchOpen?.(open),
      openHelpDialog: () => hooks.openHelpDialog?.(),
      openExternalUrl: popovers.openExternalUrl,
      renderConnections: () => canvas.renderConnections(),
      updateTransform: () => canvas.updateTransform(),
      // A pass drawn while the outline hid the canvas measured nothing (the estimates stand)
      // and boxed no group: the canvas shown again is drawn as a fresh drawing would be.
      canvasShown: () => {
        if (canvas.drawnHidden?.()) hooks.render?.();
      },
      frame: nextFrame,
      restFocus,
    },
  });
  return {
    updatePanel: panel.updatePanel,
    buildMarkerPanel: markers.buildMarkerPanel,
    buildCustomColorPanel: colors.buildCustomColorPanel,
    setCustomColorPopoverOpen: colors.setCustomColorPopoverOpen,
    closeToolbarPopovers: popovers.closeToolbarPopovers,
    toggleToolbarPopover: popovers.toggleToolbarPopover,
    openNotePopover: popovers.openNotePopover,
    openExternalUrl: popovers.openExternalUrl,
    openImagePreview: pictures.openImagePreview,
    closePropertyPanel: toggles.closePropertyPanel,
    setOutlineOpen: toggles.setOutlineOpen,
  };
}
