// The structure page: the active map's palette, layout and connector lines. Its controls
// never depend on the selection.
import { state } from "../editor/state.js";
import {
  changeLayout,
  changeLineStyle,
  changeLineWidth,
  changePalette,
  finishLineColorEdit,
  inputLineColor,
} from "../editor/panel-commands.js";
import { bindColorInput } from "./color-input.js";
import { checkRadio, setValue } from "./dom.js";

/** `centerView(scale)` centres the whole diagram; `frame(callback)` the next animation frame. */
export function setupStructurePage({ doc = document, centerView, frame }) {
  const el = (id) => doc.getElementById(id);
  const theme = el("themeSelect");
  const lineStyle = el("lineStyleSelect");
  const lineWidth = el("lineWidthSelect");
  const lineColor = el("lineColorInput");
  const layouts = [...doc.querySelectorAll("#layoutPicker [data-layout]")];

  function refresh(view) {
    const s = view.structure;
    setValue(theme, s.palette);
    checkRadio(layouts, "data-layout", s.layout);
    setValue(lineStyle, s.lineStyle);
    setValue(lineWidth, s.lineWidth);
    if (doc.activeElement !== lineColor) setValue(lineColor, s.lineColor);
  }

  theme.addEventListener("change", () => changePalette(theme.value));
  for (const button of layouts) {
    button.addEventListener("click", () => {
      changeLayout(button.dataset.layout);
      frame(() => centerView(state.transform.scale));
    });
  }
  lineStyle.addEventListener("change", () => changeLineStyle(lineStyle.value));
  lineWidth.addEventListener("change", () => changeLineWidth(lineWidth.value));
  bindColorInput(lineColor, { field: "lineColorEditStart", input: inputLineColor, finish: finishLineColorEdit });
  return { refresh };
}
