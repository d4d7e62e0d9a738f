import { projectTitleFromFileName } from "./model/titles.js";

globalThis.MindLogic = Object.freeze({ projectTitleFromFileName });
