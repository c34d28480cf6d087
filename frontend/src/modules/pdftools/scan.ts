// The scan-look tab: the current document (the organiser's pages in their order, or the
// editor's result) saved with every page as one picture. The state and its rules live in
// scanmodel.ts, the drawing in scanviews.ts; this wires them to the backend.
import * as pdfApi from '../../api/pdftools';
import { scanLook, scanRequest, scanSource, scanState } from './scanmodel';
import { buildScanView, drawScan, readScanChoice, type ScanView } from './scanviews';
import { message, showError, type TabContext } from './views';

export interface ScanTab {
  /** Shows the current document ("" for none). */
  show(path: string): void;
}

export interface ScanHooks {
  addPdfs(paths: string[]): Promise<void>;
  /** The current document as it is now ("" for none). */
  current(): Promise<string>;
}

class ScanController implements ScanTab {
  private readonly s = scanState();
  private readonly v: ScanView;

  constructor(
    panel: HTMLElement,
    private readonly ctx: TabContext,
    private readonly hooks: ScanHooks,
  ) {
    this.v = buildScanView(panel, { pick: () => void this.pick(), save: () => void this.save() });
    this.draw();
  }

  show(path: string): void {
    this.s.current = path;
    this.draw();
  }

  private draw(): void {
    drawScan(this.v, scanLook(this.s));
  }

  private async pick(): Promise<void> {
    try {
      const p = await this.ctx.scope.guard(pdfApi.dialogOpenPdfEditor());
      if (p && p.trim()) await this.hooks.addPdfs([p]);
    } catch (err) {
      showError(err);
    }
  }

  private async save(): Promise<void> {
    const { scope, busy } = this.ctx;
    try {
      const source = scanSource(await this.hooks.current(), this.s.current);
      if (!source) {
        message('Сначала выберите PDF');
        return;
      }
      const out = await scope.guard(pdfApi.dialogSavePdf('document_scan.pdf'));
      if (!out || !out.trim()) return;
      const r = scanRequest(source, out, readScanChoice(this.v));
      await scope.guard(
        busy.run('Создание скана…', () => pdfApi.scanFlattenPDF(r.source, r.out, r.dpi, r.quality, r.gray, r.grain)),
      );
      message(`Сохранено: ${r.written}`);
    } catch (err) {
      showError(err);
    }
  }
}

export function mountScanTab(panel: HTMLElement, ctx: TabContext, hooks: ScanHooks): ScanTab {
  return new ScanController(panel, ctx, hooks);
}
