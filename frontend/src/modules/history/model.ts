// The history screen without the DOM: labels, dates, the folding of page views and the
// files-only filter, and the texts of one table row.
import { explainError } from '../../ui/errors';
import type { OperationEntry } from '../../api/app';
import { baseName } from '../../ui/text';

export const MODULE_LABELS: Record<string, string> = {
  pdftools: 'PDF-инструменты',
  ocr: 'OCR и сканы',
  compare: 'Сравнение',
  stamps: 'Штампы',
};

export const OPERATION_LABELS: Record<string, string> = {
  // PDF tools
  compress: 'Сжатие',
  merge: 'Объединение',
  rotate: 'Поворот страниц',
  split: 'Разделение',
  edit: 'Редактирование',
  scan: 'Скан',
  img2pdf: 'Изображения в PDF',
  pdf2img: 'PDF в изображения',
  'crop-preview': 'Просмотр страницы для обрезки',
  'crop-image': 'Обрезка изображения',
  'crop-pdf': 'Обрезка PDF',
  encrypt: 'Установка пароля',
  decrypt: 'Снятие пароля',
  save: 'Сохранение результата',
  'extract-text': 'Извлечение текста',
  // OCR
  'view-page': 'Просмотр страницы',
  recognize: 'Распознавание текста',
  'searchable-pdf': 'PDF с поиском',
  'save-text': 'Сохранение текста',
  // Comparison
  compare: 'Сравнение документов',
  'compare-excel': 'Сравнение таблиц Excel',
  'export-docx': 'Экспорт сравнения в Word',
  'export-excel': 'Экспорт сравнения в Excel',
  // Stamps
  stamp: 'Штамп',
  qr: 'QR-код',
  'qr-export': 'Сохранение QR-кода',
  mark: 'Отметка',
  watermark: 'Водяной знак',
};

/** Operations that only showed a page on screen and wrote nothing, with the label of a run of
 * them folded into one row. */
const VIEWS: Record<string, string> = {
  'ocr/view-page': 'Просмотр страниц',
  'pdftools/crop-preview': 'Просмотр страниц для обрезки',
};

/** Notes that are ids rather than text, per operation. */
const NOTE_LABELS: Record<string, Record<string, string>> = {
  'stamps/stamp': { normal: 'обычный вид', scan: 'вид скана' },
  'compare/export-docx': { changes: 'с исправлениями', table: 'таблица различий' },
  'stamps/qr': { text: 'текст или ссылка', contact: 'контакт', wifi: 'Wi-Fi', vcard: 'визитка', payment: 'платёж' },
};

export function moduleLabel(id: string): string {
  return id ? (MODULE_LABELS[id] ?? id) : '—';
}

