// The crop tab: a picture or a PDF page with a selection that is cut out and saved.
import { notBuilt, type TabContext } from './views';

export interface CropTab {
  /** Opens an image or a PDF for cropping. */
  load(path: string): Promise<void>;
  /** Fits the view to the panel again, keeping the selection (after the tab is shown). */
  refit(): void;
}

export function mountCropTab(panel: HTMLElement, _ctx: TabContext): CropTab {
  notBuilt(panel, 'Обрезать');
  return { load: async () => undefined, refit: () => undefined };
}
