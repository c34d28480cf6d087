// The split and rotate tabs' state and rules, without the DOM: the document shown as page
// thumbnails, the cut points or ticked pages, the angles, and what a run asks the backend for.
import type { PageAngles, PageThumb } from '../../api/pdftools';
import { baseName } from '../../ui/text';
import { pageAngles, stemOfPdf, toggle, turn, type SplitMode, type SplitState } from './model';

export const NO_FILE = 'Файл не выбран';

/** The document of a pages tab: its path and thumbnails, while loading or not. */
export interface PagesDoc {
  path: string;
  thumbs: PageThumb[];
  loading: boolean;
}

export const pagesDoc = (): PagesDoc => ({ path: '', thumbs: [], loading: false });

export function startLoading(d: PagesDoc, path: string): void {
  d.path = path;
  d.thumbs = [];
  d.loading = true;
}

/** The thumbnails came (thumbs) or the load failed (null). */
export function finishLoading(d: PagesDoc, thumbs: PageThumb[] | null): void {
  d.thumbs = thumbs ?? [];
  d.loading = false;
}

/** What the frame shows: the file line, whether the tools are shown, and a note in the grid
 * instead of pages ("" for none). */
export function pagesLook(d: PagesDoc): { file: string; tools: boolean; note: string } {
  return {
    file: d.path ? baseName(d.path) : NO_FILE,
    tools: !d.loading && d.thumbs.length > 0,
    note: d.loading ? 'Загрузка страниц…' : '',
  };
}

// ---- split ----

export const splitState = (): SplitState => ({ mode: 'points', cuts: new Set(), ticked: new Set() });

export function clearSplit(s: SplitState): void {
  s.cuts.clear();
  s.ticked.clear();
}

export function splitModeOf(value: string): SplitMode {
  return value === 'extract' ? 'extract' : 'points';
}

export function cutAfter(s: SplitState, page: number): void {
  toggle(s.cuts, page);
}

export function tick(s: SplitState, page: number, on: boolean): void {
  if (on) s.ticked.add(page);
  else s.ticked.delete(page);
}

export type SplitRun =
  | { kind: 'refused'; message: string }
  | { kind: 'points'; cuts: number[] }
  | { kind: 'extract'; pages: number[]; suggested: string };

/** What the split button does for the document at path. */
export function splitRun(s: SplitState, path: string): SplitRun {
  const sorted = (set: Set<number>) => [...set].sort((a, b) => a - b);
  if (s.mode === 'points') {
    if (!path) return { kind: 'refused', message: 'Сначала выберите PDF' };
    if (s.cuts.size === 0) return { kind: 'refused', message: 'Поставьте хотя бы один разрез' };
    return { kind: 'points', cuts: sorted(s.cuts) };
  }
  if (s.ticked.size === 0) return { kind: 'refused', message: 'Отметьте страницы для извлечения' };
  return { kind: 'extract', pages: sorted(s.ticked), suggested: `${stemOfPdf(path)}_извлечено.pdf` };
}

// ---- rotate ----

/** Turns every one of count pages by delta. */
export function turnAll(angles: Map<number, number>, count: number, delta: number): void {
  for (let page = 1; page <= count; page++) turn(angles, page, delta);
}

export type RotateRun = { kind: 'refused'; message: string } | { kind: 'save'; angles: PageAngles; suggested: string };

/** What the apply button does for the document at path. */
export function rotateRun(angles: Map<number, number>, path: string): RotateRun {
  if (!path) return { kind: 'refused', message: 'Сначала выберите PDF' };
  if (angles.size === 0) return { kind: 'refused', message: 'Поверните хотя бы одну страницу' };
  return { kind: 'save', angles: pageAngles(angles), suggested: `${stemOfPdf(path)}_rotated.pdf` };
}
