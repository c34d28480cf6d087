// The page editor tab: drawing on the pages of the current document.
import { notBuilt, type TabContext } from './views';

/** What the frame gives the editor. */
export interface EditorHooks {
  /** Adds PDFs as new documents (compression list, organiser, current document). */
  openPaths(paths: string[]): Promise<void>;
  /** The edited document was saved at path: it becomes the current document. */
  saved(path: string): void;
}

export interface EditorTab {
  openPdf(path: string): Promise<void>;
  openFirstPdfFromDrop(paths: string[]): Promise<void>;
  getCurrentPath(): string;
  destroy(): void;
}

export function mountEditorTab(panel: HTMLElement, _ctx: TabContext, _hooks: EditorHooks): EditorTab {
  notBuilt(panel, 'Редактировать PDF');
  return {
    openPdf: async () => undefined,
    openFirstPdfFromDrop: async () => undefined,
    getCurrentPath: () => '',
    destroy: () => undefined,
  };
}
