// The App object: version and update check, the operations log, opening folders, and the
// dropped-files event.
import * as runtime from '../runtime';
import { subscriber } from './events';

export interface UpdateInfo {
  newer?: boolean;
  latest_version?: string;
  changelog?: string;
  download_url?: string;
}

/** One record of the operations log. */
export interface OperationEntry {
  id: number;
  ts: number;
  module: string;
  operation: string;
  sources: string[] | null;
  output: string;
  status: string;
  note: string;
}

export function appVersion(): Promise<string> {
  return runtime.call<string>('App', 'AppVersion');
}

export function checkUpdate(): Promise<UpdateInfo | null> {
  return runtime.call<UpdateInfo | null>('App', 'CheckUpdate');
}

/** The latest records, newest first; the answer is read defensively by the caller. */
export function listOperations(limit: number): Promise<unknown> {
  return runtime.call<unknown>('App', 'ListOperations', limit);
}

export function clearOperations(): Promise<void> {
  return runtime.call<void>('App', 'ClearOperations');
}

/** Whether the compression tab keeps text and forms, as last chosen. */
export function loadCompressKeepText(): Promise<boolean> {
  return runtime.call<boolean>('App', 'LoadCompressKeepText');
}

export function saveCompressKeepText(keepText: boolean): Promise<void> {
  return runtime.call<void>('App', 'SaveCompressKeepText', keepText);
}

/** Where the program keeps its data, and why the stamp library did not open ('' when it did). */
export interface RuntimePaths {
  exeDir: string;
  dataDir: string;
  dbPath: string;
  dbError: string;
}

export function getRuntimePaths(): Promise<RuntimePaths> {
  return runtime.call<RuntimePaths>('App', 'GetRuntimePaths');
}

/** Shows the file's folder in the file manager. */
/** Before background work: asks (through the call) for the password of each protected PDF
 * of paths that still needs one. */
export function unlockPdfs(paths: string[]): Promise<void> {
  return runtime.call<void>('App', 'UnlockPDFs', paths);
}

export function openInExplorer(path: string): Promise<void> {
  return runtime.call<void>('App', 'OpenInExplorer', path);
}

export const FILES_DROPPED = 'files-dropped';

/** Full paths of files dropped on the window. */
export const onFilesDropped = subscriber<string[]>(FILES_DROPPED);

/** Hands a drop on the home screen to the module the launcher just opened. */
export function announceFilesDropped(paths: string[]): void {
  runtime.emit(FILES_DROPPED, paths);
}
