// Records of the comparison service as the screen uses them, and the pure steps the views
// share: normalising answers, cutting rows into pages, list-item and cell tests.
import type {
  CompareOptions,
  DocxExportKind,
  FmtRun,
  Row as RowRecord,
  Seg,
  Stats,
  XCell,
  XSheet,
} from '../../api/compare';

export type SegOp = 'eq' | 'del' | 'ins';

export type { FmtRun, Seg, Stats, XCell, XSheet };

/** A row as the backend sends it, with what the user edited in the columns view. */
export interface Row extends RowRecord {
  // Set when the user edits that side's cell in the columns view.
  leftEdited: boolean;
  rightEdited: boolean;
}

export type Side = 'left' | 'right';

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function list<T>(v: unknown, item: (x: unknown) => T): T[] | null {
  return Array.isArray(v) ? v.map(item) : null;
}

function obj(v: unknown): Record<string, unknown> {
  return v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {};
}

function seg(v: unknown): Seg {
  const o = obj(v);
  return { text: str(o.text), op: str(o.op) };
}

function run(v: unknown): FmtRun {
  const o = obj(v);
  return { text: str(o.text), bold: o.bold === true, italic: o.italic === true, underline: o.underline === true };
}

/** A row as the service sent it, with every field present and of its type. */
export function normalizeRow(v: unknown): Row {
  const o = obj(v);
  return {
    leftText: str(o.leftText),
    rightText: str(o.rightText),
    leftType: str(o.leftType) || 'equal',
    rightType: str(o.rightType) || 'equal',
    leftSegs: list(o.leftSegs, seg),
    rightSegs: list(o.rightSegs, seg),
    segs: list(o.segs, seg),
    srcA: num(o.srcA),
    srcB: num(o.srcB),
    leftAlign: str(o.leftAlign),
    leftBold: o.leftBold === true,
    leftRuns: list(o.leftRuns, run),
    rightAlign: str(o.rightAlign),
    rightBold: o.rightBold === true,
    rightRuns: list(o.rightRuns, run),
    leftHeading: num(o.leftHeading),
    rightHeading: num(o.rightHeading),
    leftNum: str(o.leftNum),
    rightNum: str(o.rightNum),
    leftNumLevel: num(o.leftNumLevel),
    rightNumLevel: num(o.rightNumLevel),
    leftCells: list(o.leftCells, str),
    rightCells: list(o.rightCells, str),
    pageBreak: o.pageBreak === true,
    leftEdited: false,
    rightEdited: false,
  };
}

export function normalizeStats(v: unknown): Stats {
  const o = obj(v);
  return { added: num(o.added), removed: num(o.removed), changed: num(o.changed) };
}

export function normalizeCell(v: unknown): XCell {
  const o = obj(v);
  return {
    value: str(o.value),
    old: str(o.old),
    type: str(o.type) || 'empty',
    bold: o.bold === true,
    italic: o.italic === true,
    align: str(o.align),
    fill: str(o.fill),
  };
}

export function normalizeSheet(v: unknown): XSheet {
  const o = obj(v);
  return {
    name: str(o.name),
    cols: num(o.cols),
    rows: (list(o.rows, (r) => list(r, normalizeCell) ?? []) ?? []) as XCell[][],
    added: num(o.added),
    removed: num(o.removed),
    changed: num(o.changed),
  };
}

/** Rows cut into pages: a page mark starts a page once the current one holds rows. */
export function splitPages<T extends { pageBreak: boolean }>(rows: T[]): T[][] {
  const pages: T[][] = [[]];
  for (const r of rows) {
    if (r.pageBreak && pages[pages.length - 1].length > 0) pages.push([]);
    pages[pages.length - 1].push(r);
  }
  return pages;
}

const LIST_ITEM = /^\s*(\d+[.)]|[•▪◦‣·]|[-–—]|[а-яёa-z][.)])\s+/i;

/** Text that starts like an item of a list typed by hand ("1) …", "• …", "б. …"). */
export function looksLikeListItem(text: string): boolean {
  return LIST_ITEM.test(text);
}

/** Segments cut into table cells at tabs; every tab starts a cell, empty pieces are dropped. */
export function segsToCells(segs: Seg[]): Seg[][] {
  const cells: Seg[][] = [[]];
  for (const s of segs) {
    s.text.split('\t').forEach((piece, i) => {
      if (i > 0) cells.push([]);
      if (piece !== '') cells[cells.length - 1].push({ text: piece, op: s.op });
    });
  }
  return cells;
}

/** The cells of a table row: the right side's when it has some, else the left side's. */
export function rowCells(r: Row): string[] | null {
  if (r.rightCells && r.rightCells.length > 0) return r.rightCells;
  if (r.leftCells && r.leftCells.length > 0) return r.leftCells;
  return null;
}

/** The side whose formatting a paragraph of the word view takes. */
export function formatSide(r: Row): Side {
  return r.leftType === 'del' || r.rightType === 'empty' ? 'left' : 'right';
}

