// The App object: version and update check, the operations log, opening folders, and the
// dropped-files event.
import * as runtime from '../runtime';
import { App, events, type UpdateInfo, type RuntimePaths } from './contract.gen';

export type { UpdateInfo, OperationEntry, RuntimePaths } from './contract.gen';

export function appVersion(): Promise<string> {
  return App.appVersion();
}

export function checkUpdate(): Promise<Partial<UpdateInfo> | null> {
  return App.checkUpdate();
}

/** The latest records, newest first; the answer is read defensively by the caller. */
export function listOperations(limit: number): Promise<unknown> {
  return App.listOperations(limit);
}

export function clearOperations(): Promise<void> {
  return App.clearOperations();
}

/** Whether the compression tab keeps text and forms, as last chosen. */
export function loadCompressKeepText(): Promise<boolean> {
  return App.loadCompressKeepText();
}

export function saveCompressKeepText(keepText: boolean): Promise<void> {
  return App.saveCompressKeepText(keepText);
}

export function getRuntimePaths(): Promise<RuntimePaths> {
  return App.getRuntimePaths();
}

/** Shows the file's folder in the file manager. */
/** Before background work: asks (through the call) for the password of each protected PDF
 * of paths that still needs one. */
export function unlockPdfs(paths: string[]): Promise<void> {
  return App.unlockPDFs(paths);
}

export function openInExplorer(path: string): Promise<void> {
  return App.openInExplorer(path);
}

export const FILES_DROPPED = 'files-dropped';

/** Full paths of files dropped on the window. */
export const onFilesDropped = events.filesDropped;

/** Hands a drop on the home screen to the module the launcher just opened. */
export function announceFilesDropped(paths: string[]): void {
  runtime.emit(FILES_DROPPED, paths);
}
