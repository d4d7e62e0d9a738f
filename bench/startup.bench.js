// Start-up without a document, timed on screen: from the spawn of the process to the first
// sampled frame of the X screen that shows the page's top bar (the export button's coral),
// for the shipped-style program (build/kmind, which reveals the starter document drawn) and
// for its floor, a bare GTK window with a WebKitGTK view showing a static page of the same
// title bar and top bar (build/kmind_bare_window). Runs are interleaved, one warm-up each
// first. Prints figures; it is not a timed test.
//   RUNS=7 node bench/startup.bench.js
import { execFile } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { desktopEnv, repoRoot, startDisplay } from "../tests/app/driver.js";

const run = promisify(execFile);
const build = join(repoRoot, "build");
const app = process.env.KMIND_BENCH_BINARY || join(build, "kmind");
const floor = join(build, "kmind_bare_window");
const sampler = join(build, "kmind_screen_sampler");
if (![app, floor, sampler, "/usr/bin/Xvfb"].every(existsSync)) {
  console.log("needs build/kmind, build/kmind_bare_window, build/kmind_screen_sampler (-DKMIND_TEST_APP=ON) and Xvfb");
  process.exit(0);
}
const runs = Number(process.env.RUNS || 7);

// The floor's page: the app's own title bar and top bar markup with its style sheet and logo.
function floorPage() {
  const dir = mkdtempSync(join(tmpdir(), "kmind-floor-"));
  const markup = readFileSync(join(repoRoot, "ui/index.html"), "utf8");
  const from = markup.indexOf('<div class="window-titlebar"');
  const to = markup.indexOf("</header>") + "</header>".length;
  if (from < 0 || to < from) throw new Error("the top bar markup was not found in ui/index.html");
  // A static page: no module preloads or scripts, which would only be refused there.
  const head = markup
    .slice(0, markup.indexOf("<body>"))
    .replace(' class="app-booting"', "")
    .replace(/^\s*<link rel="modulepreload"[^>]*>\n/gm, "")
    .replace(/^\s*<script[^>]*><\/script>\n/gm, "");
  writeFileSync(join(dir, "index.html"), `${head}<body>\n${markup.slice(from, to)}\n</div>\n</body>\n</html>\n`);
  cpSync(join(repoRoot, "ui/styles.css"), join(dir, "styles.css"));
  cpSync(join(repoRoot, "ui/side-views.css"), join(dir, "side-views.css"));
  mkdirSync(join(dir, "assets"));
  cpSync(join(repoRoot, "ui/assets/korvel-software-logo.png"), join(dir, "assets/korvel-software-logo.png"));
  return dir;
}

// The sampler's line; the program's own output may come before it.
const samplerLine = (stdout) => JSON.parse(stdout.split("\n").findLast((line) => line.startsWith('{"spawned"')));

async function sample(display, program, args) {
  const env = { ...process.env, ...desktopEnv, DISPLAY: display.display };
  try {
    const { stdout } = await run(sampler, ["20000", program, ...args], { env, timeout: 40000 });
    return samplerLine(stdout);
  } catch (error) {
    if (error.stdout) return samplerLine(error.stdout);
    throw error;
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const figure = (values) =>
  `${median(values).toFixed(0)} ms [${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}]`;

const page = floorPage();
const display = await startDisplay();
try {
  const load = [];
  const times = { app: [], floor: [] };
  const ratios = [];
  const programs = { app: [app, []], floor: [floor, [page]] };
  for (const name of ["floor", "app"]) await sample(display, ...programs[name]);
  for (let i = 0; i < runs; i += 1) {
    load.push(loadavg()[0]);
    const order = i % 2 ? ["app", "floor"] : ["floor", "app"];
    const pair = {};
    for (const name of order) {
      const result = await sample(display, ...programs[name]);
      if (result.painted == null) throw new Error(`${name}: the top bar did not show within 20 s`);
      pair[name] = result.painted;
      times[name].push(result.painted);
    }
    ratios.push(pair.app / pair.floor);
    console.log(`run ${i + 1}: app ${pair.app.toFixed(0)} ms, floor ${pair.floor.toFixed(0)} ms, ratio ${(pair.app / pair.floor).toFixed(2)}`);
  }
  console.log(`spawn to first painted frame, ${runs} interleaved runs (median [range]):`);
  console.log(`  kmind, starter document   ${figure(times.app)}`);
  console.log(`  floor, bare static page   ${figure(times.floor)}`);
  console.log(`  ratio per run             ${median(ratios).toFixed(2)} [${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}]`);
  console.log(`  load average (1 min)      ${median(load).toFixed(1)} [${Math.min(...load).toFixed(1)}–${Math.max(...load).toFixed(1)}]`);
} finally {
  await display.stop();
  rmSync(page, { recursive: true, force: true });
}
