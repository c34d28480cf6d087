// The PDF tools' state and rules, free of the DOM: tabs and where a drop goes, sizes and plural
// forms, the compression list, organiser cards, split pieces and rotation angles.
import type { CompressResult, PageAngles, PageCard, PageThumb } from '../../api/pdftools';
import { baseName } from '../../ui/text';
import { protectionText } from '../../ui/protection';

// ---- tabs and drops ----

export interface TabDef {
  id: string;
  label: string;
  icon: string;
}

export const TABS: TabDef[] = [
  { id: 'compress', label: 'Сжатие', icon: 'compress' },
  { id: 'organizer', label: 'Редактор страниц', icon: 'gridPages' },
  { id: 'pdf-edit', label: 'Редактировать PDF', icon: 'filePen' },
  { id: 'scan', label: 'Скан', icon: 'scan' },
  { id: 'split', label: 'Разделить', icon: 'scissors' },
  { id: 'rotate', label: 'Повернуть', icon: 'rotate' },
  { id: 'img2pdf', label: 'Картинки→PDF', icon: 'imageToPdf' },
  { id: 'pdf2img', label: 'PDF→Картинки', icon: 'imageExport' },
  { id: 'crop', label: 'Обрезать', icon: 'crop' },
  { id: 'extract-text', label: 'Вытащить текст', icon: 'typeText' },
  { id: 'protect', label: 'Защита', icon: 'lock' },
];

/** What a merged copy of the organiser's cards was made for: "path:index" of every card in
 * order, joined by "|". */
export function mergeSignature(refs: { pdfPath: string; pageIndex: number }[]): string {
  return refs.map((r) => `${r.pdfPath}:${r.pageIndex}`).join('|');
}

export function endsWithAny(path: string, endings: string[]): boolean {
  const p = path.toLowerCase();
  return endings.some((e) => p.endsWith(e));
}

export function isPdf(path: string): boolean {
  return endsWithAny(path, ['.pdf']);
}

/** The base name without a final ".pdf" in any case. */
export function stemOfPdf(path: string): string {
  return baseName(path).replace(/\.pdf$/i, '');
}

/** The pictures a PDF can be made of. */
export const PICTURE_ENDINGS = ['.png', '.jpg', '.jpeg', '.tif', '.tiff', '.bmp', '.gif', '.webp'];

/** What a dropped list means for the active tab: the paths it takes (empty: nothing). */
export function routeDropped(tab: string, paths: unknown[]): { target: string; paths: string[] } {
  const list = paths.filter((p): p is string => typeof p === 'string' && p !== '');
  const first = (endings: string[]) => {
    const p = list.find((x) => endsWithAny(x, endings));
    return p ? [p] : [];
  };
  switch (tab) {
    case 'split':
    case 'rotate':
    case 'pdf2img':
    case 'protect':
      return { target: tab, paths: first(['.pdf']) };
    case 'extract-text':
      return { target: tab, paths: first(['.pdf', '.docx', '.xlsx']) };
    case 'img2pdf':
      return { target: tab, paths: list.filter((p) => endsWithAny(p, PICTURE_ENDINGS)) };
    case 'crop':
      return { target: tab, paths: first(['.pdf', '.png', '.jpg', '.jpeg']) };
    default:
      return { target: 'add', paths: list.filter(isPdf) };
  }
}

// A drop on the home screen arrives twice: once from the launcher after it opened this
// screen and once from the backend. The same list again within a moment is that echo.
const ECHO_MS = 2000;

export function isEcho(paths: unknown[], now: number, last: { key: string; at: number }): boolean {
  const key = JSON.stringify(paths);
  const echo = key === last.key && now - last.at < ECHO_MS;
  last.key = key;
  last.at = now;
  return echo;
}

// ---- sizes and words ----

export function formatKB(kb: number): string {
  return kb < 1024 ? `${kb.toFixed(1)} KB` : `${(kb / 1024).toFixed(2)} MB`;
}

/** Russian plural: forms for 1, for 2–4 and for 5 and up. */
export function plural(n: number, one: string, few: string, many: string): string {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return one;
  if (m10 >= 2 && m10 <= 4 && !(m100 >= 10 && m100 <= 19)) return few;
  return many;
}

