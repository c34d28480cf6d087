// The images-to-PDF and PDF-to-images tabs' drawing. Nothing here calls the backend.
import type { PageThumb } from '../../api/pdftools';
import { h } from '../../ui/dom';
import {
  MARGINS,
  NO_FILE,
  ORIENTATIONS,
  PAGE_SIZES,
  defaultLayout,
  formatLabel,
  type ImagesLook,
  type LayoutChoice,
  type Option,
  type PdfImagesLook,
  type Tile,
} from './imagesmodel';
import { imageListText } from './model';
import { compactDrop, slider } from './views';

/** Shows a ready line, or hides it for "". */
function drawReady(el: HTMLElement, text: string): void {
  el.textContent = text;
  el.hidden = text === '';
}

// ---- images to PDF ----

export interface ImagesActions {
  pick(): void;
  build(): void;
  save(): void;
  /** The page layout controls changed. */
  layout(): void;
  /** The tile at index asks to leave the list. */
  remove(index: number): void;
}

export interface ImagesView {
  countLine: HTMLElement;
  tiles: HTMLElement;
  pageSize: HTMLSelectElement;
  orientation: HTMLSelectElement;
  margin: HTMLSelectElement;
  ready: HTMLElement;
  result: HTMLElement;
  buildBtn: HTMLButtonElement;
  saveBtn: HTMLButtonElement;
}

function choice<T extends string | number>(label: string, options: Option<T>[], chosen: T): HTMLSelectElement {
  return h(
    'select',
    { class: 'pt-select pt-select--short', 'aria-label': label },
    ...options.map((o) => h('option', { value: String(o.value), text: o.label, selected: o.value === chosen })),
  );
}

export function buildImagesView(panel: HTMLElement, act: ImagesActions): ImagesView {
  const countLine = h('div', { class: 'pt-file pt-file--list', text: imageListText([]) });
  const tiles = h('div', { class: 'pg-grid', hidden: true });
  const ready = h('p', { class: 'pt-hint pt-ready', hidden: true });
  const result = h('div', { class: 'pt-result', hidden: true });
  const pickBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать изображения…' });
  const buildBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Создать PDF', disabled: true });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить…', disabled: true });
  const d = defaultLayout();
  const pageSize = choice('Размер страницы', PAGE_SIZES, d.pageSize);
  const orientation = choice('Ориентация', ORIENTATIONS, d.orientation);
  const margin = choice('Поля', MARGINS, d.marginMm);
  for (const el of [pageSize, orientation, margin]) el.addEventListener('change', act.layout);
  pickBtn.addEventListener('click', act.pick);
  buildBtn.addEventListener('click', act.build);
  saveBtn.addEventListener('click', act.save);
  tiles.addEventListener('click', (ev) => {
    const btn = (ev.target as HTMLElement).closest<HTMLElement>('.pg-cell__remove');
    const cell = btn?.closest<HTMLElement>('.pg-cell');
    if (cell) act.remove(Number(cell.dataset.index));
  });
  const field = (label: string, el: HTMLElement) => h('label', { class: 'pt-field' }, h('span', { text: label }), el);
  panel.append(
    compactDrop(
      'Собрать PDF из изображений',
      'Нажмите, чтобы выбрать PNG, JPG, TIFF, BMP, GIF или WebP (по одному на страницу)',
      act.pick,
    ),
    countLine,
    tiles,
    h(
      'div',
      { class: 'pt-options pt-options--row' },
      field('Размер страницы', pageSize),
      field('Ориентация', orientation),
      field('Поля', margin),
    ),
    h('div', { class: 'pt-toolbar' }, pickBtn, buildBtn, saveBtn),
    ready,
    result,
  );
  return { countLine, tiles, pageSize, orientation, margin, ready, result, buildBtn, saveBtn };
}

export function readLayoutChoice(v: ImagesView): { pageSize: string; orientation: string; margin: string } {
  return { pageSize: v.pageSize.value, orientation: v.orientation.value, margin: v.margin.value };
}

/** Orientation is offered only where it means something. */
export function drawLayout(v: ImagesView, l: LayoutChoice, orientationApplies: boolean): void {
  v.orientation.disabled = !orientationApplies;
  v.orientation.title = orientationApplies ? '' : 'Страница повторяет форму изображения';
  v.pageSize.value = l.pageSize;
  v.margin.value = String(l.marginMm);
}

export function drawImages(v: ImagesView, look: ImagesLook): void {
  v.countLine.textContent = look.list;
  v.buildBtn.disabled = !look.canBuild;
  drawReady(v.ready, look.ready);
  v.saveBtn.disabled = !look.canSave;
}

/** One tile a chosen image, in list order, to be dragged into another place or removed; each
 * waits for its preview. The tiles' pictures in list order. */
