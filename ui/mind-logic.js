globalThis.MindLogic = Object.freeze({});
