// The split and rotate tabs: one PDF shown as page thumbnails, with cut points or ticked
// pages, or an angle per page. The state and its rules live in pagesmodel.ts, the drawing in
// pagesviews.ts; this wires them to the backend.
import * as pdfApi from '../../api/pdftools';
import type { SavedPDF } from '../../api/pdftools';
import { protectionCheckbox, protectionText, removeProtection, withProtection } from '../../ui/protection';
import { Latest } from '../../ui/latest';
import { rotateSummary, splitControls, thumbsOf, turn } from './model';
import {
  clearSplit,
  cutAfter,
  finishLoading,
  pagesDoc,
  rotateRun,
  splitModeOf,
  splitRun,
  splitState,
  startLoading,
  tick,
  turnAll,
} from './pagesmodel';
import {
  buildRotateView,
  buildSplitView,
  drawPagesFrame,
  drawRotate,
  drawSplit,
  type PagesFrame,
  type RotateView,
  type SplitView,
} from './pagesviews';
import { clearResultLine, message, openFolder, resultLine, showError, type TabContext } from './views';

interface PagesTab {
  load(path: string): Promise<void>;
}

/** What both tabs share: the document, loading its thumbnails, picking and saving. */
abstract class PagesController implements PagesTab {
  protected readonly doc = pagesDoc();
  /** A newer document drops the thumbnails of an older one still loading. */
  private readonly loads: Latest;
  protected abstract readonly v: PagesFrame;

  constructor(protected readonly ctx: TabContext) {
    this.loads = new Latest(ctx.scope);
  }

  /** Puts the shared «Снять защиту в результате» checkbox in the tab's tool bar. */
  protected addProtectionChoice(): void {
    this.v.toolbar.append(protectionCheckbox(this.ctx.scope.signal));
  }

  /** Forgets the marks of the document before. */
  protected abstract reset(): void;
  /** Draws the tab's pages and tools. */
  protected abstract draw(): void;

  async load(path: string): Promise<void> {
    this.reset();
    startLoading(this.doc, path);
    clearResultLine(this.v.result);
    drawPagesFrame(this.v, this.doc);
    try {
      const got = await this.loads.run(() =>
        this.ctx.busy.run('Загрузка страниц…', () => pdfApi.loadPageThumbnails(path)),
      );
      finishLoading(this.doc, thumbsOf(got));
    } catch (err) {
      finishLoading(this.doc, null);
      drawPagesFrame(this.v, this.doc);
      showError(err);
      return;
    }
    drawPagesFrame(this.v, this.doc);
    this.draw();
  }

  protected async pick(): Promise<void> {
    try {
      const path = await this.ctx.scope.guard(pdfApi.dialogOpenPdfEditor());
      if (path && path.trim()) await this.load(path);
    } catch (err) {
      showError(err);
    }
  }

  /** Asks where to save (starting in Downloads), runs the write with the busy overlay and
   * shows where the result went. Cancel ends silently. */
  protected async saveAs(suggested: string, write: (out: string) => Promise<SavedPDF>): Promise<void> {
    const { scope, busy } = this.ctx;
    const out = await scope.guard(pdfApi.dialogSavePdfDownloads(suggested));
    if (!out || !out.trim()) return;
    const saved = await scope.guard(busy.run('Сохранение PDF…', () => write(out)));
    this.done(saved.output || out, saved);
  }

  /** Where the result went, and what became of its source's protection. */
  protected done(where: string, saved: SavedPDF): void {
    resultLine(this.v.result, 'Готово', where, openFolder, protectionText(saved.protection));
    message(withProtection('Готово', saved.protection));
  }
}

class SplitController extends PagesController {
  private readonly s = splitState();
  protected readonly v: SplitView;
  private readonly marks = {
    cut: (page: number) => {
      cutAfter(this.s, page);
      this.draw();
    },
    tick: (page: number, on: boolean) => {
      tick(this.s, page, on);
      this.draw();
    },
  };

  constructor(panel: HTMLElement, ctx: TabContext) {
    super(ctx);
    this.v = buildSplitView(panel, () => void this.pick(), {
      mode: (value) => {
        this.s.mode = splitModeOf(value);
        this.draw();
      },
      run: () => void this.run(),
      ...this.marks,
    });
    this.addProtectionChoice();
  }

  protected reset(): void {
    clearSplit(this.s);
  }

  protected draw(): void {
    drawSplit(this.v, this.doc.thumbs, this.s, splitControls(this.s, this.doc.thumbs.length), this.marks);
  }

  private async run(): Promise<void> {
    const path = this.doc.path;
    const r = splitRun(this.s, path);
    try {
      if (r.kind === 'refused') {
        message(r.message);
      } else if (r.kind === 'points') {
        const folder = await this.ctx.scope.guard(pdfApi.dialogPickSaveFolder());
        if (!folder || !folder.trim()) return;
        const saved = await this.ctx.scope.guard(
          this.ctx.busy.run('Разделение PDF…', () =>
            pdfApi.splitAtPointsInto(path, r.cuts, folder, removeProtection()),
          ),
        );
        this.done(folder, saved);
      } else {
        await this.saveAs(r.suggested, (out) => pdfApi.extractSelectedInto(path, r.pages, out, removeProtection()));
      }
    } catch (err) {
      showError(err);
    }
  }
}

class RotateController extends PagesController {
  private readonly angles = new Map<number, number>();
  protected readonly v: RotateView;
  private readonly turnOne = (page: number, delta: number) => {
    turn(this.angles, page, delta);
    this.draw();
  };

  constructor(panel: HTMLElement, ctx: TabContext) {
    super(ctx);
    this.v = buildRotateView(panel, () => void this.pick(), {
      turnAll: (delta) => {
        turnAll(this.angles, this.doc.thumbs.length, delta);
        this.draw();
      },
      reset: () => {
        this.angles.clear();
        this.draw();
      },
      apply: () => void this.apply(),
    });
    this.addProtectionChoice();
  }

  protected reset(): void {
    this.angles.clear();
  }

  protected draw(): void {
    drawRotate(this.v, this.doc.thumbs, this.angles, rotateSummary(this.angles.size), this.turnOne);
  }

  private async apply(): Promise<void> {
    const path = this.doc.path;
    const r = rotateRun(this.angles, path);
    if (r.kind === 'refused') return message(r.message);
    try {
      await this.saveAs(r.suggested, (out) => pdfApi.rotatePerPageInto(path, r.angles, out, removeProtection()));
    } catch (err) {
      showError(err);
    }
  }
}

export function mountSplitTab(panel: HTMLElement, ctx: TabContext): PagesTab {
  return new SplitController(panel, ctx);
}

export function mountRotateTab(panel: HTMLElement, ctx: TabContext): PagesTab {
  return new RotateController(panel, ctx);
}