// ---- compression ----

export interface CompressRow {
  path: string;
  name: string;
  kb: number;
  status: string;
  progress: number;
  result: string;
  /** The file failed: its bar says so. */
  failed?: boolean;
}

export interface CompressState {
  rows: CompressRow[];
  results: CompressResult[];
  running: boolean;
  hint: string;
}

export const HINT_START = 'Отпустите PDF в эту область · нажмите для выбора из папки';
export const HINT_EMPTY = 'Перетащите PDF в окно или сюда · нажмите для выбора';

export function compressState(): CompressState {
  return { rows: [], results: [], running: false, hint: HINT_START };
}

/** Result text of one file: its final size, with the saving when it is at least 5 %. */
export function resultText(r: CompressResult): string {
  if (r.error) return 'копия оригинала';
  const saving = r.origKb > 0 ? ((r.origKb - r.finalKb) / r.origKb) * 100 : 0;
  return saving >= 5 ? `${formatKB(r.finalKb)} (−${saving.toFixed(1)}%)` : formatKB(r.finalKb);
}

/** The totals box: source sum, result sum and the delta line (null: hidden). */
export function totals(
  rows: { kb: number }[],
  results: CompressResult[],
): { before: string; after: string; delta: string | null } {
  const sum = rows.reduce((s, r) => s + r.kb, 0);
  const before = rows.length ? formatKB(sum) : '—';
  const complete = rows.length > 0 && results.length === rows.length;
  const after = complete ? results.reduce((s, r) => s + (r.finalKb || 0), 0) : null;
  let delta: string | null = null;
  if (after !== null && sum > 0) {
    if (after < sum) delta = `Экономия: ${formatKB(sum - after)} (−${(((sum - after) / sum) * 100).toFixed(1)}%)`;
    else if (after > sum) delta = `Размер вырос на ${formatKB(after - sum)}`;
    else delta = 'Размер без изменений';
  }
  return { before, after: after === null ? '—' : formatKB(after), delta };
}

/** Adds files not in the list yet, with their sizes in KB (0 when unknown). */
export function addFiles(s: CompressState, paths: string[], sizes: number[]): void {
  paths.forEach((p, i) => {
    if (s.rows.some((r) => r.path === p)) return;
    s.rows.push({ path: p, name: baseName(p), kb: sizes[i] ?? 0, status: 'Ожидание', progress: 0, result: '—' });
  });
  s.hint = `Добавлено файлов: ${s.rows.length} — можно ещё`;
}

export function clearFiles(s: CompressState): void {
  s.rows = [];
  s.results = [];
  s.hint = HINT_EMPTY;
}

/** A run starts: earlier results go and every row waits again. */
export function startRun(s: CompressState): void {
  s.running = true;
  s.results = [];
  s.rows = s.rows.map((r) => ({ ...r, status: 'Ожидание', progress: 0, result: '—', failed: false }));
}

/** A progress event moves its row; false when it names no row. */
export function applyProgress(s: CompressState, ev: unknown): boolean {
  const e = (ev ?? {}) as { index?: number; percent?: number; message?: string };
  const row = s.rows[e.index ?? -1];
  if (!row) return false;
  row.progress = e.percent ?? 0;
  row.status = e.message || '…';
  return true;
}

/** The end of a run: results into the rows. Returns the run's error text (empty when none). */
export function applyDone(s: CompressState, ev: unknown): string {
  const e = (ev ?? {}) as { results?: unknown; error?: string };
  s.results = Array.isArray(e.results) ? (e.results as CompressResult[]) : [];
  s.results.forEach((r, i) => {
    const row = s.rows[i];
    if (!row) return;
    row.progress = 100;
    row.failed = Boolean(r.error);
    row.status = statusText(r);
    row.result = resultText(r);
  });
  s.running = false;
  return e.error ? String(e.error) : '';
}

/** The status of a finished file: done, left as it was, or failed with its reason. */
export function statusText(r: CompressResult): string {
  let text: string;
  if (r.error) text = `Ошибка: ${r.reason || r.error}`;
  else if (r.unchanged) text = 'уже сжат — оставлен как есть';
  else text = 'Готово';
  if (r.reached && !r.error) text += r.fits === false ? ` · не уложился: ${r.reached}` : ` · ${r.reached}`;
  const protection = r.error ? '' : protectionText(r.protection);
  if (protection) text += ` · ${protection}`;
  return text;
}

