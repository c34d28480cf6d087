// The crop tab: a picture or a PDF page with a selection that is cut out and saved.
import * as pdfApi from '../../api/pdftools';
import { baseName } from '../../ui/text';
import { Latest } from '../../ui/latest';
import { clearResultLine, message, resultLine, showError, type TabContext, openFolder } from './views';
import { buildCropView, drawCutOut, drawSelection, type CropElements } from './cropviews';
import {
  BUTTON_FACTOR,
  clampSelection,
  cropKind,
  display,
  dragRect,
  pageRow,
  pictureUrl,
  refit,
  settleSelection,
  sourceRect,
  toPreviewPixels,
  wheelZoom,
  zoomView,
  type CropView,
  type Drag,
  type Handle,
  type Point,
  type Rect,
} from './cropmodel';

export interface CropTab {
  /** Opens an image or a PDF for cropping. */
  load(path: string): Promise<void>;
  /** Fits the view to the panel again, keeping the selection (after the tab is shown). */
  refit(): void;
}

type Gesture = Drag | { type: 'pan'; x: number; y: number; left: number; top: number };

/** The open file and what was read from it. */
interface Source {
  path: string;
  kind: 'image' | 'pdf';
  imgW: number;
  imgH: number;
  pages: number;
  page0: number;
}

/** Loads a data URL into a picture; rejects with the given text when it does not load. */
async function loadPicture(url: string, failure: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } catch {
    throw new Error(failure);
  }
  if (img.naturalWidth === 0) throw new Error(failure);
  return img;
}

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement)
    return true;
  return target instanceof HTMLInputElement && target.type !== 'checkbox' && target.type !== 'radio';
}

class CropController implements CropTab {
  private readonly v: CropElements;
  private src: Source | null = null;
  private readonly view: CropView = { base: { w: 1, h: 1 }, zoom: 1, sel: null };
  private last: Rect | null = null;
  private gesture: Gesture | null = null;
  /** The running gesture's rectangle before clamping: a click leaves it empty. */
  private raw: Rect | null = null;
  private gestureEnd: AbortController | null = null;
  private spaceHeld = false;
  /** Only the newest of overlapping loads may show its answer. */
  private readonly loads: Latest;

  constructor(
    private readonly panel: HTMLElement,
    private readonly ctx: TabContext,
  ) {
    this.loads = new Latest(ctx.scope);
    this.v = buildCropView(panel, {
      pick: () => void this.pick(),
      page: (delta) => void this.turnPage(delta),
      zoomIn: () => this.zoom(this.view.zoom * BUTTON_FACTOR),
      zoomOut: () => this.zoom(this.view.zoom / BUTTON_FACTOR),
      fit: () => this.refit(),
      crop: () => this.crop(),
      save: () => void this.save(),
    });
    const { scope } = ctx;
    const vp = this.v.viewport;
    vp.addEventListener('pointerdown', (ev) => this.onPointerDown(ev));
    // The middle button would start the browser's own scrolling.
    vp.addEventListener('mousedown', (ev) => ev.button === 1 && ev.preventDefault());
    vp.addEventListener('auxclick', (ev) => ev.button === 1 && ev.preventDefault());
    vp.addEventListener('wheel', (ev) => this.onWheel(ev), { passive: false });
    vp.addEventListener('dragstart', (ev) => ev.preventDefault());
    scope.listen(document, 'keydown', (ev) => this.onKey(ev, true));
    scope.listen(document, 'keyup', (ev) => this.onKey(ev, false));
    window.addEventListener('blur', () => this.setSpace(false), { signal: scope.signal });
    window.addEventListener(
      'resize',
      () => {
        if (this.active()) this.refit();
      },
      { signal: scope.signal },
    );
    scope.onEnd(() => {
      this.endGesture();
      this.src = null;
      this.view.sel = null;
      this.last = null;
    });
  }

  private active(): boolean {
    return this.panel.classList.contains('active');
  }

  private async pick(): Promise<void> {
    try {
      const p = await this.ctx.scope.guard(pdfApi.dialogOpenCropSource());
      if (p && p.trim()) await this.load(p);
    } catch (err) {
      showError(err);
    }
  }

  async load(path: string): Promise<void> {
    const kind = cropKind(path);
    if (!kind) {
      message('Поддерживаются PDF, PNG и JPEG');
      return;
    }
    if (kind === 'pdf') {
      await this.showPage(path, 0, true);
      return;
    }
    let got: { p: pdfApi.CropPreview; img: HTMLImageElement };
    try {
      got = await this.loads.run(() =>
        this.ctx.busy.run('Загрузка изображения…', async () => {
          const p = await pdfApi.imageForCrop(path);
          return { p, img: await loadPicture(pictureUrl(path, p.imageBase64), 'Не удалось загрузить изображение') };
        }),
      );
    } catch (err) {
      showError(err);
      return;
    }
    this.opened(path, kind, got.p, got.img, 0);
    this.v.pageRow.hidden = true;
    this.v.allRow.hidden = true;
    this.v.removeRow.hidden = true;
    this.showStage();
  }

