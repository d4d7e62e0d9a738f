import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { configureEditor, queueSave, resetEditor, setDirtyState, state } from "../../ui/editor/state.js";
import { createUnsavedChangesPrompt } from "../../ui/documents/prompt.js";
import { flush } from "./support/fake-desktop.js";

let page;
let prompt;
// `saves` scripts the saves from the prompt: true (written, clean), "changed" (written, but
// edited meanwhile) or false (failed or canceled).
function setup(saves = []) {
  page = { opened: 0, open: false, toasts: [], status: "", timerCleared: 0, saveCalls: 0, errors: [] };
  const queue = [...saves];
  prompt = createUnsavedChangesPrompt({
    dialog: {
      isOpen: () => page.open,
      open: () => {
        page.opened += 1;
        page.open = true;
      },
    },
    saveProject: async () => {
      page.saveCalls += 1;
      const outcome = queue.length > 1 ? queue.shift() : queue[0];
      if (outcome === true) setDirtyState(false);
      return outcome !== false;
    },
    showToast: (text) => page.toasts.push(text),
    setSaveStatus: (text) => (page.status = text),
    clearSaveTimer: () => (page.timerCleared += 1),
    logError: (error) => page.errors.push(error),
  });
}

// The dialog closes with a result, as its close event would report it.
const choose = (result) => {
  page.open = false;
  return prompt.decide(result);
};

function closeRequest({ fails = false } = {}) {
  const request = { prevented: 0, closed: 0 };
  request.preventDefault = () => (request.prevented += 1);
  request.close = async () => {
    request.closed += 1;
    if (fails) throw "destroy failed";
  };
  return request;
}

beforeEach(() => {
  resetEditor();
  configureEditor({ setTimeout: () => 0, clearTimeout: () => {} });
  setup();
});

test("a clean document is replaced or closed without a prompt", async () => {
  assert.equal(await prompt.confirmSafeToReplaceCurrentProject(), true);
  const request = closeRequest();
  prompt.handleCloseRequest(request);
  assert.deepEqual([request.prevented, request.closed, page.opened], [1, 1, 0]);
  // A destroy that fails is reported and the window stays.
  const failing = closeRequest({ fails: true });
  await prompt.handleCloseRequest(failing);
  assert.deepEqual(page.toasts, ["无法退出，请重试"]);
});

test("replacing a changed document: one prompt at a time, and each decision's answer", async () => {
  const cases = [
    ["cancel", [], false, 0],
    ["discard", [], true, 0],
    ["save", [true], true, 1],
    ["save", [false], false, 1],
    ["save", ["changed", true], true, 2],
    ["save", ["changed"], false, 3],
    ["", [], false, 0],
  ];
  for (const [result, saves, allowed, saveCalls] of cases) {
    const label = `${result} ${JSON.stringify(saves)}`;
    resetEditor();
    configureEditor({ setTimeout: () => 0, clearTimeout: () => {} });
    setup(saves);
    queueSave();
    const answer = prompt.confirmSafeToReplaceCurrentProject();
    assert.equal(page.opened, 1, label);
    assert.equal(await prompt.confirmSafeToReplaceCurrentProject(), false, `${label}: a second replacement is refused`);
    await choose(result);
    assert.equal(await answer, allowed, label);
    assert.equal(page.saveCalls, saveCalls, label);
    // Discard keeps the document marked changed until the new one is installed.
    if (result === "discard") assert.equal(state.isDirty, true, label);
    const changedEveryTime = saves.length === 1 && saves[0] === "changed";
    assert.deepEqual(page.toasts, changedEveryTime ? ["保存期间内容又发生变化，请再次退出并保存"] : [], label);
    assert.equal(state.pendingSavePromptResolve, null, label);
  }
});

test("closing a changed document waits for the decision", async () => {
  // Cancel keeps the window, and a later close asks again.
  queueSave();
  const first = closeRequest();
  prompt.handleCloseRequest(first);
  assert.deepEqual([first.prevented, page.opened], [1, 1]);
  await choose("cancel");
  assert.equal(first.closed, 0);

  // A failed save from the prompt keeps the window.
  setup([false]);
  const second = closeRequest();
  prompt.handleCloseRequest(second);
  await choose("save");
  assert.deepEqual([second.closed, state.isDirty], [0, true]);

  // A successful save closes it.
  setup([true]);
  const third = closeRequest();
  prompt.handleCloseRequest(third);
  await choose("save");
  assert.equal(third.closed, 1);
});

test("discard on close marks the document clean, and changed again when the window stays", async () => {
  queueSave();
  const request = closeRequest({ fails: true });
  prompt.handleCloseRequest(request);
  await choose("discard");
  assert.deepEqual([request.closed, page.timerCleared], [1, 1]);
  assert.deepEqual([state.isDirty, page.status, page.toasts], [true, "有未保存修改", ["无法退出，请重试"]]);

  setDirtyState(true);
  const next = closeRequest();
  prompt.handleCloseRequest(next);
  await choose("discard");
  assert.deepEqual([next.closed, state.isDirty], [1, false]);
});

test("a close request joins the prompt opened for a replacement, and closing wins", async () => {
  queueSave();
  const replacement = prompt.confirmSafeToReplaceCurrentProject();
  const request = closeRequest();
  prompt.handleCloseRequest(request);
  assert.deepEqual([request.prevented, page.opened], [1, 1], "no second dialog");
  await choose("discard");
  assert.equal(await replacement, false);
  assert.equal(request.closed, 1);

  // The same with 保存: the replacement is refused and the window closes after the save.
  setup([true]);
  setDirtyState(true);
  const again = prompt.confirmSafeToReplaceCurrentProject();
  const second = closeRequest();
  prompt.handleCloseRequest(second);
  await choose("save");
  await flush();
  assert.deepEqual([await again, second.closed, page.saveCalls], [false, 1, 1]);
});
