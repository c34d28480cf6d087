// The images-to-PDF and PDF-to-images tabs.
import { notBuilt, type TabContext } from './views';
import type { FileTab } from './textprotect';

export interface ImagesTab {
  load(paths: string[]): void;
}

export function mountImagesTab(panel: HTMLElement, _ctx: TabContext): ImagesTab {
  notBuilt(panel, 'Картинки→PDF');
  return { load: () => undefined };
}

export function mountPdfImagesTab(panel: HTMLElement, _ctx: TabContext): FileTab {
  notBuilt(panel, 'PDF→Картинки');
  return { load: () => undefined };
}