  /** Shows page index of a PDF; a new file also replaces the state of the previous one. */
  private async showPage(path: string, index: number, fresh: boolean): Promise<void> {
    let got: { p: pdfApi.CropPreview; img: HTMLImageElement };
    try {
      got = await this.loads.run(() =>
        this.ctx.busy.run(`Загрузка страницы ${index + 1}…`, async () => {
          const p = await pdfApi.pageImageForCrop(path, index);
          return { p, img: await loadPicture(pictureUrl(path, p.imageBase64), 'Не удалось показать страницу') };
        }),
      );
    } catch (err) {
      showError(err);
      return;
    }
    const pages = Math.max(1, got.p.pages);
    const page0 = Math.max(0, Math.min(index, pages - 1));
    if (fresh || !this.src) {
      this.opened(path, 'pdf', got.p, got.img, page0);
      this.v.allPages.checked = false;
      this.v.removeOutside.checked = true;
    } else {
      this.src = { ...this.src, imgW: got.p.imgW, imgH: got.p.imgH, pages, page0 };
      this.v.picture.src = got.img.src;
      this.forgetCutOut();
    }
    this.v.allRow.hidden = pages <= 1;
    this.v.removeRow.hidden = false;
    this.v.pageRow.hidden = pages <= 1;
    const row = pageRow(page0, pages);
    this.v.pageLabel.textContent = row.label;
    this.v.prevBtn.disabled = !row.prev;
    this.v.nextBtn.disabled = !row.next;
    this.view.sel = null;
    this.showStage();
  }

  private async turnPage(delta: number): Promise<void> {
    if (!this.src || this.src.kind !== 'pdf') return;
    await this.showPage(this.src.path, this.src.page0 + delta, false);
  }

  /** A new file replaces everything the previous one left. */
  private opened(path: string, kind: Source['kind'], p: pdfApi.CropPreview, img: HTMLImageElement, page0: number) {
    this.endGesture();
    this.src = { path, kind, imgW: p.imgW, imgH: p.imgH, pages: Math.max(1, p.pages), page0 };
    this.view.sel = null;
    this.view.zoom = 1;
    this.v.picture.src = img.src;
    this.v.fileLine.textContent = baseName(path);
    this.v.fileLine.title = path;
    this.v.fileLine.hidden = false;
    this.v.cropBtn.disabled = false;
    clearResultLine(this.v.resultLine);
    this.forgetCutOut();
  }

  private showStage(): void {
    this.v.stage.hidden = false;
    this.ctx.scope.frame(() => this.refit());
  }

  /** Fits the preview to the viewport at zoom 1, keeping the selection's shares. */
  refit(): void {
    if (!this.src) return;
    const { imgW, imgH } = this.src;
    const pic = this.v.picture;
    const [w, h] = imgW > 0 && imgH > 0 ? [imgW, imgH] : [pic.naturalWidth, pic.naturalHeight];
    refit(this.view, this.v.viewport.clientWidth, w, h);
    this.layout();
  }

  private layout(): void {
    if (!this.view.sel) return;
    const d = display(this.view);
    this.view.sel = clampSelection(this.view.sel, d);
    drawSelection(this.v, this.view.sel, d, this.view.zoom);
  }

  /** The cut-out no longer matches the selection. */
  private forgetCutOut(): void {
    this.last = null;
    this.v.resultBox.hidden = true;
    this.v.saveBtn.disabled = true;
  }

  private zoom(z: number, anchor?: Point): void {
    if (!this.src || !this.view.sel) return;
    const vp = this.v.viewport;
    const at = anchor ?? { x: vp.clientWidth / 2, y: vp.clientHeight / 2 };
    const scroll = zoomView(this.view, z, { x: vp.scrollLeft, y: vp.scrollTop }, at);
    if (!scroll) return;
    this.layout();
    vp.scrollLeft = scroll.x;
    vp.scrollTop = scroll.y;
  }

  private onWheel(ev: WheelEvent): void {
    if (!ev.ctrlKey || !this.src) return;
    ev.preventDefault();
    const r = this.v.viewport.getBoundingClientRect();
    const vp = this.v.viewport;
    this.zoom(wheelZoom(this.view.zoom, ev.deltaY), {
      x: ev.clientX - r.left - vp.clientLeft,
      y: ev.clientY - r.top - vp.clientTop,
    });
  }

  private onKey(ev: KeyboardEvent, down: boolean): void {
    if (ev.code !== 'Space' && ev.key !== ' ') return;
    if (!down) {
      if (this.spaceHeld) ev.preventDefault();
      this.setSpace(false);
      return;
    }
    if (!this.active() || isTextField(ev.target)) return;
    // Without a file a focused button keeps its Space; with one, Space pans and does not
    // scroll the page or press the button again.
    if (!this.src) return;
    ev.preventDefault();
    this.setSpace(true);
  }

