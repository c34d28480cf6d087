// The images-to-PDF and PDF-to-images tabs' state and rules, without the DOM: the chosen
// files, the result built in a temporary place, and what the screen shows for them.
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

export interface Tile {
  caption: string;
  path: string;
  /** The data URL type of its preview; "" when it has none. */
  mime: string;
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
