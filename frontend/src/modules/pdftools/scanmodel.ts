// The scan-look tab's state and rules, without the DOM: which document it saves and what it
// asks the backend for.
import { baseName } from '../../ui/text';
import { scanSettings, withPdfEnding } from './model';

export const NO_FILE = 'Файл не выбран';

/** The document the tab saves ("" for none). */
export interface ScanState {
  current: string;
}

export const scanState = (): ScanState => ({ current: '' });

/** The options as the controls hold them. */
export interface ScanChoice {
  dpi: string;
  quality: string;
  gray: boolean;
  grain: boolean;
}

/** What the tab shows: the file line, its full path as a hint, and whether it can save. */
export interface ScanLook {
  file: string;
  title: string;
  canSave: boolean;
}

export function scanLook(s: ScanState): ScanLook {
  return { file: s.current ? baseName(s.current) : NO_FILE, title: s.current, canSave: s.current !== '' };
}

/** The document to save: the current one as found just now (the organiser may have changed
 * since the tab was shown), else the one shown; "" for none. */
export function scanSource(found: string, shown: string): string {
  return found || shown;
}

/** The backend's arguments for saving source as a scan at out, and the path it writes. */
export function scanRequest(
  source: string,
  out: string,
  c: ScanChoice,
): { source: string; out: string; dpi: number; quality: number; gray: boolean; grain: boolean; written: string } {
  const { dpi, quality } = scanSettings(c.dpi, c.quality);
  return { source, out, dpi, quality, gray: c.gray, grain: c.grain, written: withPdfEnding(out) };
}
