// The scan-look tab: the current document saved with every page as one picture.
import { notBuilt, type TabContext } from './views';

export interface ScanTab {
  /** Shows the current document ("" for none). */
  show(path: string): void;
}

export function mountScanTab(
  panel: HTMLElement,
  _ctx: TabContext,
  _hooks: { addPdfs(paths: string[]): Promise<void>; current(): Promise<string> },
): ScanTab {
  notBuilt(panel, 'Скан');
  return { show: () => undefined };
}
