// The page editor tab: one page of the document's working copy at a time, with a drawing
// surface over it (pencil, eraser, editable rectangles and ellipses), undo per page, zoom, and
// saving, where the marks are written over the pages as paths.
import * as pdfApi from '../../api/pdftools';
import { errorText } from '../../ui/text';
import { Latest, type Ticket } from '../../ui/latest';
import { removeProtection, withProtection } from '../../ui/protection';
import type { Protection } from '../../api/pdftools';
import { isPdf } from './model';
import { message, showError, type TabContext } from './views';
import {
  EditModel,
  RENDER_DPI,
  cursorFor,
  eraserWidth,
  isTypingTarget,
  keyCommand,
  statusText,
  thicknessOf,
  toSurface,
  zoomAfterWheel,
  editedPage,
  type Point,
  type Stroke,
  type Tool,
} from './editmodel';
import {
  buildEditorView,
  drawActiveSwatch,
  drawActiveTool,
  drawSelection,
  drawShapes,
  drawStroke,
  drawZoom,
  loadImage,
  type EditorView,
} from './editviews';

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

const PAGE_FAILED = 'не удалось показать страницу';

/** The path the backend writes for an output: ".pdf" is added when missing. */
function pdfPath(output: string): string {
  return output.toLowerCase().endsWith('.pdf') ? output : `${output}.pdf`;
}

class EditorController implements EditorTab {
  private readonly m = new EditModel();
  private readonly v: EditorView;
  /** The freehand layer: the surface's size, drawn under the shapes. */
  private readonly layer = document.createElement('canvas');
  private readonly listeners = new AbortController();
  private readonly guard: <T>(p: Promise<T>) => Promise<T>;
  /** The pen or eraser stroke in progress: shown over the layer, put into it at the end. */
  private stroke: Stroke | null = null;
  /** Page loads and layer loads: an older one answering late is dropped. */
  private readonly pageLoads: Latest;
  private readonly layerLoads: Latest;
  private layerLoading = false;
  private redrawQueued = false;
  /** The thickness slider is being dragged: its first move recorded the undo entry. */
  private sliding = false;
  private destroyed = false;

  constructor(
    private readonly panel: HTMLElement,
    private readonly ctx: TabContext,
    private readonly hooks: Partial<EditorHooks>,
  ) {
    this.guard = (p) => ctx.scope.guard(p);
    this.pageLoads = new Latest(ctx.scope);
    this.layerLoads = new Latest(ctx.scope);
    this.v = buildEditorView(panel, () => void this.pick());
    this.wire();
  }

  // ---- the four operations ----

  openPdf(path: string): Promise<void> {
    // Showing the tab again opens its document again: the edits of that same document stay.
    if (path.trim() !== '' && path === this.m.path && this.m.isOpen) return Promise.resolve();
    return this.open(path, 0);
  }

  async openFirstPdfFromDrop(paths: string[]): Promise<void> {
    const pdfs = paths.filter((p) => typeof p === 'string' && isPdf(p));
    if (pdfs.length === 0) return;
    if (this.hooks.openPaths) await this.hooks.openPaths(pdfs);
    else await this.openPdf(pdfs[0]);
  }

  getCurrentPath(): string {
    return this.m.path;
  }

  destroy(): void {
    this.destroyed = true;
    this.listeners.abort();
    this.m.release();
  }

  // ---- wiring ----

