// The property panel's style page and the panel refresh `updatePanel`, which sets every
// control of the panel and the top bar's topic tools from the selection and the active map.
import { state } from "../editor/state.js";
import { panelView } from "../editor/panel-view.js";
import {
  beginFieldEdit,
  finishFieldEdit,
  finishColorEdit,
  inputPrimaryLabel,
  inputPrimaryNote,
  inputTextColor,
  setFontSize,
  setPrimaryCollapsed,
  setShape,
  setTextAlign,
  toggleTextFlag,
} from "../editor/panel-commands.js";
import { bindColorInput } from "./color-input.js";
import { checkRadio, setAttr, setClass, setDisabled, setFieldValue, setText, setValue } from "./dom.js";

const TOPIC_TOOL_IDS = ["addChildBtn", "addSiblingBtn", "collapseBtn", "deleteBtn", "noteToolBtn", "linkToolBtn", "imageToolBtn"];
const POPOVER_CONTROL_IDS = ["nodeLink", "saveLinkBtn", "clearLinkBtn", "clearNoteBtn", "saveNoteBtn"];

/**
 * `parts`: the other pages' refreshes, each called by `updatePanel`: colors
 * (renderCurrentStyleColors, refresh(view), disableAll()), structure.refresh(view),
 * markers.refresh(view). `textAlignOf(node)` resolves a topic's alignment.
 */
