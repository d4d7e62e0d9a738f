// A real input method for the real-program tests: IBus with its pinyin engine (libpinyin)
// and its candidate window, on a D-Bus session, an address and settings of their own beside
// one Xvfb display, so nothing of the machine's own input method is used or changed. A
// program started with `env` composes through it.
import { spawn, execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const PANEL = "/usr/libexec/ibus-ui-gtk3";
const PINYIN = "/usr/libexec/ibus-engine-libpinyin";

// GTK 3's IBus module, wherever the architecture puts it.
function gtkModuleInstalled() {
  for (const arch of existsSync("/usr/lib") ? readdirSync("/usr/lib") : []) {
    if (existsSync(join("/usr/lib", arch, "gtk-3.0/3.0.0/immodules/im-ibus.so"))) return true;
  }
  return false;
}

/** False when IBus can run here, else why not (a test's skip message). */
export function inputMethodMissing() {
  const needed = [
    ["/usr/bin/ibus-daemon", "ibus"],
    [PANEL, "ibus"],
    [PINYIN, "ibus-libpinyin"],
    ["/usr/bin/dbus-daemon", "dbus-daemon"],
  ].filter(([path]) => !existsSync(path));
  if (!gtkModuleInstalled()) needed.push(["im-ibus.so", "ibus-gtk3"]);
  if (!needed.length) return false;
  return `needs IBus with its pinyin engine (Debian packages ${[...new Set(needed.map(([, pkg]) => pkg))].join(", ")})`;
}

// Starts a program and answers it with the first line it prints on stdout.
function spawnReporting(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });
  const line = new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
    child.on("exit", () => reject(new Error(`${command} ended before it started`)));
  });
  return { child, line };
}

// Processes started with this harness's home: the daemon's engines and configuration and
// what the D-Bus session started for them, which the daemon does not always end.
function startedHere(home) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) found.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

function ended(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return Promise.race([new Promise((resolve) => child.once("exit", () => resolve(true))), sleep(ms).then(() => false)]);
}

/**
 * Starts IBus on `display` (from startDisplay) with the pinyin engine as its only engine,
 * and waits until the engine is chosen and the candidate window's program is up. Answers
 * `env` for the program (GTK_IM_MODULE and IBus's address), `candidates()` and `stop()`.
 */
export async function startInputMethod(display) {
  const dir = mkdtempSync(join(tmpdir(), "kmind-ibus-"));
  const config = join(dir, "config");
  // The panel's settings, read through GLib's key file backend: pinyin alone, and the
  // version it wrote last, so it does not put its defaults back.
  const { stdout: versionText } = await run("ibus", ["version"]);
  const version = (versionText.match(/\d+(\.\d+)+/) || ["0"])[0];
  mkdirSync(join(config, "glib-2.0/settings"), { recursive: true });
  writeFileSync(
    join(config, "glib-2.0/settings/keyfile"),
    `[desktop/ibus/general]\nversion='${version}'\npreload-engines=['libpinyin']\nengines-order=['libpinyin']\n`,
  );
  const base = {
    PATH: process.env.PATH,
    DISPLAY: display.display,
    HOME: dir,
    XDG_CONFIG_HOME: config,
    XDG_CACHE_HOME: join(dir, "cache"),
    XDG_DATA_HOME: join(dir, "data"),
    GSETTINGS_BACKEND: "keyfile",
    NO_AT_BRIDGE: "1",
  };
  const bus = spawnReporting("dbus-daemon", ["--session", "--nofork", "--print-address=1"], base);
  const processes = [bus.child];
  const address = `unix:path=${join(dir, "ibus")}`;
  let env = null;
  let panel = null;
  const stop = async () => {
    if (env) await run("ibus", ["exit"], { env, timeout: 5000 }).catch(() => {});
    for (const child of [...processes].reverse()) {
      if (!(await ended(child, 2000))) child.kill("SIGKILL");
    }
    for (let round = 0; round < 20; round += 1) {
      const left = startedHere(dir);
      if (!left.length) break;
      for (const pid of left) {
        try {
          process.kill(pid, round < 10 ? "SIGTERM" : "SIGKILL");
        } catch {
          // ended meanwhile
        }
      }
      await sleep(100);
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    env = { ...base, DBUS_SESSION_BUS_ADDRESS: await bus.line, IBUS_ADDRESS: address };
    // The daemon starts the engines; the candidate window's program is started here, so
    // that it is this harness's to end.
    processes.push(spawn("ibus-daemon", ["--address", address, "--panel", "disable", "--emoji-extension", "disable"], { env, stdio: "ignore" }));
    panel = spawn(PANEL, [], { env, stdio: "ignore" });
    processes.push(panel);
    const end = Date.now() + 20000;
    // The candidate window's program chooses the first engine of its settings itself; an
    // engine chosen from here meanwhile made it cancel its own choice and crash at the
    // first candidates it showed.
    for (;;) {
      const engine = await run("ibus", ["engine"], { env }).then(({ stdout }) => stdout.trim(), () => "");
      const panelUp = await display.x11("xdotool", "search", "--pid", String(panel.pid)).then((ids) => ids.trim() !== "", () => false);
      if (engine === "libpinyin" && panelUp) break;
      if (Date.now() > end) throw new Error(`IBus did not start (engine: ${engine || "none"}, candidate window program: ${panelUp})`);
      await sleep(100);
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    env: { GTK_IM_MODULE: "ibus", IBUS_ADDRESS: address },
    /** The candidate window on screen, {x, y, width, height}, or null while none shows. */
    async candidates() {
      const ids = await display.x11("xdotool", "search", "--onlyvisible", "--pid", String(panel.pid)).catch(() => "");
      for (const id of ids.trim().split("\n").filter(Boolean)) {
        const info = await display.x11("xwininfo", "-id", id).catch(() => "");
        const num = (label) => Number((info.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
        const box = { x: num("Absolute upper-left X"), y: num("Absolute upper-left Y"), width: num("Width"), height: num("Height") };
        if (box.width > 1 && box.height > 1) return box;
      }
      return null;
    },
    stop,
  };
}
