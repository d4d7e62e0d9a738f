// A real XDND drag onto the program's window, from the small GTK drag source of the tests.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { repoRoot } from "./driver.js";

export const dragSource = process.env.KMIND_DRAG_SOURCE || join(repoRoot, "build/kmind_drag_source");
export const dragAvailable = () => existsSync(dragSource);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A path given as bytes (a Buffer) reaches the program as those bytes: an argument of the
// process is built by the shell from escapes, since a JavaScript string would be UTF-8.
function sourceCommand(x, y, paths) {
  if (!paths.some((path) => Buffer.isBuffer(path))) return [dragSource, [String(x), String(y), ...paths]];
  const escaped = (path) => `"$(printf '${[...Buffer.from(path)].map((byte) => `\\x${byte.toString(16).padStart(2, "0")}`).join("")}')"`;
  return ["bash", ["-c", `exec "$0" ${String(x)} ${String(y)} ${paths.map(escaped).join(" ")}`, dragSource]];
}

/** Starts the drag source window at x, y offering the paths; answers once it is mapped. */
export async function startDragSource(display, x, y, paths) {
  const [command, args] = sourceCommand(x, y, paths);
  const child = spawn(command, args, {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines = [];
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (text) => lines.push(...text.split("\n").filter(Boolean)));
  for (let i = 0; i < 100 && !lines.includes("ready"); i += 1) await sleep(50);
  if (!lines.includes("ready")) {
    child.kill();
    throw new Error("the drag source window was not mapped");
  }
  await sleep(200);
  return { lines, centre: [x + 80, y + 60], stop: () => child.kill() };
}

/** Presses at the source, moves in steps to each point of the way, and releases at the last. */
export async function drag(display, from, way) {
  const move = (x, y) => display.x11("xdotool", "mousemove", String(Math.round(x)), String(Math.round(y)));
  await move(...from);
  await sleep(100);
  await display.x11("xdotool", "mousedown", "1");
  let at = from;
  for (const to of way) {
    for (let i = 1; i <= 6; i += 1) {
      await sleep(40);
      await move(at[0] + ((to[0] - at[0]) * i) / 6, at[1] + ((to[1] - at[1]) * i) / 6);
    }
    at = to;
    await sleep(250);
  }
  await display.x11("xdotool", "mouseup", "1");
}