/** The closing message of a run: files made smaller, left as they were, and failed. */
export function doneSummary(results: CompressResult[]): string {
  const failed = results.filter((r) => r.error).length;
  const unchanged = results.filter((r) => !r.error && r.unchanged).length;
  return `Сжато: ${results.length - failed - unchanged}, без изменений: ${unchanged}, ошибок: ${failed}`;
}

/** The target size in MB typed in the field; 0 when empty or not a positive number. */
export function targetMb(text: string): number {
  const n = Number(text.trim().replace(',', '.'));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** Results that can be saved to a folder: the compressed files of the run, failed ones left out. */
export function savableOutputs(s: CompressState): string[] {
  return s.results.filter((r) => !r.error && r.output).map((r) => r.output);
}

/** Files for the archive: every result, a failed file as its copy of the original. */
export function archiveFiles(s: CompressState): string[] {
  return s.results.filter((r) => r.output).map((r) => r.output);
}

// ---- organiser ----

export const cardId = (c: { pdfPath: string; pageIndex: number }) => `${c.pdfPath}|||${c.pageIndex}`;

/** Cards read defensively: a card without a path is dropped, missing fields become 0 or "". */
export function readCards(got: unknown): PageCard[] {
  if (!Array.isArray(got)) return [];
  const out: PageCard[] = [];
  for (const raw of got) {
    const c = (raw ?? {}) as Record<string, unknown>;
    if (typeof c.pdfPath !== 'string' || c.pdfPath === '') continue;
    out.push({
      pdfPath: c.pdfPath,
      pageIndex: typeof c.pageIndex === 'number' ? c.pageIndex : 0,
      groupId: typeof c.groupId === 'number' ? c.groupId : 0,
      color: typeof c.color === 'string' ? c.color : '',
      thumb: typeof c.thumb === 'string' ? c.thumb : '',
    });
  }
  return out;
}

/** The two statistics lines, or null without cards. */
export function stats(cards: PageCard[]): [string, string] | null {
  if (cards.length === 0) return null;
  const counts = new Map<string, number>();
  for (const c of cards) counts.set(c.pdfPath, (counts.get(c.pdfPath) ?? 0) + 1);
  const files = counts.size;
  const first = `${files} ${plural(files, 'документ', 'документа', 'документов')} · ${cards.length} ${plural(cards.length, 'страница', 'страницы', 'страниц')}`;
  const second = [...counts].map(([p, n]) => `${baseName(p)} — ${n} стр.`).join(' · ');
  return [first, second];
}

/** A card is dimmed while a search is typed that its file name does not contain. */
export function isDimmed(card: PageCard, query: string): boolean {
  const q = query.trim().toLowerCase();
  return q !== '' && !baseName(card.pdfPath).toLowerCase().includes(q);
}

/** Ticks what is not ticked and unticks what is. */
export function toggle<T>(set: Set<T>, item: T): void {
  if (set.has(item)) set.delete(item);
  else set.add(item);
}

export function organizerHint(count: number): string {
  return count
    ? 'Для группового переноса выделите миниатюры через Ctrl и перетащите. Либо отметьте галочками и тяните за карточку (не за область галочки).'
    : 'Загрузите PDF — миниатюры появятся ниже.';
}

/** New order after a drag: visible cards in grid order, then the dimmed ones as they were. */
export function reorder(cards: PageCard[], visibleOrder: number[], dimmed: Set<number>): PageCard[] {
  return [...visibleOrder.map((i) => cards[i]), ...cards.filter((_, i) => dimmed.has(i))];
}

// ---- split and rotate ----

export function thumbsOf(got: unknown): PageThumb[] {
  if (!Array.isArray(got)) return [];
  return got.map((t) => ({ pageIndex: Number(t?.pageIndex ?? 0), thumb: String(t?.thumb ?? '') }));
}

/** Pieces for cut points: each a [first, last] range of 1-based pages. */
export function pieces(cuts: Iterable<number>, count: number): [number, number][] {
  const points = [...new Set(cuts)].filter((p) => p > 0 && p < count).sort((a, b) => a - b);
  const out: [number, number][] = [];
  let first = 1;
  for (const p of points) {
    out.push([first, p]);
    first = p + 1;
  }
  if (count >= 1) out.push([first, count]);
  return out;
}

export const rangeText = ([a, b]: [number, number]) => (a === b ? `${a}` : `${a}–${b}`);

export function splitSummary(cuts: Set<number>, count: number): string {
  const list = pieces(cuts, count);
  return `Будет создано файлов: ${list.length} (${list.map(rangeText).join(', ')}). Нажмите ✂ между страницами, чтобы поставить разрез.`;
}

export function extractSummary(ticked: Set<number>): string {
  if (ticked.size === 0) return 'Отметьте страницы галочками для извлечения в один файл.';
  const sorted = [...ticked].sort((a, b) => a - b);
  return `Выбрано страниц: ${sorted.length} (${sorted.join(', ')}) → один файл.`;
}

export type SplitMode = 'points' | 'extract';

/** The split tab's state: cut points after 1-based pages, or ticked pages to extract. */
export interface SplitState {
  mode: SplitMode;
  cuts: Set<number>;
  ticked: Set<number>;
}

/** The summary line, the run button's label and whether it is off, for a document of count pages. */
export function splitControls(s: SplitState, count: number): { summary: string; label: string; disabled: boolean } {
  return s.mode === 'points'
    ? { summary: splitSummary(s.cuts, count), label: 'Разделить', disabled: s.cuts.size === 0 }
    : { summary: extractSummary(s.ticked), label: 'Извлечь в один файл', disabled: s.ticked.size === 0 };
}

export function rotateSummary(turned: number): string {
  return turned
    ? `Повёрнуто страниц: ${turned}. Нажмите ↺/↻ на странице, чтобы повернуть.`
    : 'Нажмите ↺/↻ на странице, чтобы повернуть её.';
}

/** Adds delta to an angle into 0…359; 0 means no entry. */
export function turn(angles: Map<number, number>, page: number, delta: number): void {
  const next = ((((angles.get(page) ?? 0) + delta) % 360) + 360) % 360;
  if (next === 0) angles.delete(page);
  else angles.set(page, next);
}

/** The angles as the backend takes them: 1-based page → degrees. */
export function pageAngles(angles: Map<number, number>): PageAngles {
  return Object.fromEntries([...angles].map(([p, a]) => [String(p), a]));
}

// ---- scan look, images to PDF, PDF to images ----

/** A slider's text as a number, or the fallback when it is not one. */
export function numberOr(text: string, fallback: number): number {
  const n = Number.parseFloat(text);
  return Number.isFinite(n) ? n : fallback;
}

export function scanSettings(dpiText: string, qualityText: string): { dpi: number; quality: number } {
  return { dpi: numberOr(dpiText, 200), quality: numberOr(qualityText, 82) };
}

/** The path the backend writes: ".pdf" is added when the name has no such ending. */
export function withPdfEnding(path: string): string {
  return isPdf(path) ? path : `${path}.pdf`;
}

/** "1. a.png   2. b.jpg", or "Изображения не выбраны". */
export function imageListText(paths: string[]): string {
  if (paths.length === 0) return 'Изображения не выбраны';
  return paths.map((p, i) => `${i + 1}. ${baseName(p)}`).join('   ');
}

/** The data URL type for a preview's bytes by the file's ending; "" when it has no preview. */
export function previewMime(path: string): string {
  if (endsWithAny(path, ['.png'])) return 'image/png';
  if (endsWithAny(path, ['.jpg', '.jpeg'])) return 'image/jpeg';
  return '';
}

export function imagesReadyText(count: number): string {
  return `Готово к сохранению: PDF из ${count} изобр. Нажмите «Сохранить».`;
}

export function pdfImagesSettings(format: string, dpiText: string): { format: string; dpi: number } {
  return { format: format || 'png', dpi: numberOr(dpiText, 150) };
}

export function pdfImagesReadyText(format: string): string {
  return `Готово к сохранению: изображения (${format.toUpperCase()}). Нажмите «Сохранить» и выберите папку.`;
}
