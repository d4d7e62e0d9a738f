// A desktop bridge stand-in for the document flows: records every call and answers from
// per-command queues; an answer may be a value, a function of the request, a rejection
// (`refuse(message)`) or a promise the test settles itself (`held()`).
export const refuse = (message) => ({ refuse: message });

export function held() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

export function fakeDesktop(answers = {}) {
  const queues = new Map(Object.entries(answers).map(([name, list]) => [name, [...list]]));
  const calls = [];
  const answer = (name, request) => {
    calls.push({ name, request });
    const queue = queues.get(name) || [];
    const next = queue.length > 1 ? queue.shift() : queue[0];
    if (next === undefined) return Promise.reject(`no answer for ${name}`);
    if (next && typeof next === "object" && "refuse" in next) return Promise.reject(next.refuse);
    if (next && typeof next === "object" && next.promise) return next.promise;
    return Promise.resolve(typeof next === "function" ? next(request) : next);
  };
  return {
    calls,
    names: () => calls.map((call) => call.name),
    answer(name, ...list) {
      queues.set(name, list);
    },
    bridge: {
      isDesktop: true,
      saveProject: (request) => answer("save_project", request),
      newProject: () => answer("new_project"),
      openProject: () => answer("open_project"),
      openDroppedProject: (paths) => answer("open_dropped_project", { paths }),
      activateProjectPath: (path) => answer("activate_project_path", { path }),
    },
  };
}

export const saved = (name, extra = {}) => ({ canceled: false, skipped: false, name, path: `/docs/${name}`, ...extra });
export const canceledSave = { canceled: true, skipped: false, name: "", path: "" };

// Lets every pending promise reaction run.
export const flush = () => new Promise((resolve) => setImmediate(resolve));
