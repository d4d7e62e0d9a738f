// The markers page: one button per marker of the table, built once; a click sets or removes
// that marker on every selected topic.
import { MARKER_GROUPS } from "../model/markers.js";
import { clearMarkers, toggleMarker } from "../editor/panel-commands.js";
import { setAttr, setClass } from "./dom.js";

export function setupMarkersPage({ doc = document } = {}) {
  const groups = doc.getElementById("markerGroups");
  let buttons = [];

  function buildMarkerPanel() {
    groups.textContent = "";
    buttons = [];
    for (const group of MARKER_GROUPS) {
      const section = doc.createElement("section");
      section.className = "marker-group";
      const heading = doc.createElement("h3");
      heading.textContent = group.label;
      const grid = doc.createElement("div");
      grid.className = "marker-grid";
      for (const item of group.items) {
        const button = doc.createElement("button");
        button.type = "button";
        button.className = "marker-button";
        button.dataset.markerGroup = group.id;
        button.dataset.markerId = item.id;
        button.textContent = item.symbol;
        button.style.setProperty("--marker-color", item.color);
        button.setAttribute("aria-label", item.label);
        button.setAttribute("aria-pressed", "false");
        button.addEventListener("click", () => toggleMarker(group.id, item.id));
        grid.append(button);
        buttons.push(button);
      }
      section.append(heading, grid);
      groups.append(section);
    }
  }

  /** `view.activeMarkers`: the "group|id" pairs every selected topic carries. */
  function updateMarkerSelection(view) {
    for (const button of buttons) {
      const active = view.activeMarkers.has(`${button.dataset.markerGroup}|${button.dataset.markerId}`);
      setClass(button, "active", active);
      setAttr(button, "aria-pressed", active ? "true" : "false");
    }
  }

  doc.getElementById("clearMarkersBtn").addEventListener("click", () => clearMarkers());
  return { buildMarkerPanel, refresh: updateMarkerSelection };
}