  private wire(): void {
    const v = this.v;
    const opts = { signal: this.listeners.signal };
    const on = <K extends keyof HTMLElementEventMap>(
      el: HTMLElement,
      type: K,
      fn: (ev: HTMLElementEventMap[K]) => void,
    ) => el.addEventListener(type, fn, opts);

    on(v.openBtn, 'click', () => void this.pick());
    on(v.prevBtn, 'click', () => void this.showPage(this.m.page - 1));
    on(v.nextBtn, 'click', () => void this.showPage(this.m.page + 1));
    for (const [tool, b] of v.toolBtns) on(b, 'click', () => this.chooseTool(tool));
    for (const b of v.swatches) {
      on(b, 'click', () => {
        drawActiveSwatch(v, b);
        if (this.m.setColor(b.dataset.color ?? '')) this.redraw();
      });
    }
    on(v.fill, 'change', () => {
      if (this.m.setFill(v.fill.checked)) this.redraw();
    });
    on(v.thickness, 'input', () => {
      v.thicknessValue.textContent = v.thickness.value;
      if (this.m.setThickness(thicknessOf(v.thickness.value), !this.sliding)) {
        this.sliding = true;
        this.redraw();
      }
    });
    on(v.thickness, 'change', () => {
      this.sliding = false;
    });
    on(v.undoBtn, 'click', () => this.undoRedo('undo'));
    on(v.redoBtn, 'click', () => this.undoRedo('redo'));
    on(v.duplicateBtn, 'click', () => this.m.duplicateSelected() && this.redraw());
    on(v.deleteBtn, 'click', () => this.m.deleteSelected() && this.redraw());
    on(v.clearBtn, 'click', () => this.clearPage());
    on(v.saveBtn, 'click', () => void this.save());

    const s = v.surface;
    on(s, 'pointerdown', (ev) => this.onPress(ev));
    on(s, 'pointermove', (ev) => this.onMove(ev));
    on(s, 'pointerup', () => this.endGesture());
    on(s, 'pointercancel', () => this.endGesture());
    on(s, 'pointerleave', () => this.endGesture());
    v.viewport.addEventListener('wheel', (ev) => this.onWheel(ev), { ...opts, passive: false });
    this.ctx.scope.listen(document, 'keydown', (ev) => this.onKey(ev));
  }

  private async pick(): Promise<void> {
    if (this.destroyed) return;
    try {
      const path = await this.guard(pdfApi.dialogOpenPdfEditor());
      if (!path || !path.trim()) return;
      if (this.hooks.openPaths) await this.hooks.openPaths([path]);
      else await this.openPdf(path);
    } catch (err) {
      showError(err);
    }
  }

  // ---- document and pages ----

  /** Opens a document afresh at a page (0 unless continuing after a save). */
  private async open(path: string, page: number): Promise<void> {
    if (path.trim() === '') return;
    let start: number | null = null;
    try {
      start = await this.guard(
        this.ctx.busy.run('Открытие документа…', async () => {
          const count = await this.guard(pdfApi.editorPageCount(path));
          if (!(count > 0)) {
            message('В документе нет страниц');
            return null;
          }
          const first = Math.min(page, count - 1);
          this.m.open(path, count);
          this.m.goTo(first);
          this.v.picture.removeAttribute('src');
          this.v.stage.hidden = true;
          this.sizeBitmaps(0, 0);
          this.drawControls();
          return first;
        }),
      );
    } catch (err) {
      showError(err);
    }
    // Outside the busy work: a page load overtaken by a newer one never settles.
    if (start !== null) await this.showPage(start);
  }

  private async showPage(page: number): Promise<void> {
    const m = this.m;
    if (!m.isOpen || page < 0 || page >= m.pageCount) return;
    this.endGesture();
    m.goTo(page);
    try {
      await this.pageLoads.run((load) =>
        this.ctx.busy.run(`Загрузка страницы ${page + 1}…`, async () => {
          const url = await load.wait(pdfApi.editorRenderPage(m.path, page, RENDER_DPI));
          const pic = this.v.picture;
          pic.src = url;
          await load.wait(
            pic.decode().catch(() => {
              throw new Error(PAGE_FAILED);
            }),
          );
          this.sizeBitmaps(pic.naturalWidth, pic.naturalHeight);
          await this.loadLayer(this.layerLoads.start(), m.edits(page).layer);
          this.panel.classList.toggle('pe-landscape', pic.naturalWidth > pic.naturalHeight);
          this.panel.classList.toggle('pe-portrait', pic.naturalWidth <= pic.naturalHeight);
          this.v.stage.hidden = false;
          drawZoom(this.v, m.zoom);
          this.v.status.textContent = statusText(m.tool);
          this.redraw();
        }),
      );
    } catch (err) {
      showError(err);
    }
  }

  private sizeBitmaps(width: number, height: number): void {
    for (const c of [this.v.surface, this.layer]) {
      c.width = width;
      c.height = height;
    }
  }

