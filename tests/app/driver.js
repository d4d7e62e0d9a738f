// Drives the real program (the kmind-test build, which allows automation) through
// WebKitWebDriver under Xvfb with a small window manager, so that behaviour that differs
// between WebKitGTK and Chromium is tested where users meet it.
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "node:net";
import { promisify } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../..");
export const appBinary = process.env.KMIND_TEST_BINARY || join(repoRoot, "build/kmind-test");
const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every start keeps the program's desktop integration up to date under the data home (a
// copy of the program, a desktop entry, MIME data). The programs started here get a home
// of their own, one per test process, so the machine's real one is never touched.
const desktopHome = mkdtempSync(join(tmpdir(), "kmind-home-"));
process.on("exit", () => rmSync(desktopHome, { recursive: true, force: true }));
export const desktopEnv = {
  HOME: desktopHome,
  XDG_DATA_HOME: join(desktopHome, "data"),
  XDG_CONFIG_HOME: join(desktopHome, "config"),
  // GTK's own input method (dead keys and compose sequences), whatever input-method modules
  // the machine has: with IBus's installed, GTK takes it for every language, and without
  // its daemon it composes dead keys without a preedit. Tests of another pass their own
  // (./input-method.js).
  GTK_IM_MODULE: "gtk-im-context-simple",
};

export function appAvailable() {
  return existsSync(appBinary) && existsSync("/usr/bin/WebKitWebDriver") && existsSync("/usr/bin/Xvfb");
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
    server.on("error", reject);
  });
}

/** Runs an X client on the display and answers its output; fails when the client does. */
export async function x11(display, command, ...args) {
  const { stdout } = await run(command, args, { env: { ...process.env, DISPLAY: display } });
  return stdout;
}

/**
 * Starts Xvfb on a free display and, unless windowManager is false, openbox on it; stop()
 * ends both.
 */
export async function startDisplay({ width = 1600, height = 1000, windowManager = true } = {}) {
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const number = await new Promise((resolveNumber, reject) => {
    let text = "";
    xvfb.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolveNumber(text.trim());
    });
    xvfb.on("exit", () => reject(new Error("Xvfb did not start")));
  });
  const display = `:${number}`;
  const wm = windowManager ? spawn("openbox", [], { env: { ...process.env, DISPLAY: display }, stdio: "ignore" }) : null;
  // openbox takes a moment to claim the screen; until then maximize does nothing.
  for (let i = 0; wm && i < 50; i += 1) {
    try {
      const { stdout } = await run("xprop", ["-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"]);
      if (stdout.includes("window id")) break;
    } catch {}
    await sleep(100);
  }
  return {
    display,
    width,
    height,
    windowManager,
    x11: (command, ...args) => x11(display, command, ...args),
    async stop() {
      if (wm) wm.kill();
      xvfb.kill();
      await sleep(50);
    },
  };
}

class WebDriverError extends Error {}
const UNREAD_ANSWER = /^unknown error: Could not parse script result/;
const UNREAD_ELEMENT = /^unknown error: Could not parse element info/;