export function drawTiles(v: ImagesView, tiles: Tile[]): HTMLImageElement[] {
  const imgs = tiles.map((t) => h('img', { alt: t.caption, hidden: true, draggable: 'false' }));
  v.tiles.replaceChildren(
    ...tiles.map((t, i) =>
      h(
        'div',
        { class: 'pg-cell pg-cell--movable', 'data-index': String(i), title: 'Перетащите, чтобы изменить порядок' },
        h('button', {
          type: 'button',
          class: 'pg-cell__remove',
          text: '×',
          title: 'Убрать из списка',
          'aria-label': `Убрать ${t.caption}`,
        }),
        imgs[i],
        // A file the page cannot preview shows its kind instead of waiting for ever.
        h('div', { class: 'pg-cell__wait', text: t.mime ? '…' : formatLabel(t.path) }),
        h('div', { class: 'pg-cell__num', text: t.caption, title: t.path }),
      ),
    ),
  );
  v.tiles.hidden = tiles.length === 0;
  return imgs;
}

/** The order the tiles stand in now, as indices of the list they were drawn from. */
export function tileOrder(v: ImagesView): number[] {
  return [...v.tiles.querySelectorAll<HTMLElement>('.pg-cell')].map((el) => Number(el.dataset.index));
}

/** A tile's preview came: it replaces the waiting mark. */
export function showPreview(img: HTMLImageElement, src: string): void {
  img.src = src;
  img.hidden = false;
  img.nextElementSibling?.remove();
}

// ---- PDF to images ----

export interface PdfImagesActions {
  pick(): void;
  convert(): void;
  save(): void;
}

export interface PdfImagesView {
  fileLine: HTMLElement;
  grid: HTMLElement;
  format: HTMLSelectElement;
  dpi: HTMLInputElement;
  ready: HTMLElement;
  result: HTMLElement;
  convertBtn: HTMLButtonElement;
  saveBtn: HTMLButtonElement;
}

export function buildPdfImagesView(panel: HTMLElement, act: PdfImagesActions): PdfImagesView {
  const fileLine = h('div', { class: 'pt-file', text: NO_FILE });
  const grid = h('div', { class: 'pg-grid', hidden: true });
  const format = h(
    'select',
    { class: 'pt-select pt-select--short', 'aria-label': 'Формат' },
    h('option', { value: 'png', text: 'PNG', selected: true }),
    h('option', { value: 'jpeg', text: 'JPEG' }),
  );
  const dpi = slider('Разрешение (DPI)', 72, 300, 6, 150);
  const ready = h('p', { class: 'pt-hint pt-ready', hidden: true });
  const result = h('div', { class: 'pt-result', hidden: true });
  const pickBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать PDF…' });
  const convertBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'В изображения', disabled: true });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить…', disabled: true });
  pickBtn.addEventListener('click', act.pick);
  convertBtn.addEventListener('click', act.convert);
  saveBtn.addEventListener('click', act.save);
  panel.append(
    compactDrop('Преобразовать PDF в изображения', 'Перетащите PDF сюда или нажмите для выбора файла', act.pick),
    fileLine,
    grid,
    h(
      'div',
      { class: 'pt-options' },
      h('label', { class: 'pt-field' }, h('span', { text: 'Формат' }), format),
      dpi.row,
    ),
    h('div', { class: 'pt-toolbar' }, pickBtn, convertBtn, saveBtn),
    ready,
    result,
  );
  return { fileLine, grid, format, dpi: dpi.input, ready, result, convertBtn, saveBtn };
}

export function drawPdfImages(v: PdfImagesView, look: PdfImagesLook): void {
  v.fileLine.textContent = look.file;
  v.fileLine.title = look.title;
  v.convertBtn.disabled = !look.canConvert;
  drawReady(v.ready, look.ready);
  v.saveBtn.disabled = !look.canSave;
}

/** The page thumbnails: a note while they load, the pages, or nothing (null: none came). */
export function drawPageThumbs(v: PdfImagesView, thumbs: PageThumb[] | 'loading' | null): void {
  if (thumbs === 'loading') {
    v.grid.replaceChildren(h('div', { class: 'pt-hint', text: 'Загрузка превью…' }));
    v.grid.hidden = false;
    return;
  }
  const list = thumbs ?? [];
  v.grid.replaceChildren(
    ...list.map((t, i) =>
      h(
        'div',
        { class: 'pg-cell' },
        h('img', { src: t.thumb, alt: `Страница ${i + 1}` }),
        h('div', { class: 'pg-cell__num', text: String(i + 1) }),
      ),
    ),
  );
  v.grid.hidden = list.length === 0;
}

export function readPdfImagesChoice(v: PdfImagesView): { format: string; dpi: string } {
  return { format: v.format.value, dpi: v.dpi.value };
}