  /** Puts a stored layer (or an empty one) into the freehand bitmap unless a newer layer
   * load or a clearing came meanwhile. Settles either way, so the page load goes on. */
  private async loadLayer(load: Ticket, url: string | null): Promise<void> {
    const img = url ? await loadImage(url).catch(() => null) : null;
    if (!load.current) return;
    const g = this.layer.getContext('2d')!;
    g.clearRect(0, 0, this.layer.width, this.layer.height);
    if (img) g.drawImage(img, 0, 0);
  }

  // ---- drawing ----

  private redraw(): void {
    const { surface } = this.v;
    const g = surface.getContext('2d');
    if (g && surface.width > 0) {
      g.clearRect(0, 0, surface.width, surface.height);
      g.drawImage(this.layer, 0, 0);
      // The surface holds nothing else yet, so an eraser stroke previews right here.
      if (this.stroke) drawStroke(g, this.stroke);
      drawShapes(g, this.m.shapes);
      const sel = this.m.visibleSelection;
      if (sel) drawSelection(g, sel);
    }
    this.drawControls();
  }

  /** One redraw per frame while the pointer moves. */
  private queueRedraw(): void {
    if (this.redrawQueued) return;
    this.redrawQueued = true;
    this.ctx.scope.frame(() => {
      this.redrawQueued = false;
      this.redraw();
    });
  }

  private drawControls(): void {
    const { m, v } = this;
    const open = m.isOpen;
    v.pageLabel.textContent = open ? `Стр. ${m.page + 1} / ${m.pageCount}` : '—';
    v.viewport.classList.toggle('pe-viewport--empty', !open);
    v.prevBtn.disabled = !open || m.page <= 0;
    v.nextBtn.disabled = !open || m.page >= m.pageCount - 1;
    v.saveBtn.disabled = m.edited.size === 0;
    v.undoBtn.disabled = !m.canUndo;
    v.redoBtn.disabled = !m.canRedo;
    v.duplicateBtn.disabled = v.deleteBtn.disabled = m.visibleSelection === null;
  }

  private chooseTool(tool: Tool): void {
    this.m.setTool(tool);
    drawActiveTool(this.v, tool);
    this.v.status.textContent = statusText(tool);
    this.v.surface.style.cursor = '';
    this.redraw();
  }

  // ---- pointer ----

  private point(ev: PointerEvent): Point {
    const s = this.v.surface;
    return toSurface(ev.clientX, ev.clientY, s.getBoundingClientRect(), s);
  }

