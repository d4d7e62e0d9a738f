// Attaching a picture file to a topic: the checks on type, size and dimensions with their
// messages, and the one commit that stores it. Reading the file and decoding the picture come
// in as `readers`, so this runs under Node with fakes; the page passes its FileReader and
// image decoder.
import {
  MAX_NODE_IMAGE_BYTES,
  MAX_NODE_IMAGE_SIDE,
  NODE_IMAGE_TYPES,
} from "../model/constants.js";
import { normalizeNodeImage } from "../model/normalize.js";
import { nodeOf } from "../model/tree.js";
import { commit, showToast, state } from "./state.js";
import { NO_TOPIC_MESSAGE } from "./topic-edits.js";

export const IMAGE_TYPE_MESSAGE = "仅支持 PNG、JPG、WebP、GIF 和 BMP 图片";
export const IMAGE_SIZE_MESSAGE = "图片大小不能超过 8 MB";
export const IMAGE_READ_MESSAGE = "无法读取图片文件";
export const IMAGE_DECODE_MESSAGE = "图片内容损坏或格式不受支持";
export const IMAGE_DIMENSION_MESSAGE = "图片尺寸过大，最大支持 8192 像素且不超过 4000 万像素";
export const IMAGE_INVALID_MESSAGE = "图片数据无效";
export const IMAGE_CANVAS_CHANGED_MESSAGE = "读取图片期间已切换画布，请在目标画布重新插入";
export const IMAGE_TARGET_GONE_MESSAGE = "目标主题已不存在";
export const IMAGE_FAILED_MESSAGE = "图片插入失败";
export const IMAGE_ATTACHED_MESSAGE = "图片已插入主题";
export const PASTED_IMAGE_NAME = "粘贴图片";
const MAX_IMAGE_PIXELS = 40000000;

class Refusal extends Error {}
const refuse = (message) => {
  throw new Refusal(message);
};

/** Why a picture of this size cannot be attached, or null. */
export function imageDimensionRefusal(width, height) {
  const fits = (side) => side > 0 && side <= MAX_NODE_IMAGE_SIDE;
  return fits(width) && fits(height) && width * height <= MAX_IMAGE_PIXELS ? null : IMAGE_DIMENSION_MESSAGE;
}

/**
 * `readers`: readFileAsDataUrl(file) and readImageDimensions(src) (both asynchronous),
 * afterAttach(id) for what the page does next (bringing the topic into view).
 */
export function createNodeImageAttacher(readers) {
  /** Attaches `file` to `targetId` (default: the primary topic); true when it did. */
  return async function attachNodeImage(file, targetId = state.selectedId) {
    const canvasId = state.activeCanvasId;
    const map = state.data;
    try {
      if (!nodeOf(map, targetId) || state.selectedIds.size !== 1) refuse(NO_TOPIC_MESSAGE);
      const type = String(file?.type ?? "").toLowerCase();
      if (!NODE_IMAGE_TYPES.includes(type)) refuse(IMAGE_TYPE_MESSAGE);
      if (!(file.size > 0 && file.size <= MAX_NODE_IMAGE_BYTES)) refuse(IMAGE_SIZE_MESSAGE);
      const src = await readers.readFileAsDataUrl(file).catch(() => refuse(IMAGE_READ_MESSAGE));
      const size = await readers.readImageDimensions(src).catch(() => refuse(IMAGE_DECODE_MESSAGE));
      const tooLarge = imageDimensionRefusal(size.width, size.height);
      if (tooLarge) refuse(tooLarge);
      const image = normalizeNodeImage({ src, type, name: file.name || PASTED_IMAGE_NAME, ...size });
      if (!image) refuse(IMAGE_INVALID_MESSAGE);
      if (state.activeCanvasId !== canvasId || state.data !== map) refuse(IMAGE_CANVAS_CHANGED_MESSAGE);
      if (!nodeOf(state.data, targetId)) refuse(IMAGE_TARGET_GONE_MESSAGE);
      commit((current, selection) => {
        current.nodes[targetId].image = image;
        selection.selectedId = targetId;
        selection.selectedIds = new Set([targetId]);
        selection.selectedSummaryId = null;
        selection.selectedSummaryIds = new Set();
      });
      readers.afterAttach?.(targetId);
      showToast(IMAGE_ATTACHED_MESSAGE);
      return true;
    } catch (error) {
      console.error(error);
      showToast((error instanceof Refusal && error.message) || IMAGE_FAILED_MESSAGE);
      return false;
    }
  };
}
