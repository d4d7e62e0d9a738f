// Why a save failed, in plain words, from the native side's refusal. System errors arrive as
// the system's text followed by " (os error N)"; the native side's own refusals are already
// Chinese sentences; anything else (a broken call) has no words for the user.
const SYSTEM_CAUSES = new Map([
  [1, "系统不允许这样写入"],
  [2, "文件或文件夹不存在"],
  [5, "磁盘读写出错"],
  [13, "没有写入这个位置的权限"],
  [16, "文件正被其他程序占用"],
  [20, "路径中有一部分不是文件夹"],
  [21, "目标是一个文件夹"],
  [26, "文件正被其他程序占用"],
  [27, "文件太大"],
  [28, "磁盘空间不足"],
  [30, "磁盘是只读的"],
  [36, "文件名太长"],
  [40, "路径中的链接层数太多"],
  [122, "超出了磁盘配额"],
]);

const SYSTEM_ERROR = /^(.*?)\s*\(os error (\d+)\)\s*$/s;
const CHINESE = /[\u3400-\u9fff]/;

export function failureCause(refusal) {
  if (typeof refusal !== "string" || refusal === "") return "";
  const system = SYSTEM_ERROR.exec(refusal);
  if (system) return SYSTEM_CAUSES.get(Number(system[2])) || system[1];
  return CHINESE.test(refusal) ? refusal : "";
}

// "保存失败，请重试" with the cause beside it, when there is one.
export function withCause(text, refusal) {
  const cause = failureCause(refusal);
  return cause ? `${text}（${cause}）` : text;
}