  private onPress(ev: PointerEvent): void {
    if (!ev.isPrimary || (ev.pointerType === 'mouse' && ev.button !== 0)) return;
    if (!this.m.isOpen || this.layerLoading) return;
    // Suppressing the press keeps the focus where it was: a field left focused would take
    // the shortcuts meant for the drawing.
    ev.preventDefault();
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused !== document.body) focused.blur();
    const p = this.point(ev);
    const mode = this.m.press(p);
    if (mode === 'pen' || mode === 'erase') {
      this.stroke = {
        erase: mode === 'erase',
        color: this.m.color,
        width: mode === 'erase' ? eraserWidth(this.m.thickness) : this.m.thickness,
        points: [p],
      };
    } else if (mode === 'move') {
      this.v.fill.checked = this.m.fill;
    }
    this.redraw();
  }

  private onMove(ev: PointerEvent): void {
    if (!ev.isPrimary) return;
    const p = this.point(ev);
    const m = this.m;
    if (m.mode === 'none') {
      if (m.isOpen) this.v.surface.style.cursor = cursorFor(m.tool, m.shapes, m.selected, p.x, p.y);
      return;
    }
    const mode = m.drag(p);
    if ((mode === 'pen' || mode === 'erase') && this.stroke) this.stroke.points.push(p);
    this.queueRedraw();
  }

  /** Ends the gesture; a pen or eraser stroke goes into the freehand layer, which is kept as
   * the page's layer. */
  private endGesture(): void {
    const mode = this.m.release();
    const stroke = this.stroke;
    this.stroke = null;
    if ((mode === 'pen' || mode === 'erase') && stroke) {
      drawStroke(this.layer.getContext('2d')!, stroke);
      this.m.storeLayer(this.layer.toDataURL('image/png'), stroke);
    }
    if (mode !== 'none') this.redraw();
  }

  private onWheel(ev: WheelEvent): void {
    if (!ev.ctrlKey) return;
    ev.preventDefault();
    if (!this.m.isOpen) return;
    this.m.zoom = zoomAfterWheel(this.m.zoom, ev.deltaY);
    drawZoom(this.v, this.m.zoom);
  }

  // ---- commands ----

  private undoRedo(which: 'undo' | 'redo'): void {
    this.endGesture();
    if (!(which === 'undo' ? this.m.undo() : this.m.redo())) return;
    this.layerLoading = true;
    void this.loadLayer(this.layerLoads.start(), this.m.edits().layer).finally(() => {
      this.layerLoading = false;
      this.redraw();
    });
    this.redraw();
  }

  private clearPage(): void {
    this.endGesture();
    if (!this.m.clearPage()) return;
    this.layerLoads.drop(); // a layer still loading for an undo is no longer wanted
    this.layer.getContext('2d')!.clearRect(0, 0, this.layer.width, this.layer.height);
    this.redraw();
  }

  private onKey(ev: KeyboardEvent): void {
    if (this.destroyed || !this.m.isOpen || !this.panel.classList.contains('active')) return;
    const focus = document.activeElement as HTMLInputElement | null;
    if (isTypingTarget(focus) || isTypingTarget(ev.target as HTMLInputElement | null)) return;
    const cmd = keyCommand(ev);
    if (!cmd) return;
    const m = this.m;
    switch (cmd.kind) {
      case 'undo':
      case 'redo':
        ev.preventDefault();
        this.undoRedo(cmd.kind);
        return;
      case 'duplicate':
        ev.preventDefault();
        if (m.duplicateSelected()) this.redraw();
        return;
      case 'delete':
        if (m.deleteSelected()) {
          ev.preventDefault();
          this.redraw();
        }
        return;
      case 'deselect':
        if (m.visibleSelection) {
          m.deselect();
          this.redraw();
        }
        return;
      case 'nudge':
        if (m.nudge(cmd.dx, cmd.dy, performance.now())) {
          ev.preventDefault();
          this.redraw();
        }
        return;
    }
  }

  // ---- saving ----

  private async save(): Promise<void> {
    const m = this.m;
    if (!m.isOpen || m.edited.size === 0) {
      message('Нет правок для сохранения');
      return;
    }
    let output: string;
    try {
      output = await this.guard(pdfApi.dialogSavePdf('edited.pdf'));
    } catch (err) {
      showError(err);
      return;
    }
    if (!output || !output.trim()) return;
    this.endGesture();
    let saved = '';
    let protection: Protection | undefined;
    try {
      await this.guard(
        this.ctx.busy.run('Сохранение PDF…', async () => {
          const entries = m.editedPages().map((page) => editedPage(page, m.edits(page), RENDER_DPI));
          if (entries.length === 0) {
            message('Нет данных для сохранения');
            return;
          }
          const result = await this.guard(pdfApi.editorSaveEdits(m.path, entries, output, removeProtection()));
          protection = result?.protection;
          saved = pdfPath(output);
        }),
      );
    } catch (err) {
      message(errorText(err));
      return;
    }
    if (!saved) return;
    // The saved file is the document from now on: its pages already hold the edits.
    const page = m.page;
    m.path = saved;
    m.dropEdits();
    this.drawControls();
    this.hooks.saved?.(saved);
    message(withProtection(`PDF сохранён: ${saved}`, protection));
    await this.open(saved, page);
  }
}

/** Builds the tab in its panel; without one, the tab's operations do nothing. */
export function mountEditorTab(panel: HTMLElement | null, ctx: TabContext, hooks: EditorHooks): EditorTab {
  if (!panel) {
    return {
      openPdf: async () => undefined,
      openFirstPdfFromDrop: async () => undefined,
      getCurrentPath: () => '',
      destroy: () => undefined,
    };
  }
  return new EditorController(panel, ctx, hooks);
}
