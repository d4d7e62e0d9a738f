// The page's link opener: only http and https addresses, in their parsed form, reach the
// native command; the native URL corpus is what Node's URL makes of it today.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";

import { configureEditor } from "../../ui/editor/state.js";
import { OPEN_FAILED_MESSAGE, OPEN_INVALID_MESSAGE, setupToolbarPopovers } from "../../ui/panels/toolbar-popovers.js";
import { CORPUS_PATH, buildCorpus } from "../url-corpus/generate.js";

// Just enough document for the popovers to wire their buttons.
function stubDocument() {
  const elements = new Map();
  const element = () => ({ hidden: true, value: "", addEventListener() {}, setAttribute() {}, getBoundingClientRect: () => ({}) });
  return {
    documentElement: { clientWidth: 1000 },
    getElementById(id) {
      if (!elements.has(id)) elements.set(id, element());
      return elements.get(id);
    },
  };
}

test("the link opener sends only parsed http and https addresses and says when it cannot", async () => {
  const toasts = [];
  configureEditor({ showToast: (text) => toasts.push(text) });
  const sent = [];
  let refuse = false;
  const desktop = {
    openExternalUrl: async (url) => {
      sent.push(url);
      if (refuse) throw "系统没有可打开此文件的关联程序: " + url;
    },
  };
  const { openExternalUrl } = setupToolbarPopovers({ doc: stubDocument(), desktop, frame: (f) => f() });
  const cases = [
    ["  Example.COM/a b ", "https://example.com/a%20b", null],
    ["HTTP://Example.com:80", "http://example.com/", null],
    ["mailto:someone@example.com", null, OPEN_INVALID_MESSAGE],
    ["javascript:alert(1)", null, OPEN_INVALID_MESSAGE],
    ["file:///etc/passwd", null, OPEN_INVALID_MESSAGE],
    ["ftp://example.com/", null, OPEN_INVALID_MESSAGE],
    ["http://exa mple.com", null, OPEN_INVALID_MESSAGE],
    ["   ", null, OPEN_INVALID_MESSAGE],
  ];
  const originalError = console.error;
  console.error = () => {};
  try {
    for (const [link, url, toast] of cases) {
      sent.length = 0;
      toasts.length = 0;
      await openExternalUrl(link);
      assert.deepEqual(sent, url ? [url] : [], link);
      assert.deepEqual(toasts, toast ? [toast] : [], link);
    }
    refuse = true;
    toasts.length = 0;
    await openExternalUrl("https://example.com/");
    assert.deepEqual(toasts, [OPEN_FAILED_MESSAGE]);
  } finally {
    console.error = originalError;
  }
});

test("the committed URL corpus is what the generator and Node's URL give now", () => {
  const committed = JSON.parse(readFileSync(CORPUS_PATH, "utf8"));
  const fresh = buildCorpus();
  assert.ok(fresh.length > 3000);
  assert.deepEqual(committed, fresh, "run: node tests/url-corpus/generate.js");
});
