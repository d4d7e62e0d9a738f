// Text widths from an off-screen 2D canvas, the same font string the topic is drawn with.
// Widths are kept per font until the page's fonts change, so a pass measures each distinct
// text once; the numbers are the ones measuring afresh would give.

export function createTextMeasurer() {
  const context = document.createElement("canvas").getContext("2d");
  let fonts = new Map();
  let currentFont = "";
  function measure(font, text) {
    let table = fonts.get(font);
    if (!table) fonts.set(font, (table = new Map()));
    let width = table.get(text);
    if (width === undefined) {
      if (currentFont !== font) context.font = currentFont = font;
      width = context.measureText(text).width;
      table.set(text, width);
    }
    return width;
  }
  return {
    measure,
    clear() {
      fonts = new Map();
      currentFont = "";
    },
  };
}