export function setupPropertyPanel({ doc = document, parts, textAlignOf }) {
  const el = (id) => doc.getElementById(id);
  const page = doc.querySelector('[data-panel-page="style"]');
  const markersPage = doc.querySelector('[data-panel-page="markers"]');
  const d = {
    panelNodeName: el("panelNodeName"),
    markerNodeName: el("markerNodeName"),
    nodeLabel: el("nodeLabel"),
    nodeNote: el("nodeNote"),
    noteCount: el("noteCount"),
    toolbarNodeNote: el("toolbarNodeNote"),
    toolbarNoteCount: el("toolbarNoteCount"),
    nodeLink: el("nodeLink"),
    clearLinkBtn: el("clearLinkBtn"),
    collapseToggle: el("collapseToggle"),
    collapseLabel: el("collapseLabel"),
    collapseBtn: el("collapseBtn"),
    addSummaryBtn: el("addSummaryBtn"),
    imageToolBtn: el("imageToolBtn"),
    addChildBtn: el("addChildBtn"),
    addSiblingBtn: el("addSiblingBtn"),
    deleteBtn: el("deleteBtn"),
    boldBtn: el("boldBtn"),
    italicBtn: el("italicBtn"),
    underlineBtn: el("underlineBtn"),
    fontSizeSelect: el("fontSizeSelect"),
    textColorInput: el("textColorInput"),
    nodeCount: el("nodeCount"),
    alignButtons: [...doc.querySelectorAll("#textAlignPicker [data-align]")],
    shapeButtons: [...doc.querySelectorAll("#shapePicker [data-shape]")],
  };
  // Every control that needs a primary topic. The marker buttons are built later, so the
  // markers page is asked again at each refresh (a handful of elements).
  const fixedControls = [
    ...TOPIC_TOOL_IDS.map(el),
    ...POPOVER_CONTROL_IDS.map(el),
    ...page.querySelectorAll("button, input, select, textarea"),
  ].filter(Boolean);
  const topicControls = () => [...fixedControls, ...markersPage.querySelectorAll("button")];

  // `mapUnchanged`: the map is the one of the last refresh (a selection change alone).
  function updatePanel({ mapUnchanged = false } = {}) {
    parts.colors.renderCurrentStyleColors();
    const view = panelView(state, textAlignOf, { countTopics: !mapUnchanged });
    for (const control of topicControls()) setDisabled(control, !view.hasPrimary);
    setDisabled(d.addChildBtn, !view.tools.add);
    setDisabled(d.addSiblingBtn, !view.tools.add);
    setDisabled(d.deleteBtn, !view.tools.delete);
    setDisabled(d.addSummaryBtn, !view.tools.summary);
    setDisabled(d.imageToolBtn, !view.tools.image);
    if (view.nodeCount !== null) setText(d.nodeCount, view.nodeCount);
    parts.structure.refresh(view);
    setText(d.panelNodeName, view.panelNodeName);
    setText(d.markerNodeName, view.markerNodeName);
    if (!view.hasPrimary) {
      for (const field of [d.nodeLabel, d.nodeNote, d.toolbarNodeNote, d.nodeLink]) setValue(field, "");
      setText(d.noteCount, "0");
      setText(d.toolbarNoteCount, "0");
      if (d.collapseToggle) d.collapseToggle.checked = false;
      setText(d.collapseLabel, view.collapse.label);
      parts.colors.disableAll();
      return;
    }
    setFieldValue(d.nodeLabel, view.label);
    setFieldValue(d.nodeNote, view.note);
    setFieldValue(d.toolbarNodeNote, view.note);
    setFieldValue(d.nodeLink, view.link);
    setDisabled(d.clearLinkBtn, view.link === "");
    setText(d.noteCount, view.noteCount);
    if (doc.activeElement !== d.toolbarNodeNote) setText(d.toolbarNoteCount, view.noteCount);
    if (d.collapseToggle) {
      d.collapseToggle.checked = view.collapse.checked;
      setDisabled(d.collapseToggle, view.collapse.disabled);
    }
    setText(d.collapseLabel, view.collapse.label);
    const cb = view.collapseButton;
    setText(d.collapseBtn, cb.text);
    setAttr(d.collapseBtn, "aria-label", cb.label);
    setAttr(d.collapseBtn, "data-tooltip", cb.label);
    setAttr(d.collapseBtn, "aria-disabled", cb.ariaDisabled);
    parts.colors.refresh(view);
    setClass(d.boldBtn, "active", view.bold);
    setClass(d.italicBtn, "active", view.italic);
    setClass(d.underlineBtn, "active", view.underline);
    setValue(d.fontSizeSelect, view.fontSize);
    if (d.fontSizeSelect && view.fontSize === "") d.fontSizeSelect.selectedIndex = -1;
    if (doc.activeElement !== d.textColorInput) setValue(d.textColorInput, view.textColor);
    checkRadio(d.alignButtons, "data-align", view.textAlign);
    checkRadio(d.shapeButtons, "data-shape", view.shape);
    parts.markers.refresh(view);
  }

  // Text fields: one undo entry per focus.
  for (const [field, input] of [
    [d.nodeLabel, inputPrimaryLabel],
    [d.nodeNote, inputPrimaryNote],
  ]) {
    field.addEventListener("focus", () => beginFieldEdit());
    field.addEventListener("input", () => {
      input(field.value);
      if (field === d.nodeNote) setText(d.noteCount, String(field.value.length));
    });
    field.addEventListener("blur", () => finishFieldEdit());
  }
  d.boldBtn.addEventListener("click", () => toggleTextFlag("bold"));
  d.italicBtn.addEventListener("click", () => toggleTextFlag("italic"));
  d.underlineBtn.addEventListener("click", () => toggleTextFlag("underline"));
  d.fontSizeSelect.addEventListener("change", () => setFontSize(d.fontSizeSelect.value));
  bindColorInput(d.textColorInput, { field: "colorEditStart", input: inputTextColor, finish: finishColorEdit });
  for (const button of d.alignButtons) button.addEventListener("click", () => setTextAlign(button.dataset.align));
  for (const button of d.shapeButtons) button.addEventListener("click", () => setShape(button.dataset.shape));
  d.collapseToggle.addEventListener("change", () => {
    // A refused change puts the box back.
    if (!setPrimaryCollapsed(d.collapseToggle.checked)) updatePanel();
  });

  return { updatePanel };
}