export function operationLabel(id: string): string {
  return id ? (OPERATION_LABELS[id] ?? id) : '—';
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** Local date and time as "16.12.2026, 12:42" (with seconds when asked); "—" without a time. */
export function formatTime(ts: number, seconds = false): string {
  if (!ts) return '—';
  const d = new Date(ts * 1000);
  if (Number.isNaN(d.getTime())) return '—';
  const date = `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()}`;
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}${seconds ? `:${pad(d.getSeconds())}` : ''}`;
  return `${date}, ${time}`;
}

function cleanSources(sources: string[] | null | undefined): string[] {
  return (sources ?? []).filter((s) => typeof s === 'string' && s !== '');
}

/** Sources cell: text and tooltip. */
export function sourcesCell(sources: string[] | null): { text: string; title: string; muted: boolean } {
  const list = cleanSources(sources);
  if (list.length === 0) return { text: '—', title: '', muted: true };
  const text = list.length <= 2 ? list.map(baseName).join(', ') : `${list.length} файл(ов)`;
  return { text, title: list.join('\n'), muted: false };
}

function isOk(status: string): boolean {
  return (status ?? '').toLowerCase() === 'ok';
}

function isError(status: string): boolean {
  return (status ?? '').toLowerCase() === 'error';
}

export function isView(e: Pick<OperationEntry, 'module' | 'operation'>): boolean {
  return `${e.module}/${e.operation}` in VIEWS;
}

/** What the files-only switch hides: page views and records that name no file at all, unless
 * they failed (a failure stays in sight). */
export function isFileOperation(e: OperationEntry): boolean {
  if (!isOk(e.status)) return true;
  if (isView(e)) return false;
  return cleanSources(e.sources).length > 0 || !!e.output;
}

/** One table row: a record, or a run of page views of one file folded together. */
export interface HistoryRow {
  /** The newest record of the row (the first received). */
  entry: OperationEntry;
  /** How many records the row stands for. */
  count: number;
  /** Time of the oldest record of the row. */
  firstTs: number;
  /** The distinct notes of the row's records, newest first. */
  notes: string[];
}

function sameFile(a: OperationEntry, b: OperationEntry): boolean {
  const x = cleanSources(a.sources);
  const y = cleanSources(b.sources);
  return x.length > 0 && x.length === y.length && x.every((s, i) => s === y[i]);
}

/** Folds each run of consecutive successful page views of one file into one row. The
 * records keep the order they came in (newest first); with filesOnly the views and file-less
 * records are left out first. */
export function historyRows(entries: OperationEntry[], filesOnly = false): HistoryRow[] {
  const rows: HistoryRow[] = [];
  for (const e of entries) {
    if (filesOnly && !isFileOperation(e)) continue;
    const last = rows.at(-1);
    if (
      last &&
      isView(e) &&
      isOk(e.status) &&
      isOk(last.entry.status) &&
      last.entry.module === e.module &&
      last.entry.operation === e.operation &&
      sameFile(last.entry, e)
    ) {
      last.count++;
      last.firstTs = e.ts;
      if (e.note && !last.notes.includes(e.note)) last.notes.push(e.note);
      continue;
    }
    rows.push({ entry: e, count: 1, firstTs: e.ts, notes: e.note ? [e.note] : [] });
  }
  return rows;
}

export type StatusKind = 'ok' | 'warn';

/** Everything one table row shows, as text. */
export interface RowText {
  time: string;
  timeTitle: string;
  module: string;
  operation: string;
  /** The record's note (what its error means when it failed); empty for none. */
  note: string;
  /** A failed record's own error text, when the note says it differently. */
  noteDetail: string;
  failed: boolean;
  sources: { text: string; title: string; muted: boolean };
  result: { text: string; title: string; muted: boolean };
  status: { text: string; kind: StatusKind };
  output: string;
  firstSource: string;
}

function noteText(e: OperationEntry, note: string): string {
  const named = NOTE_LABELS[`${e.module}/${e.operation}`];
  return named?.[note.trim().toLowerCase()] ?? note;
}

function statusText(status: string): string {
  if (isOk(status)) return 'Выполнено';
  if (isError(status)) return 'Ошибка';
  return status || '—';
}

export function rowText(row: HistoryRow): RowText {
  const e = row.entry;
  const folded = row.count > 1;
  const newest = formatTime(e.ts, true);
  const oldest = formatTime(row.firstTs, true);
  const output = e.output ?? '';
  const failed = isError(e.status);
  const notes = row.notes.map((n) => (failed ? explainError(n) : { message: noteText(e, n), detail: '' }));
  return {
    time: formatTime(e.ts),
    timeTitle: folded && oldest !== newest ? `${oldest} — ${newest}` : newest,
    module: moduleLabel(e.module),
    operation: folded ? `${VIEWS[`${e.module}/${e.operation}`]}: ${row.count}` : operationLabel(e.operation),
    note: notes.map((n) => n.message).join(', '),
    noteDetail: notes
      .map((n) => n.detail)
      .filter(Boolean)
      .join('\n'),
    failed,
    sources: sourcesCell(e.sources),
    result: output ? { text: baseName(output), title: output, muted: false } : { text: '—', title: '', muted: true },
    status: { text: statusText(e.status), kind: isOk(e.status) ? 'ok' : 'warn' },
    output,
    firstSource: cleanSources(e.sources)[0] ?? '',
  };
}
