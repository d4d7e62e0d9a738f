// Versions and limits of the document model, shared by the editor, the document flows,
// the XMind import and the exports.
export const PROJECT_VERSION = 2;
export const MAP_VERSION = 1;
export const TEMPLATE_REVISION = 9;
export const DEFAULT_LINE_COLOR = "#5f6670";

export const MAX_PROJECT_CANVASES = 100;
export const MAX_PROJECT_NODES = 10000;
export const MAX_PROJECT_DEPTH = 256;
export const MAX_PROJECT_BYTES = 134217728;
export const MAX_NODE_IMAGE_BYTES = 8388608;

export const MAX_XMIND_ARCHIVE_BYTES = 134217728;
export const MAX_XMIND_CONTENT_BYTES = 33554432;
export const MAX_XMIND_IMAGE_BYTES_TOTAL = 67108864;

export const MAX_RASTER_DIMENSION = 16384;
export const MAX_RASTER_PIXELS = 32000000;
export const MAX_MULTI_RASTER_PIXELS = 64000000;

// The name the document code knows the file limit by; same value as MAX_PROJECT_BYTES.
export const MAX_PROJECT_FILE_BYTES = MAX_PROJECT_BYTES;

export const TEMPLATE_ID = "classic-balanced";
export const XMIND_TEMPLATE_ID = "xmind-import";

// Undo: no snapshot for maps estimated above 8 Mi characters; each stack at most 60 entries
// and 64 Mi characters (the newest entry always stays).
export const MAX_HISTORY_ENTRY_CHARS = 8388608;
export const MAX_HISTORY_SNAPSHOT_CHARS = 67108864;
export const MAX_HISTORY_ENTRIES = 60;

export const MAX_MANUAL_TOPIC_WIDTH = 720;
export const MIN_ROOT_WIDTH = 150;
export const MIN_MAIN_BRANCH_WIDTH = 44;
export const MIN_TOPIC_WIDTH = 30;
export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 72;
export const MIN_SUMMARY_WIDTH = 58;
export const MAX_SUMMARY_WIDTH = 560;

export const MAX_CANVAS_NAME_CHARS = 24;
export const MAX_NODE_MARKERS = 16;
export const MAX_MARKER_SYMBOL_CHARS = 4;
export const MAX_MARKER_LABEL_CHARS = 80;
export const MAX_NODE_IMAGE_NAME_CHARS = 120;
export const MAX_NODE_IMAGE_SIDE = 8192;
// Base64 of 8 MiB, rounded up, plus room for the "data:...;base64," head.
export const MAX_NODE_IMAGE_SRC_CHARS = Math.ceil((MAX_NODE_IMAGE_BYTES * 4) / 3) + 256;
export const NODE_IMAGE_TYPES = Object.freeze(["image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp"]);
export const DEFAULT_IMAGE_WIDTH = 220;
export const DEFAULT_IMAGE_HEIGHT = 140;
export const DEFAULT_IMAGE_NAME = "图片";

export const MIN_SCALE = 0.35;
export const MAX_SCALE = 2;
export const MAX_VIEWPORT_OFFSET = 100000;
// The view a document without a stored viewport starts with.
export const DEFAULT_TRANSFORM = Object.freeze({ x: 180, y: 120, scale: 1 });

export const PALETTE_NAMES = Object.freeze(["timeless", "natural", "vivid"]);
export const LAYOUTS = Object.freeze(["balanced", "right", "left", "org"]);
export const LINE_STYLES = Object.freeze(["curve", "elbow", "straight"]);
export const LINE_WIDTHS = Object.freeze([1.2, 1.5, 2.2]);
export const DEFAULT_LINE_WIDTH = 1.5;
export const ORG_DEFAULT_LINE_COLOR = "#c7ccd2";
export const COLOR_KEYS = Object.freeze(["red", "coral", "amber", "teal", "blue", "violet", "graphite"]);
export const CUSTOM_COLOR_KEY = "custom";
export const SHAPES = Object.freeze(["default", "rounded", "rect", "pill", "underline", "plain"]);
export const TEXT_ALIGNMENTS = Object.freeze(["left", "center", "right"]);
export const DARK_TEXT_COLOR = "#111820";
export const LIGHT_TEXT_COLOR = "#ffffff";
export const DEFAULT_MARKER_COLOR = "#68717c";
export const DEFAULT_SUMMARY_LABEL = "概要";

export const NODE_FONT_FAMILY = 'Inter, "PingFang SC", "Microsoft YaHei", system-ui, sans-serif';
export const TOPIC_CLIPBOARD_MIME = "application/x-korvel-mindmap";
