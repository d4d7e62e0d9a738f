import { test } from "node:test";
import assert from "node:assert/strict";
import {
  firstSaveSuggestedName,
  isOpenableProjectName,
  isXMindName,
  safeName,
  topicLabelForSave,
} from "../../ui/documents/names.js";

test("safeName replaces the nine unsafe characters and names an empty title", () => {
  const cases = [
    ["", "思维导图"],
    [undefined, "思维导图"],
    ["A/B?", "A-B-"],
    ['\\/:*?"<>|', "---------"],
    [" 计划\n二 ", " 计划\n二 "],
  ];
  for (const [input, expected] of cases) assert.equal(safeName(input), expected, JSON.stringify(input));
});

test("names that open, by extension in any letter case", () => {
  const cases = [
    ["a.kmind", true, false],
    ["C:\\x\\B.KVMIND", true, false],
    ["b.TqMind", true, false],
    ["/w/Book.XMind", true, true],
    ["a.json", false, false],
    ["a.kmind.bak", false, false],
    ["xmind", false, false],
    [null, false, false],
  ];
  for (const [name, openable, xmind] of cases) {
    assert.equal(isOpenableProjectName(name), openable, String(name));
    assert.equal(isXMindName(name), xmind, String(name));
  }
});

test("the first save offers the local date and the central topic's label", () => {
  const day = new Date(2024, 0, 5, 23, 59);
  const cases = [
    ["中心主题", "20240105中心主题.kmind"],
    ["", "20240105中心主题.kmind"],
    [" \u3000\r\n", "20240105中心主题.kmind"],
    ["a/b:c", "20240105a-b-c.kmind"],
    ["一\r\n二\r三", "20240105一\n二\n三.kmind"],
  ];
  for (const [label, expected] of cases) assert.equal(firstSaveSuggestedName(label, day), expected, JSON.stringify(label));
  assert.equal(topicLabelForSave("  x  "), "  x  ");
  assert.equal(topicLabelForSave("\t", "fallback"), "fallback");
});
