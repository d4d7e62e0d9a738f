// The style page's colour section: the palette swatches, the "自定义" popover with its grid,
// hexadecimal field, colour input and the current palette's swatches.
import { state, showToast } from "../editor/state.js";
import { CUSTOM_COLORS, SWATCH_ORDER, currentFill } from "../model/topic-style.js";
import { normalizeHexColor, paletteOf } from "../model/palettes.js";
import { nodeOf } from "../model/tree.js";
import {
  HEX_INVALID_MESSAGE,
  applyCustomNodeColor,
  applyPaletteSwatch,
  finishNodeFillColorEdit,
  inputCustomFill,
} from "../editor/panel-commands.js";
import { bindColorInput } from "./color-input.js";
import { setAttr, setClass, setDisabled, setHidden, setValue } from "./dom.js";

export function setupColorSection({ doc = document } = {}) {
  const el = (id) => doc.getElementById(id);
  const trigger = el("customColorTrigger");
  const popover = el("customColorPopover");
  const grid = el("customColorGrid");
  const hexInput = el("customColorHexInput");
  const colorInput = el("customColorInput");
  const current = el("currentStyleColors");
  const swatches = [...doc.querySelectorAll("#colorPicker [data-color]")];
  let shownPalette = null;

  const option = (className, color, label, role) => {
    const button = doc.createElement("button");
    button.type = "button";
    button.className = className;
    if (role) button.setAttribute("role", role);
    button.dataset.customFill = color;
    button.style.setProperty("--custom-color", color);
    button.setAttribute("aria-label", label);
    button.setAttribute("aria-checked", "false");
    return button;
  };
  const pickable = () => [...grid.children, ...current.children];

  function buildCustomColorPanel() {
    grid.textContent = "";
    for (const color of CUSTOM_COLORS) grid.append(option("custom-color-option", color, `颜色 ${color}`, "gridcell"));
    renderCurrentStyleColors();
  }

  // The swatches follow the active palette; they are rebuilt only when it changed.
  function renderCurrentStyleColors() {
    const palette = paletteOf(state.data);
    for (const swatch of swatches) swatch.style.setProperty("--swatch-color", palette[swatch.dataset.color]);
    if (palette === shownPalette) return;
    shownPalette = palette;
    const disabled = current.firstElementChild?.disabled ?? false;
    current.textContent = "";
    for (const key of SWATCH_ORDER) {
      const button = option("current-style-swatch", palette[key], `当前风格颜色 ${palette[key]}`);
      button.disabled = disabled;
      current.append(button);
    }
  }

  function setCustomColorPopoverOpen(open) {
    const show = Boolean(open) && !trigger.disabled;
    setHidden(popover, !show);
    setAttr(trigger, "aria-expanded", show ? "true" : "false");
  }

  function updateCustomColorSelection(color) {
    const hex = normalizeHexColor(color);
    for (const button of pickable()) setAttr(button, "aria-checked", normalizeHexColor(button.dataset.customFill) === hex ? "true" : "false");
  }

  function showFill(color) {
    setValue(colorInput, color);
    if (doc.activeElement !== hexInput) setValue(hexInput, color.slice(1));
    updateCustomColorSelection(color);
  }

  function disableAll() {
    for (const control of [...swatches, trigger, hexInput, colorInput, ...pickable()]) setDisabled(control, true);
    setCustomColorPopoverOpen(false);
  }

  function refresh(view) {
    for (const swatch of swatches) setAttr(swatch, "aria-checked", swatch.dataset.color === view.colorKey ? "true" : "false");
    if (doc.activeElement !== colorInput) showFill(view.currentFill);
    setClass(trigger, "active", view.customActive);
    for (const control of [...swatches, trigger, hexInput, colorInput, ...pickable()]) setDisabled(control, !view.fillEditable);
    if (!view.fillEditable) setCustomColorPopoverOpen(false);
  }

  function applyHexColor() {
    const hex = normalizeHexColor(hexInput.value);
    if (applyCustomNodeColor(hex)) {
      showFill(hex);
      setValue(hexInput, hex.slice(1));
      return;
    }
    const node = nodeOf(state.data, state.selectedId);
    setValue(hexInput, (node ? currentFill(state.data, node) : "#ff4d4f").slice(1));
    showToast(HEX_INVALID_MESSAGE);
  }

  for (const swatch of swatches) swatch.addEventListener("click", () => applyPaletteSwatch(swatch.dataset.color));
  trigger.addEventListener("click", () => setCustomColorPopoverOpen(popover.hidden));
  const pick = (event) => {
    const button = event.target.closest("[data-custom-fill]");
    if (!button || button.disabled) return;
    const color = button.dataset.customFill;
    if (applyCustomNodeColor(color)) showFill(color);
  };
  grid.addEventListener("click", pick);
  current.addEventListener("click", pick);
  hexInput.addEventListener("change", applyHexColor);
  hexInput.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.isComposing) return;
    event.preventDefault();
    applyHexColor();
    hexInput.select();
  });
  bindColorInput(colorInput, { field: "nodeFillColorEditStart", input: inputCustomFill, finish: finishNodeFillColorEdit });

  return { buildCustomColorPanel, renderCurrentStyleColors, setCustomColorPopoverOpen, updateCustomColorSelection, refresh, disableAll };
}
