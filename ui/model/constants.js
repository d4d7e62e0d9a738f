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