/** The text the word view shows for a row. */
export function shownText(r: Row): string {
  if (r.rightType === 'add') return r.rightText;
  if (r.leftType === 'del') return r.leftText;
  if (r.leftType === 'change' || r.rightType === 'change') return r.rightText !== '' ? r.rightText : r.leftText;
  // Equal rows hold the same text unless the comparison left some difference out: the new
  // document's text is then the one shown.
  return r.rightText !== '' ? r.rightText : r.leftText;
}

/** Both sides unchanged or absent and both texts blank: a vertical gap, not a paragraph. */
export function isGapRow(r: Row): boolean {
  const quiet = (t: string) => t === 'equal' || t === 'empty';
  return quiet(r.leftType) && quiet(r.rightType) && r.leftText.trim() === '' && r.rightText.trim() === '';
}

export type RowKind = 'add' | 'del' | 'change' | 'equal';

/** What happened to a row as a whole. */
export function rowKind(r: Row): RowKind {
  if (r.leftType === 'change' || r.rightType === 'change') return 'change';
  if (r.rightType === 'add') return 'add';
  if (r.leftType === 'del') return 'del';
  return 'equal';
}

/** Spreadsheet column name: A … Z, AA, AB, … for an index from 0. */
export function columnLetters(index: number): string {
  let n = index + 1;
  let s = '';
  while (n > 0) {
    const r = (n - 1) % 26;
    s = String.fromCharCode(65 + r) + s;
    n = Math.floor((n - 1) / 26);
  }
  return s;
}

/** Number of grid columns: the sheet's own count or its longest row, at least one. */
export function gridColumns(sheet: XSheet): number {
  return Math.max(1, sheet.cols, ...sheet.rows.map((r) => r.length));
}

function endsWithAny(path: string, endings: string[]): boolean {
  const p = path.toLowerCase();
  return endings.some((e) => p.endsWith(e));
}

export function isXlsx(path: string): boolean {
  return endsWithAny(path, ['.xlsx']);
}

/** The first dropped path of a kind the comparison reads, or null. */
export function pickDropped(paths: unknown): string | null {
  if (!Array.isArray(paths)) return null;
  const p = paths.find((x): x is string => typeof x === 'string' && endsWithAny(x.trim(), ['.pdf', '.docx', '.xlsx']));
  return p === undefined ? null : p.trim();
}

/** Label of the change navigator. */
export function navLabel(count: number, pos: number): string {
  if (count === 0) return 'Различий нет';
  if (pos < 0) return `Различий: ${count}`;
  return `Изменение ${pos + 1} из ${count}`;
}

/** The text of one side saved from the columns view: every row present on that side, with
 * its list marker in front as the views show it. */
export function sideText(rows: Row[], side: Side): string {
  const lines: string[] = [];
  for (const r of rows) {
    if ((side === 'left' ? r.leftType : r.rightType) === 'empty') continue;
    const num = side === 'left' ? r.leftNum : r.rightNum;
    const text = side === 'left' ? r.leftText : r.rightText;
    lines.push(num !== '' ? `${num} ${text}` : text);
  }
  return lines.join('\n');
}

/** The comparison's options as the screen starts: every difference counts. */
export function noOptions(): CompareOptions {
  return { ignoreQuotes: false, ignoreYo: false, ignoreSpaces: false };
}

export function anyOption(o: CompareOptions): boolean {
  return o.ignoreQuotes || o.ignoreYo || o.ignoreSpaces;
}

/** The options' check boxes, in the order the screen shows them. */
export const OPTION_LABELS: [keyof CompareOptions, string][] = [
  ['ignoreQuotes', 'Не учитывать кавычки и тире'],
  ['ignoreYo', 'Не учитывать ё/е'],
  ['ignoreSpaces', 'Не учитывать пробелы'],
];

export interface DocxExport {
  kind: DocxExportKind;
  label: string;
  title: string;
  /** Said once the file is saved. */
  done: string;
}

/** The Word exports of a document comparison, in the export menu's order. */
export const DOCX_EXPORTS: DocxExport[] = [
  {
    kind: 'changes',
    label: 'Word с исправлениями',
    title: 'Документ B, в котором отличия от A записаны исправлениями Word: их можно принять или отклонить',
    done: 'Сравнение сохранено в Word',
  },
  {
    kind: 'table',
    label: 'Таблица различий (Word)',
    title: 'Протокол разногласий: по строке на каждое различие, «Было» и «Стало»',
    done: 'Таблица различий сохранена',
  },
];

/** Is the workbook sheet touched by any added, removed or changed cell? */
export function sheetHasChanges(s: XSheet): boolean {
  return s.added + s.removed + s.changed > 0;
}

/** The name of a sheet tab. */
export function sheetLabel(s: XSheet, index: number): string {
  return s.name !== '' ? s.name : `Лист${index + 1}`;
}

/** Dark text on light fills, light text on dark ones. */
export function textOnFill(fill: string): string | null {
  const m = /^#([0-9a-f]{6})$/i.exec(fill);
  if (!m) return null;
  const n = parseInt(m[1], 16);
  const lum = 0.2126 * ((n >> 16) & 255) + 0.7152 * ((n >> 8) & 255) + 0.0722 * (n & 255);
  return lum > 140 ? '#0f172a' : '#f8fafc';
}
