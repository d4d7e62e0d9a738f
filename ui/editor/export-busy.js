// A running export holds the editor still; what waits for it (the export menu, a dropped
// file, a close request) tells the user with this text.
export const EXPORT_BUSY_MESSAGE = "正在导出，请等待当前导出完成";