/** One running program under WebKitWebDriver. */
export class App {
  constructor({ base, session, driver, exitFile, display, dir }) {
    Object.assign(this, { base, session, driver, exitFile, display, dir });
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.session}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (json.value && json.value.error) throw new WebDriverError(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  /** Runs a function body in the page; arguments are JSON values. */
  exec(script, ...args) {
    return this.request("POST", "/execute/sync", { script, args });
  }

  /** Runs an async function body in the page and returns what it resolves to. */
  execAsync(script, ...args) {
    const wrapped = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(async () => { ${script} }).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error: String(error && error.message || error) }));`;
    return this.request("POST", "/execute/async", { script: wrapped, args }).then((result) => {
      if (!result.ok) throw new Error(result.error);
      return result.value;
    });
  }

  /**
   * Like execAsync, for work that may run for minutes (a benchmark under load): the page
   * runs it as a job of its own, and each WebDriver call waits for it at most `slice` ms,
   * well below the HTTP client's 300 s wait for an answer's headers. Waiting costs the
   * page one timer per slice.
   */
  async execAsyncInSlices(script, { slice = 60000 } = {}) {
    const job = `__kmindJob${(this.jobs = (this.jobs || 0) + 1)}`;
    await this.exec(`window.${job} = Promise.resolve().then(async () => { ${script} }).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: String(error && error.message || error) }));`);
    for (;;) {
      const result = await this.execAsync(`let timer;
        const waited = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ${slice}); });
        const result = await Promise.race([window.${job}, waited]);
        clearTimeout(timer);
        if (result) delete window.${job};
        return result;`);
      if (!result) continue;
      if (!result.ok) throw new Error(result.error);
      return result.value;
    }
  }

  async find(selector) {
    // The driver's own reading of a found element fails now and then on a busy machine
    // (seen once, for a toolbar button); finding changes nothing, so it is asked again.
    for (let attempt = 1; ; attempt += 1) {
      try {
        const value = await this.request("POST", "/element", { using: "css selector", value: selector });
        return Object.values(value)[0];
      } catch (error) {
        if (attempt >= 5 || !(error instanceof WebDriverError && UNREAD_ELEMENT.test(error.message))) throw error;
        await sleep(50);
      }
    }
  }

  /** Clicks an element; with mayEnd, a click that ends the program is no error. */
  async click(selector, { mayEnd = false } = {}) {
    const id = await this.find(selector);
    try {
      return await this.request("POST", `/element/${id}/click`, {});
    } catch (error) {
      if (!mayEnd) throw error;
      return null;
    }
  }

  /** Sends keys to the focused element (WebDriver key codes, e.g. "\uE007" for Enter). */
  async keys(text) {
    const actions = [{ type: "key", id: "keyboard", actions: [] }];
    for (const ch of text) actions[0].actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
    return this.request("POST", "/actions", { actions });
  }

  /** Pointer actions in viewport coordinates: [{type:"pointerMove",x,y}, {type:"pointerDown",button:0}, ...]. */
  pointer(steps) {
    return this.request("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: steps }],
    });
  }

  async screenshot() {
    return Buffer.from(await this.request("GET", "/screenshot"), "base64");
  }

  /**
   * Waits until start-up is over, so the view no longer moves under a click: the window at
   * the display's size and the start-up sequence ended (its last step focuses the topic
   * proxy), then two frames for a centring asked by the last resize.
   */
  async waitForStartup({ width, height }, { timeout = 20000 } = {}) {
    await this.waitFor(`return innerWidth === ${width} && innerHeight === ${height} && document.activeElement?.id === "topicInputProxy";`, { timeout });
    await this.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  }

  async waitFor(script, { timeout = 10000, interval = 50 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.exec(script).catch((error) => {
        // WebKitWebDriver now and then fails to read back the answer of a script while the
        // page is busy (seen once, during an export); a poll that reads nothing is asked again.
        if (error instanceof WebDriverError && UNREAD_ANSWER.test(error.message)) return undefined;
        throw error;
      });
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(interval);
    }
  }

  /**
   * The main window as the window manager sees it. The first call finds the visible window;
   * later calls follow the same window, also once it is minimized and unmapped.
   */
  async windowState() {
    if (!this.windowId) {
      const { stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--class", "kmind"], {
        env: { ...process.env, DISPLAY: this.display },
      }).catch(() => ({ stdout: "" }));
      this.windowId = ids.trim().split("\n").filter(Boolean).pop();
      if (!this.windowId) return null;
    }
    const id = this.windowId;
    let info, props;
    try {
      ({ stdout: info } = await run("xwininfo", ["-display", this.display, "-shape", "-id", id]));
      ({ stdout: props } = await run("xprop", ["-display", this.display, "-id", id, "_NET_WM_STATE"]));
    } catch {
      return null;  // the window is gone
    }
    const { stdout: root } = await run("xprop", ["-display", this.display, "-root", "_NET_ACTIVE_WINDOW"]).catch(() => ({ stdout: "" }));
    const { stdout: input } = await run("xdotool", ["getwindowfocus", "-f"], {
      env: { ...process.env, DISPLAY: this.display },
    }).catch(() => ({ stdout: "" }));
    const num = (label) => Number((info.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
    const active = (root.match(/# (0x[0-9a-f]+)/) || [])[1];
    return {
      id,
      x: num("Absolute upper-left X"),
      y: num("Absolute upper-left Y"),
      width: num("Width"),
      height: num("Height"),
      viewable: /Map State: IsViewable/.test(info),
      // Until the reveal the window is shaped to a single pixel.
      shaped: /Window shape extents/.test(info),
      maximized: props.includes("_NET_WM_STATE_MAXIMIZED_VERT") && props.includes("_NET_WM_STATE_MAXIMIZED_HORZ"),
      hidden: props.includes("_NET_WM_STATE_HIDDEN"),
      focused:
        props.includes("_NET_WM_STATE_FOCUSED") ||
        (active !== undefined && Number(active) === Number(id)) ||
        Number(input.trim()) === Number(id),
      title: await x11(this.display, "xdotool", "getwindowname", id).then((text) => text.replace(/\n$/, ""), () => null),
    };
  }

  /** Polls windowState until the predicate holds; answers the last state either way. */
  async waitForWindow(predicate, { timeout = 5000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const state = await this.windowState();
      if ((state && predicate(state)) || Date.now() > end) return state;
      await sleep(50);
    }
  }

  /** Whether the program is still running. */
  running() {
    return this.exitCode() === null;
  }

  /** The program's exit code once it has ended, else null. */
  exitCode() {
    if (!existsSync(this.exitFile)) return null;
    const text = readFileSync(this.exitFile, "utf8").trim();
    return text === "" ? null : Number(text);
  }

  async waitForExit(timeout = 10000) {
    const end = Date.now() + timeout;
    while (Date.now() < end) {
      const code = this.exitCode();
      if (code !== null) return code;
      await sleep(50);
    }
    throw new Error("the program did not end");
  }

  async quit() {
    try {
      await fetch(`${this.base}/session/${this.session}`, { method: "DELETE" });
    } catch {}
    this.driver.kill();
    await sleep(50);
    rmSync(this.dir, { recursive: true, force: true });
  }
}

/**
 * Starts the program under WebKitWebDriver on the given display and waits until the page
 * has asked for the reveal (unless waitForReveal is false).
 */
export async function launchApp({ display, args = [], env = {}, waitForReveal = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "kmind-app-"));
  const exitFile = join(dir, "exit-code");
  const port = await freePort();
  const driverEnv = {
    ...process.env,
    ...desktopEnv,
    DISPLAY: display.display,
    KMIND_APP_BINARY: appBinary,
    KMIND_EXIT_FILE: exitFile,
    ...env,
  };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: driverEnv, stdio: process.env.KMIND_APP_OUTPUT ? "inherit" : "ignore" });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i += 1) {
    try {
      const status = await fetch(`${base}/status`);
      if (status.ok) break;
    } catch {}
    await sleep(50);
  }
  const response = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: join(here, "run-app.sh"), args },
        },
      },
    }),
  });
  const json = await response.json();
  if (!json.value || !json.value.sessionId) {
    driver.kill();
    throw new Error(`no WebDriver session: ${JSON.stringify(json.value)}`);
  }
  const app = new App({ base, session: json.value.sessionId, driver, exitFile, display: display.display, dir });
  if (waitForReveal) {
    await app.waitFor("return !document.documentElement.classList.contains('app-booting')", { timeout: 20000 });
  }
  return app;
}

/** Process ids of the web processes (WebKitWebProcess) started on this display. */
export function webProcessIds(display) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!/^Name:\s*WebKitWebProces/m.test(readFileSync(`/proc/${pid}/status`, "utf8"))) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`DISPLAY=${display}`)) found.push(pid);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

/** The program's own process: the one whose environment names this run's exit file. */
export function programPid(app) {
  const binary = realpathSync(appBinary);
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`KMIND_EXIT_FILE=${app.exitFile}`)) return pid;
    } catch {}
  }
  return null;
}

/** A process's resident and anonymous resident memory, in MiB. */
export function processMemory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const mib = (key) => Number(new RegExp(`^${key}:\\s*(\\d+) kB`, "m").exec(status)?.[1] ?? NaN) / 1024;
  return { resident: mib("VmRSS"), anonymous: mib("RssAnon") };
}

/** CPU seconds (user and system, all threads) the processes have used so far. */
export function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    // Fields after the command name, which may hold spaces: utime and stime are the 12th and 13th.
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ").pop().split(" ");
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks / 100; // USER_HZ, 100 on Linux
}

/** Percent of a core the processes use over `span` ms, after `rest` ms left alone. */
export async function idleLoad(pids, { rest = 5000, span = 10000 } = {}) {
  await sleep(rest);
  const start = cpuSeconds(pids);
  const from = Date.now();
  await sleep(span);
  return ((cpuSeconds(pids) - start) / ((Date.now() - from) / 1000)) * 100;
}

/** Starts the shipped-style program directly, without WebDriver (e.g. a second start). */
export function spawnApp({ display, args = [], env = {}, binary = appBinary }) {
  const child = spawn(binary, args, { env: { ...process.env, ...desktopEnv, DISPLAY: display.display, ...env }, stdio: "ignore" });
  const exited = new Promise((resolveExit) => child.on("exit", (code, signal) => resolveExit({ code, signal })));
  return { child, exited };
}
