import { projectTitleFromFileName } from "./model/titles.js";
import { parseRecoverableProjectJson } from "./documents/recover-json.js";

globalThis.MindLogic = Object.freeze({ projectTitleFromFileName, parseRecoverableProjectJson });
