// The top bar's picture tool and the picture preview dialog. Attaching itself (checks,
// reading, the commit) is the editor's attachNodeImage.
import { state, showToast } from "../editor/state.js";
import { singleTopicSelected } from "../editor/selection-model.js";
import { NO_TOPIC_MESSAGE } from "../editor/topic-edits.js";

const PREVIEW_ALT = "主题图片预览";

/** `attachNodeImage(file, targetId)`, `closeToolbarPopovers()`. */
export function setupPictureTool({ doc = document, attachNodeImage, closeToolbarPopovers }) {
  const el = (id) => doc.getElementById(id);
  const tool = el("imageToolBtn");
  const input = el("imageInput");
  const dialog = el("imagePreviewDialog");
  const preview = el("imagePreview");

  tool.addEventListener("click", () => {
    if (!singleTopicSelected(state, state.data)) {
      showToast(NO_TOPIC_MESSAGE);
      return;
    }
    closeToolbarPopovers();
    input.value = "";
    input.click();
  });
  input.addEventListener("change", () => {
    const file = input.files && input.files[0];
    const target = state.selectedId;
    input.value = "";
    if (file) void attachNodeImage(file, target);
  });

  function openImagePreview(image) {
    if (!image || !image.src) return;
    preview.src = image.src;
    preview.alt = image.name || PREVIEW_ALT;
    if (!dialog.open) dialog.showModal();
  }

  function closePreview() {
    if (dialog.open) dialog.close();
  }

  dialog.addEventListener("close", () => {
    preview.removeAttribute("src");
    preview.alt = PREVIEW_ALT;
    state.lastImagePointerDown = { id: "", time: 0 };
  });
  el("closeImagePreviewBtn").addEventListener("click", closePreview);
  // A click on the dark area around the picture is a click on the dialog element itself.
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) closePreview();
  });

  return { openImagePreview };
}
