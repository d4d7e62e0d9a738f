// Text widths from off-screen 2D canvases, with the same font string the topic is drawn
// with. One context per font, so the font is parsed once rather than on every switch
// between levels; widths are kept until the page's fonts change, so a pass measures each
// distinct text once. The numbers are the ones measuring afresh would give.

export function createTextMeasurer() {
  let fonts = new Map(); // font -> {context, widths}
  function measure(font, text) {
    let entry = fonts.get(font);
    if (!entry) {
      const context = document.createElement("canvas").getContext("2d");
      context.font = font;
      entry = { context, widths: new Map() };
      fonts.set(font, entry);
    }
    let width = entry.widths.get(text);
    if (width === undefined) {
      width = entry.context.measureText(text).width;
      entry.widths.set(text, width);
    }
    return width;
  }
  return {
    measure,
    clear() {
      fonts = new Map();
    },
  };
}
