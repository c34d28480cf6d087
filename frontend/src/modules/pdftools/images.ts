// The images-to-PDF and PDF-to-images tabs: each builds its result in a temporary place, and
// "Сохранить…" copies it where the user wants it. The state and its rules live in
// imagesmodel.ts, the drawing in imagesviews.ts; this wires them to the backend.
import Sortable from 'sortablejs';
import * as pdfApi from '../../api/pdftools';
import { Latest } from '../../ui/latest';
import {
  chooseImages,
  choosePdf,
  defaultLayout,
  imagesLook,
  imagesState,
  layoutRequest,
  orientationApplies,
  pdfImagesLook,
  pdfImagesState,
  readLayout,
  removeImage,
  reorderImages,
  tilesOf,
} from './imagesmodel';
import {
  buildImagesView,
  buildPdfImagesView,
  drawImages,
  drawLayout,
  drawPageThumbs,
  drawPdfImages,
  drawTiles,
  readLayoutChoice,
  readPdfImagesChoice,
  showPreview,
  tileOrder,
  type ImagesView,
  type PdfImagesView,
} from './imagesviews';
import { pdfImagesSettings, thumbsOf } from './model';
import type { FileTab } from './textprotect';
import { clearResultLine, message, openFolder, resultLine, showError, type TabContext } from './views';

export interface ImagesTab {
  load(paths: string[]): void;
}

class ImagesController implements ImagesTab {
  private readonly s = imagesState();
  private readonly v: ImagesView;
  // A new list stops the previews of the older one and makes a PDF still being built stale.
  private readonly previews: Latest;
  private readonly builds: Latest;
  private layout = defaultLayout();
  // Previews already fetched, by path, so a reordered or shortened list draws at once.
  private readonly pictures = new Map<string, string>();

  constructor(
    panel: HTMLElement,
    private readonly ctx: TabContext,
  ) {
    this.previews = new Latest(ctx.scope);
    this.builds = new Latest(ctx.scope);
    this.v = buildImagesView(panel, {
      pick: () => void this.pick(),
      build: () => void this.build(),
      save: () => void this.save(),
      layout: () => this.readLayout(),
      remove: (i) => {
        if (removeImage(this.s, i)) this.changed();
      },
    });
    drawLayout(this.v, this.layout, orientationApplies(this.layout));
    const sortable = Sortable.create(this.v.tiles, {
      animation: 0,
      forceFallback: true,
      fallbackOnBody: true,
      fallbackTolerance: 6,
      draggable: '.pg-cell',
      filter: '.pg-cell__remove',
      preventOnFilter: false,
      onEnd: () => {
        // The list is the model's: the tiles are drawn again in its new order.
        if (reorderImages(this.s, tileOrder(this.v))) this.changed();
      },
    });
    ctx.scope.onEnd(() => sortable.destroy());
  }

  load(paths: string[]): void {
    if (!chooseImages(this.s, paths)) return;
    this.pictures.clear();
    this.changed();
  }

  /** The list changed: the PDF of the old one is gone, and the tiles follow the new one. */
  private changed(): void {
    this.builds.drop();
    clearResultLine(this.v.result);
    this.draw();
    const tiles = tilesOf(this.s.images);
    const imgs = drawTiles(this.v, tiles);
    void this.previews.run(async (fetching) => {
      for (const [i, t] of tiles.entries()) {
        if (!t.mime) continue;
        let url = this.pictures.get(t.path);
        if (!url) {
          // A preview that cannot be made keeps its placeholder; building reports the file.
          const got = await fetching.wait(pdfApi.imageForCrop(t.path).catch(() => null));
          if (!got) continue;
          url = `data:${t.mime};base64,${got.imageBase64}`;
          this.pictures.set(t.path, url);
        }
        showPreview(imgs[i], url);
      }
    });
  }

  private readLayout(): void {
    const c = readLayoutChoice(this.v);
    this.layout = readLayout(c.pageSize, c.orientation, c.margin);
    drawLayout(this.v, this.layout, orientationApplies(this.layout));
    // A PDF built with the old layout is not what the controls now say.
    if (this.s.built) {
      this.s.built = '';
      this.builds.drop();
      clearResultLine(this.v.result);
      this.draw();
    }
  }

  private draw(): void {
    drawImages(this.v, imagesLook(this.s));
  }

