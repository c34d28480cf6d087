// The OCR screen's pure pieces: which dropped file it takes, where a word box goes, what the
// progress block says and which buttons are usable.

export const LANGUAGES: { value: string; label: string }[] = [
  { value: 'rus+eng', label: 'Русский + English' },
  { value: 'rus', label: 'Русский' },
  { value: 'eng', label: 'English' },
];

export const DEFAULT_LANGUAGE = 'rus+eng';

const SCAN_ENDINGS = ['.pdf', '.png', '.jpg', '.jpeg'];

/** The first dropped path that is a PDF or a PNG/JPEG picture, in any letter case. */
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

/** One recognised word as the backend sends it (boxes in picture pixels). */
export interface Word {
  x: number;
  y: number;
  w: number;
  h: number;
  text: string;
  conf?: number;
}

export interface PageResult {
  imageBase64: string;
  width: number;
  height: number;
  words: Word[];
  text: string;
  pages: number;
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
export function progressPercent(ev: Record<string, unknown>): number {
  return Math.min(100, Math.max(0, num(ev.percent)));
}

/** The progress line: the page part when page and total are set, then the backend's message. */
export function progressMessage(ev: Record<string, unknown>): string {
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

/** The text of a failed call, exactly as the backend gave it. */
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
