// A marquee selection and a pan (Alt with the primary button) on the editor's own page: each
// pointer move's own work (the page's handler, timed in the page) and the move timed to two
// frames after it, beside two unchanged frames (interleaved), at 1,000 and 10,000 topics,
// Chromium and WebKitGTK.
//   node bench/marquee.bench.js [sizes, e.g. [1000]] [--moves=N]
// The first move (a marquee reads the topics' boxes once) is printed apart.
import { inBothEngines } from "./engines.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const moves = Number((process.argv.find((a) => a.startsWith("--moves=")) || "--moves=30").slice(8));

async function page({ sizes, moves }) {
  const { applyImportedProject, state } = await import(new URL("editor/state.js", location.href).href);
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  document.activeElement?.blur?.();
  const results = [];
  for (const count of sizes) for (const gesture of ["marquee", "pan"]) {
    applyImportedProject(fanOutMap(count, { numbered: true }));
    await frames();
    await settle(1000);
    const canvas = document.getElementById("canvas");
    const view = document.getElementById("canvasScroller").getBoundingClientRect();
    const altKey = gesture === "pan";
    const send = (type, x, y, buttons) =>
      canvas.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, button: 0, buttons, clientX: x, clientY: y, isPrimary: true, pointerType: "mouse", altKey }));
    const [x0, y0] = [view.left + 6, view.top + 6];
    const at = (i) => [x0 + (i * view.width) / (moves + 10), y0 + (i * view.height) / (moves + 10)];
    send("pointerdown", x0, y0, 1);
    await frames();
    const own = [];
    const whole = [];
    const idle = [];
    for (let i = 1; i <= moves; i += 1) {
      let t = performance.now();
      await frames();
      idle.push(performance.now() - t);
      t = performance.now();
      send("pointermove", ...at(i), 1);
      own.push(performance.now() - t);
      await frames();
      whole.push(performance.now() - t);
    }
    send("pointerup", ...at(moves), 0);
    await frames();
    results.push({
      count, gesture, selected: state.selectedIds.size, first: own[0], firstWhole: whole[0],
      own: median(own.slice(1)), ownMax: Math.max(...own.slice(1)), whole: median(whole.slice(1)), idle: median(idle),
    });
  }
  return results;
}

const ms = (v) => `${v.toFixed(1)} ms`;
await inBothEngines(page, async (engine, run) => {
  for (const r of await run({ sizes, moves })) {
    console.log(
      `${engine}, ${r.count} topics, ${r.gesture === "pan" ? "a pan move" : `a marquee move (${r.selected} selected at the end)`}: its own work ${ms(r.own)} (at most ${ms(r.ownMax)}),` +
        ` to two frames ${ms(r.whole)} = two frames unchanged (${ms(r.idle)}, interleaved) + ${ms(r.whole - r.idle)}; the first move ${ms(r.first)} (to two frames ${ms(r.firstWhole)})`,
    );
  }
});
process.exit(0);