  private setSpace(on: boolean): void {
    this.spaceHeld = on;
    this.v.viewport.classList.toggle('crop-viewport--pan', on);
  }

  /** The pointer relative to the preview, so scrolling in between does not move it. */
  private atCanvas(ev: PointerEvent): Point {
    const r = this.v.canvas.getBoundingClientRect();
    return { x: ev.clientX - r.left, y: ev.clientY - r.top };
  }

  private onPointerDown(ev: PointerEvent): void {
    if (!this.src || !this.view.sel || this.gesture) return;
    const vp = this.v.viewport;
    if (ev.button === 1 || (ev.button === 0 && this.spaceHeld)) {
      ev.preventDefault();
      this.gesture = { type: 'pan', x: ev.clientX, y: ev.clientY, left: vp.scrollLeft, top: vp.scrollTop };
      vp.classList.add('crop-viewport--panning');
    } else if (ev.button === 0) {
      ev.preventDefault();
      const from = this.atCanvas(ev);
      const target = ev.target as Element;
      const handle = target.closest<HTMLElement>('[data-handle]')?.dataset.handle as Handle | undefined;
      const start = { ...this.view.sel };
      if (handle) {
        this.gesture = { type: 'resize', handle, from, start };
        this.raw = start;
      } else if (target.closest('.crop-sel')) {
        this.gesture = { type: 'move', from, start };
        this.raw = start;
      } else {
        this.gesture = { type: 'create', from };
        this.track({ ...from, w: 0, h: 0 });
      }
    } else {
      return;
    }
    // Window-wide listeners only while the gesture runs.
    this.gestureEnd = new AbortController();
    const signal = this.gestureEnd.signal;
    document.addEventListener('pointermove', (e) => this.onPointerMove(e), { signal });
    document.addEventListener('pointerup', () => this.finishGesture(), { signal });
    document.addEventListener('pointercancel', () => this.finishGesture(), { signal });
  }

  /** The selection follows the gesture; any change makes the cut-out stale. */
  private track(raw: Rect): void {
    this.raw = raw;
    this.view.sel = raw;
    this.forgetCutOut();
    this.layout();
  }

  private onPointerMove(ev: PointerEvent): void {
    const g = this.gesture;
    if (!g) return;
    if (g.type === 'pan') {
      this.v.viewport.scrollLeft = g.left - (ev.clientX - g.x);
      this.v.viewport.scrollTop = g.top - (ev.clientY - g.y);
      return;
    }
    this.track(dragRect(g, this.atCanvas(ev), display(this.view)));
  }

  private finishGesture(): void {
    const g = this.gesture;
    const raw = this.raw;
    this.endGesture();
    if (!g || g.type === 'pan' || !raw) return;
    this.view.sel = settleSelection(raw, display(this.view));
    this.layout();
  }

  private endGesture(): void {
    this.gestureEnd?.abort();
    this.gestureEnd = null;
    this.gesture = null;
    this.raw = null;
    this.v.viewport.classList.remove('crop-viewport--panning');
  }

  private crop(): void {
    const src = this.src;
    if (!src || !this.view.sel) {
      message('Сначала выберите файл и область');
      return;
    }
    const pic = this.v.picture;
    if (src.imgW <= 0 || src.imgH <= 0 || !pic.complete || pic.naturalWidth === 0) {
      message('Превью не готово');
      return;
    }
    this.layout();
    const r = toPreviewPixels(this.view.sel, display(this.view), src.imgW, src.imgH);
    if (r.w <= 0 || r.h <= 0) {
      message('Область обрезки пуста');
      return;
    }
    try {
      drawCutOut(this.v, pic, r, sourceRect(r, src.imgW, src.imgH), src.imgW, src.imgH);
    } catch (err) {
      showError(err);
      return;
    }
    this.v.resultBox.hidden = false;
    this.last = r;
    this.v.saveBtn.disabled = false;
    message('Предпросмотр готов — нажмите «Сохранить»');
  }

  private async save(): Promise<void> {
    const src = this.src;
    const r = this.last;
    if (!src || !r || r.w <= 0 || r.h <= 0) {
      message('Сначала нажмите «Обрезать»');
      return;
    }
    const all = this.v.allPages.checked;
    const removeOutside = this.v.removeOutside.checked;
    try {
      const out = await this.ctx.scope.guard(
        this.ctx.busy.run('Обрезка…', () =>
          src.kind === 'image'
            ? pdfApi.cropImageTo(src.path, r.x, r.y, r.w, r.h)
            : pdfApi.cropPdfTo(src.path, src.page0, r, src.imgW, src.imgH, all, removeOutside),
        ),
      );
      if (!out || !out.trim()) return;
      resultLine(this.v.resultLine, 'Сохранено', out, openFolder);
      message('Готово');
    } catch (err) {
      showError(err);
    }
  }
}

export function mountCropTab(panel: HTMLElement, ctx: TabContext): CropTab {
  return new CropController(panel, ctx);
}
