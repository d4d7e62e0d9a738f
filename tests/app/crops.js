// Crops of decoded pictures (tests/app/png.js), to hold a screenshot and an exported
// picture of the same topic side by side: where its lines of text stand, and whether it
// shows colour glyphs. A crop is {x, y, width, height} in CSS pixels with the picture's
// `scale` (picture pixels per CSS pixel) and `origin` (picture pixels of CSS point 0, 0).

function pixelsOf(image, { x, y, width, height, scale = 1, origin = [0, 0] }) {
  const left = Math.round(origin[0] + x * scale);
  const top = Math.round(origin[1] + y * scale);
  const columns = Math.max(1, Math.round(width * scale));
  const rows = Math.max(1, Math.round(height * scale));
  const at = (column, row) => {
    const i = ((top + row) * image.width + left + column) * image.channels;
    return [image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]];
  };
  return { columns, rows, at, scale };
}

const distance = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);

// The colour most of the crop shows.
function background(crop) {
  const counts = new Map();
  for (let row = 0; row < crop.rows; row += 1) {
    for (let column = 0; column < crop.columns; column += 1) {
      const key = crop.at(column, row).join(",");
      counts.set(key, (counts.get(key) || 0) + 1);
    }
  }
  return [...counts].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
}

/**
 * The runs of rows that hold ink, top to bottom, as {top, bottom, middle} in CSS pixels
 * from the crop's top; `middle` is the run's centre of ink, which hinting and smoothing
 * at different scales move least. A pixel is ink when it stands nearer to the text colour
 * `ink` ([r, g, b]) than to the crop's background, or is coloured (a colour glyph).
 */
export function inkLines(image, box, ink) {
  const crop = pixelsOf(image, box);
  const paper = background(crop);
  const full = distance(ink, paper);
  const bands = [];
  let band = null;
  for (let row = 0; row <= crop.rows; row += 1) {
    let inked = false;
    let mass = 0;
    for (let column = 0; row < crop.rows && column < crop.columns; column += 1) {
      const pixel = crop.at(column, row);
      const away = distance(pixel, paper);
      const strong = colourful(pixel) && away > 120;
      if (away > full / 2 || strong) inked = true;
      if (away > full / 8 || strong) mass += strong ? 1 : Math.min(1, away / full);
    }
    if (inked) {
      band ??= { start: row, mass: 0, moment: 0 };
      band.mass += mass;
      band.moment += mass * (row + 0.5);
    } else if (band) {
      bands.push({ top: band.start / crop.scale, bottom: row / crop.scale, middle: band.moment / band.mass / crop.scale });
      band = null;
    }
  }
  return bands;
}

const colourful = ([r, g, b]) => Math.max(r, g, b) - Math.min(r, g, b) > 90;

/** How many CSS pixels of the crop are strongly coloured (an emoji glyph, not a box's outline). */
export function colourfulArea(image, box) {
  const crop = pixelsOf(image, box);
  let count = 0;
  for (let row = 0; row < crop.rows; row += 1) {
    for (let column = 0; column < crop.columns; column += 1) if (colourful(crop.at(column, row))) count += 1;
  }
  return count / (crop.scale * crop.scale);
}

/**
 * A message when two lists of lines differ: in number, or by more than `tolerance` CSS
 * pixels in any line's centre of ink; else "".
 */
export function linesDiffer(screen, exported, tolerance = 1) {
  const show = (bands) => bands.map((b) => `${b.top.toFixed(1)}–${b.bottom.toFixed(1)} (${b.middle.toFixed(2)})`).join(", ");
  const far = screen.length !== exported.length || screen.some((b, i) => Math.abs(b.middle - exported[i].middle) > tolerance);
  return far ? `screen ${show(screen)}; export ${show(exported)}` : "";
}