  private async pick(): Promise<void> {
    try {
      const got = await this.ctx.scope.guard(pdfApi.dialogOpenImages());
      if (got && got.length) this.load(got);
    } catch (err) {
      showError(err);
    }
  }

  private async build(): Promise<void> {
    const list = this.s.images;
    if (list.length === 0) {
      message('Сначала выберите изображения');
      return;
    }
    const layout = layoutRequest(this.layout);
    try {
      this.s.built = await this.builds.run(() =>
        this.ctx.busy.run('Сборка PDF из изображений…', () => pdfApi.imagesToPdf(list, layout)),
      );
      this.draw();
      message('PDF собран');
    } catch (err) {
      showError(err);
    }
  }

  private async save(): Promise<void> {
    const built = this.s.built;
    if (!built) {
      message('Сначала соберите PDF');
      return;
    }
    const { scope, busy } = this.ctx;
    try {
      const target = await scope.guard(pdfApi.dialogSavePdfDownloads('images.pdf'));
      if (!target || !target.trim()) return;
      const written = await scope.guard(busy.run('Сохранение PDF…', () => pdfApi.copyFileTo(built, target)));
      resultLine(this.v.result, 'Сохранено', written, openFolder);
      message('Готово');
    } catch (err) {
      showError(err);
    }
  }
}

class PdfImagesController implements FileTab {
  private readonly s = pdfImagesState();
  private readonly v: PdfImagesView;
  // A newer file drops the thumbnails and the conversion of the older one.
  private readonly thumbnails: Latest;
  private readonly conversions: Latest;

  constructor(
    panel: HTMLElement,
    private readonly ctx: TabContext,
  ) {
    this.thumbnails = new Latest(ctx.scope);
    this.conversions = new Latest(ctx.scope);
    this.v = buildPdfImagesView(panel, {
      pick: () => void this.pick(),
      convert: () => void this.convert(),
      save: () => void this.save(),
    });
  }

  async load(path: string): Promise<void> {
    choosePdf(this.s, path);
    this.conversions.drop();
    clearResultLine(this.v.result);
    this.draw();
    drawPageThumbs(this.v, 'loading');
    try {
      drawPageThumbs(this.v, thumbsOf(await this.thumbnails.run(() => pdfApi.loadPageThumbnails(path))));
    } catch {
      drawPageThumbs(this.v, null);
    }
  }

  private draw(): void {
    drawPdfImages(this.v, pdfImagesLook(this.s));
  }

  private async pick(): Promise<void> {
    try {
      const p = await this.ctx.scope.guard(pdfApi.dialogOpenPdfEditor());
      if (p && p.trim()) await this.load(p);
    } catch (err) {
      showError(err);
    }
  }

  private async convert(): Promise<void> {
    const source = this.s.path;
    if (!source) {
      message('Сначала выберите PDF');
      return;
    }
    const c = readPdfImagesChoice(this.v);
    const { format, dpi } = pdfImagesSettings(c.format, c.dpi);
    try {
      const folder = await this.conversions.run(() =>
        this.ctx.busy.run('Преобразование страниц в изображения…', () => pdfApi.pdfToImages(source, format, dpi)),
      );
      this.s.folder = folder;
      this.s.format = format;
      this.draw();
      message('Готово');
    } catch (err) {
      showError(err);
    }
  }

  private async save(): Promise<void> {
    const folder = this.s.folder;
    if (!folder) {
      message('Сначала преобразуйте PDF');
      return;
    }
    const { scope, busy } = this.ctx;
    try {
      const target = await scope.guard(pdfApi.dialogPickSaveFolder());
      if (!target || !target.trim()) return;
      const copied = await scope.guard(
        busy.run('Сохранение изображений…', () => pdfApi.copyDirFilesTo(folder, target)),
      );
      resultLine(this.v.result, `Сохранено изображений: ${copied}`, target, openFolder);
      message('Готово');
    } catch (err) {
      showError(err);
    }
  }
}

export function mountImagesTab(panel: HTMLElement, ctx: TabContext): ImagesTab {
  return new ImagesController(panel, ctx);
}

export function mountPdfImagesTab(panel: HTMLElement, ctx: TabContext): FileTab {
  return new PdfImagesController(panel, ctx);
}
