// The document model in one import: records, limits, validation, repair, palettes, tree queries
// and the document text.
export * from "./constants.js";
export * from "./read.js";
export * from "./palettes.js";
export * from "./validate.js";
export * from "./normalize.js";
export * from "./starter.js";
export * from "./tree.js";
export * from "./payload.js";
export * from "./titles.js";
