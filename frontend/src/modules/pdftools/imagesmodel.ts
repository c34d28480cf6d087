// The images-to-PDF and PDF-to-images tabs' state and rules, without the DOM: the chosen
// files, the result built in a temporary place, and what the screen shows for them.
import type { ImagesLayout, ImagesOrientation, ImagesPageSize } from '../../api/pdftools';
import { baseName } from '../../ui/text';
import { imageListText, imagesReadyText, pdfImagesReadyText, previewMime } from './model';

export const NO_FILE = 'Файл не выбран';

// ---- images to PDF ----

export interface ImagesState {
  images: string[];
  /** The PDF built from the list, in a temporary place ("" before one). */
  built: string;
}

export const imagesState = (): ImagesState => ({ images: [], built: '' });

/** A new list: the PDF built from the one before is forgotten. False for an empty drop. */
export function chooseImages(s: ImagesState, paths: string[]): boolean {
  if (paths.length === 0) return false;
  s.images = [...paths];
  s.built = '';
  return true;
}

/** The list in a new order, given as the old indices in their new places (a permutation). A
 * changed order forgets the PDF built from the old one; false when nothing moved. */
export function reorderImages(s: ImagesState, order: number[]): boolean {
  const n = s.images.length;
  const seen = new Set(order);
  if (order.length !== n || seen.size !== n || order.some((i) => !Number.isInteger(i) || i < 0 || i >= n)) return false;
  if (order.every((from, to) => from === to)) return false;
  s.images = order.map((i) => s.images[i]);
  s.built = '';
  return true;
}

/** Takes one image out of the list; the PDF built with it is forgotten. */
export function removeImage(s: ImagesState, index: number): boolean {
  if (!Number.isInteger(index) || index < 0 || index >= s.images.length) return false;
  s.images = s.images.filter((_, i) => i !== index);
  s.built = '';
  return true;
}

// ---- page layout ----

export interface Option<T extends string | number> {
  value: T;
  label: string;
}

export const PAGE_SIZES: Option<ImagesPageSize>[] = [
  { value: 'image', label: 'Как у изображения' },
  { value: 'a4', label: 'A4' },
  { value: 'letter', label: 'Letter' },
];

export const ORIENTATIONS: Option<ImagesOrientation>[] = [
  { value: 'auto', label: 'Авто' },
  { value: 'portrait', label: 'Книжная' },
  { value: 'landscape', label: 'Альбомная' },
];

export const MARGINS: Option<number>[] = [
  { value: 0, label: 'Без полей' },
  { value: 5, label: '5 мм' },
  { value: 10, label: '10 мм' },
  { value: 20, label: '20 мм' },
];

export interface LayoutChoice {
  pageSize: ImagesPageSize;
  orientation: ImagesOrientation;
  marginMm: number;
}

/** Today's pages: each as large as its picture, no margins. */
export const defaultLayout = (): LayoutChoice => ({ pageSize: 'image', orientation: 'auto', marginMm: 0 });

/** The choice the controls show; a value that is not one of the offered ones counts as the
 * default. */
export function readLayout(pageSize: string, orientation: string, margin: string): LayoutChoice {
  const d = defaultLayout();
  const size = PAGE_SIZES.find((o) => o.value === pageSize);
  const turn = ORIENTATIONS.find((o) => o.value === orientation);
  const mm = MARGINS.find((o) => String(o.value) === margin);
  return {
    pageSize: size ? size.value : d.pageSize,
    orientation: turn ? turn.value : d.orientation,
    marginMm: mm ? mm.value : d.marginMm,
  };
}

/** Orientation means something only on a sheet of a fixed size: a page as large as its picture
 * already has the picture's shape. */
export function orientationApplies(l: LayoutChoice): boolean {
  return l.pageSize !== 'image';
}

/** What the backend gets. */
export function layoutRequest(l: LayoutChoice): ImagesLayout {
  return {
    pageSize: l.pageSize,
    orientation: orientationApplies(l) ? l.orientation : 'auto',
    marginMm: l.marginMm,
  };
}

export interface Tile {
  caption: string;
  path: string;
  /** The data URL type of its preview; "" when it has none. */
  mime: string;
}

/** What a tile without a preview shows in its place: the kind of file, as its ending says. */
export function formatLabel(path: string): string {
  const m = /\.([a-z0-9]+)$/i.exec(path);
  if (!m) return '?';
  const ext = m[1].toUpperCase();
  return ext === 'TIF' ? 'TIFF' : ext === 'WEBP' ? 'WebP' : ext;
}

export function tilesOf(images: string[]): Tile[] {
  return images.map((path, i) => ({ caption: `${i + 1}. ${baseName(path)}`, path, mime: previewMime(path) }));
}

export interface ImagesLook {
  list: string;
  canBuild: boolean;
  /** The ready line ("" hides it). */
  ready: string;
  canSave: boolean;
}

export function imagesLook(s: ImagesState): ImagesLook {
  return {
    list: imageListText(s.images),
    canBuild: s.images.length > 0,
    ready: s.built ? imagesReadyText(s.images.length) : '',
    canSave: s.built !== '',
  };
}

// ---- PDF to images ----

export interface PdfImagesState {
  path: string;
  /** The pictures made from the PDF, in a temporary folder ("" before), and their format. */
  folder: string;
  format: string;
}

export const pdfImagesState = (): PdfImagesState => ({ path: '', folder: '', format: '' });

export function choosePdf(s: PdfImagesState, path: string): void {
  s.path = path;
  s.folder = '';
}

export interface PdfImagesLook {
  file: string;
  title: string;
  canConvert: boolean;
  ready: string;
  canSave: boolean;
}

export function pdfImagesLook(s: PdfImagesState): PdfImagesLook {
  return {
    file: s.path ? baseName(s.path) : NO_FILE,
    title: s.path,
    canConvert: s.path !== '',
    ready: s.folder ? pdfImagesReadyText(s.format) : '',
    canSave: s.folder !== '',
  };
}
