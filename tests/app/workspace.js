// A folder for a real-program test: its documents, the scripted dialog answers and their
// log, and a private lock folder.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function workspace(prefix = "kmind-docs-") {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const answers = join(dir, "answers.txt");
  const log = join(dir, "dialogs.log");
  writeFileSync(answers, "");
  return {
    dir,
    env: { KMIND_TEST_DIALOG_ANSWERS: answers, KMIND_TEST_DIALOG_LOG: log, XDG_RUNTIME_DIR: mkdtempSync(join(dir, "run-")) },
    answer: (...lines) => writeFileSync(answers, lines.map((line) => `${line}\n`).join(""), { flag: "a" }),
    dialogs: () => (existsSync(log) ? readFileSync(log, "utf8").trim().split("\n").filter(Boolean) : []),
    files: () => readdirSync(dir).filter((name) => !name.startsWith("run-") && !["answers.txt", "dialogs.log"].includes(name)).sort(),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
