// The OCR screen's state and its rules, free of the DOM: which dropped file it takes, what a
// new file or a page answer does to the state, where a word box goes, what the progress block
// says and which buttons are usable.
import type { OcrProgress, PageResult } from '../../api/ocr';
import type { Loose } from '../../api/events';

export const LANGUAGES: { value: string; label: string }[] = [
  { value: 'rus+eng', label: 'Русский + English' },
  { value: 'rus', label: 'Русский' },
  { value: 'eng', label: 'English' },
];

export const DEFAULT_LANGUAGE = 'rus+eng';

const SCAN_ENDINGS = ['.pdf', '.png', '.jpg', '.jpeg', '.tif', '.tiff', '.bmp'];

const SUPPORTED = 'Подойдут PDF, PNG и JPEG, а также TIFF и BMP.';

/** The first dropped path that is a PDF or a PNG, JPEG, TIFF or BMP picture, in any letter case. */
export function pickDropped(paths: unknown): string | null {
  if (!Array.isArray(paths)) return null;
  for (const p of paths) {
    if (typeof p !== 'string') continue;
    const t = p.trim();
    const lower = t.toLowerCase();
    if (SCAN_ENDINGS.some((e) => lower.endsWith(e))) return t;
  }
  return null;
}

/** What to tell about a drop of which no file can be taken: the first file's name and how
 * many others there are, and what would do. Null when the drop has a usable file or no file. */
export function unsupportedDropMessage(paths: unknown): string | null {
  if (pickDropped(paths) !== null || !Array.isArray(paths)) return null;
  const names = paths
    .filter((p): p is string => typeof p === 'string' && p.trim() !== '')
    .map((p) => p.trim().split(/[\\/]/).pop() || p.trim());
  if (names.length === 0) return null;
  if (names.length === 1) return `Этот тип файла не поддерживается: «${names[0]}». ${SUPPORTED}`;
  return `Эти файлы не поддерживаются: «${names[0]}» и ещё ${names.length - 1}. ${SUPPORTED}`;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
  title: string;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Word boxes in percent of the picture, so they follow it at any display size. Words
 * without a width or height are left out, and nothing is placed on a picture of unknown size. */
export function wordBoxes(width: unknown, height: unknown, words: unknown): Box[] {
  const W = num(width);
  const H = num(height);
  if (W <= 0 || H <= 0 || !Array.isArray(words)) return [];
  const out: Box[] = [];
  for (const raw of words) {
    if (!raw || typeof raw !== 'object') continue;
    const w = raw as Record<string, unknown>;
    const ww = num(w.w);
    const wh = num(w.h);
    if (ww <= 0 || wh <= 0) continue;
    out.push({
      left: (num(w.x) / W) * 100,
      top: (num(w.y) / H) * 100,
      width: (ww / W) * 100,
      height: (wh / H) * 100,
      title: typeof w.text === 'string' ? w.text : '',
    });
  }
  return out;
}

/** The pager's label for a 0-based page. */
export function pageLabel(page: number, count: number): string {
  return `Страница ${page + 1} из ${count}`;
}

/** Bar width in percent: the event's percent limited to 0…100. */
export function progressPercent(ev: Loose<OcrProgress>): number {
  return Math.min(100, Math.max(0, num(ev.percent)));
}

/** The progress line: the page part when page and total are set, then the backend's message. */
export function progressMessage(ev: Loose<OcrProgress>): string {
  const page = num(ev.page);
  const total = num(ev.total);
  const message = typeof ev.message === 'string' ? ev.message : '';
  const parts: string[] = [];
  if (page !== 0 && total !== 0) parts.push(`Страница ${page} из ${total}…`);
  if (message !== '') parts.push(message);
  return parts.length ? parts.join(' ') : 'Обработка…';
}

export interface ControlState {
  busy: boolean;
  recognizeFile: string;
  searchableFile: string;
  viewedDoc: string;
  page: number;
  pageCount: number;
  unavailable: boolean;
}

export interface Disabled {
  recognize: boolean;
  saveText: boolean;
  pick: boolean;
  prev: boolean;
  next: boolean;
  searchable: boolean;
}

/** Which controls are disabled. Without the engine, pick, run and save stay off whatever
 * else holds. */
export function disabledControls(s: ControlState): Disabled {
  const off = s.unavailable;
  return {
    recognize: off || s.busy || s.recognizeFile === '',
    saveText: off || s.busy || s.viewedDoc === '',
    pick: off || s.busy,
    prev: s.busy || s.page <= 0,
    next: s.busy || s.page >= s.pageCount - 1,
    searchable: off || s.busy || s.searchableFile === '',
  };
}

export type Tab = 'recognize' | 'searchable';

export interface OcrState extends ControlState {
  activeTab: Tab;
  /** The languages the viewed document was recognised with; its pages keep them. */
  viewedLangs: string;
  highlight: boolean;
  pageText: string;
  /** A searchable job this screen started is running: only then do job events count. */
  jobRunning: boolean;
  /** The whole text is being read for saving: progress events go to its block. */
  textRunning: boolean;
  /** The user asked to stop what runs: its failure is the stop, not an error. */
  cancelRequested: boolean;
}

export function initialState(): OcrState {
  return {
    activeTab: 'recognize',
    recognizeFile: '',
    searchableFile: '',
    busy: false,
    viewedDoc: '',
    viewedLangs: '',
    pageCount: 1,
    page: 0,
    highlight: true,
    pageText: '',
    jobRunning: false,
    textRunning: false,
    cancelRequested: false,
    unavailable: false,
  };
}

/** Ends the view of a document: nothing shown, nothing to page or save. */
export function closeDocument(s: OcrState): void {
  s.viewedDoc = '';
  s.viewedLangs = '';
  s.pageCount = 1;
  s.page = 0;
  s.pageText = '';
}

/** Takes a chosen or dropped file for a tab. A new file to recognise ends the view of the old
 * document, but not while a page of it is on its way. True when the view was ended. */
export function setFile(s: OcrState, tab: Tab, path: string): boolean {
  if (tab === 'searchable') {
    s.searchableFile = path;
    return false;
  }
  s.recognizeFile = path;
  if (s.busy) return false;
  closeDocument(s);
  return true;
}

/** The first page count of a document: at least one. */
export function startCount(count: unknown): number {
  return Math.max(1, typeof count === 'number' ? count : 1);
}

/** The 0-based page delta pages lead to, or null when that is outside the document. */
export function turnTarget(s: OcrState, delta: number): number | null {
  const target = s.page + delta;
  return target < 0 || target > s.pageCount - 1 ? null : target;
}

/** A recognised page becomes the current one; its document's page count wins when it has one. */
export function takePage(s: OcrState, index: number, r: PageResult): void {
  s.page = index;
  if (r && r.pages > 0) s.pageCount = r.pages;
  s.pageText = typeof r.text === 'string' ? r.text : '';
}

/** The end of a searchable job: the error text and kind (empty when it worked) and the output
 * path. */
export function jobOutcome(ev: unknown): { error: string; errorKind: string; output: string; cancelled: boolean } {
  const e = ev && typeof ev === 'object' ? (ev as Record<string, unknown>) : {};
  return {
    error: typeof e.error === 'string' ? e.error : '',
    errorKind: typeof e.errorKind === 'string' ? e.errorKind : '',
    output: typeof e.output === 'string' ? e.output : '',
    cancelled: e.cancelled === true,
  };
}
