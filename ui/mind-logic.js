import { projectTitleFromFileName } from "./model/titles.js";
import { parseRecoverableProjectJson } from "./documents/recover-json.js";
import { horizontalTopicNavigation } from "./editor/navigation.js";
import { buildDeletionPlan } from "./editor/topic-edits.js";
import { normalizeTopicPasteText, topicLabelForSave } from "./editor/topic-text.js";
import { buildMoveRoots, topicSideForX } from "./editor/topic-moves.js";
import { summarySelectionError } from "./editor/summary-edits.js";
import {
  buildIndentedClipboardText,
  buildNestedClipboardHtml,
  clipboardOutlineEntries,
  decodeTopicClipboardFromHtml,
  encodeTopicClipboardForHtml,
  parseTopicClipboardPayload,
} from "./clipboard/formats.js";
import { normalizedExternalUrl } from "./model/links.js";

globalThis.MindLogic = Object.freeze({
  projectTitleFromFileName,
  parseRecoverableProjectJson,
  horizontalTopicNavigation,
  buildDeletionPlan,
  topicLabelForSave,
  normalizeTopicPasteText,
  topicSideForX,
  buildMoveRoots,
  summarySelectionError,
  clipboardOutlineEntries,
  buildIndentedClipboardText,
  buildNestedClipboardHtml,
  encodeTopicClipboardForHtml,
  decodeTopicClipboardFromHtml,
  parseTopicClipboardPayload,
  normalizedExternalUrl,
});
