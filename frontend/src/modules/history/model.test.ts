import { describe, expect, it } from 'vitest';
import type { OperationEntry } from '../../api/app';
import { formatTime, historyRows, isFileOperation, moduleLabel, operationLabel, rowText, sourcesCell } from './model';

/** Seconds of a local date and time. */
function at(y: number, mo: number, d: number, h: number, mi: number, s = 0): number {
  return new Date(y, mo - 1, d, h, mi, s).getTime() / 1000;
}

let nextId = 1000;
function rec(module: string, operation: string, more: Partial<OperationEntry> = {}): OperationEntry {
  const id = nextId--;
  return {
    id,
    ts: at(2026, 12, 16, 12, 0) + id,
    module,
    operation,
    sources: null,
    output: '',
    status: 'ok',
    note: '',
    ...more,
  };
}

const view = (file: string, more: Partial<OperationEntry> = {}) =>
  rec('ocr', 'view-page', { sources: [file], note: 'rus', ...more });

describe('history cells', () => {
  it('labels known ids and shows others unchanged', () => {
    expect(['pdftools', 'stamps', 'ocr', 'compare', 'printer', ''].map(moduleLabel)).toEqual([
      'PDF-инструменты',
      'Штампы',
      'OCR и сканы',
      'Сравнение',
      'printer',
      '—',
    ]);
    expect(['compress', 'merge', 'edit', 'scan', 'stamp', 'split', 'view-page', 'fax', ''].map(operationLabel)).toEqual(
      ['Сжатие', 'Объединение', 'Редактирование', 'Скан', 'Штамп', 'Разделение', 'Просмотр страницы', 'fax', '—'],
    );
  });

  it.each([
    [null, '—', '', true],
    [[], '—', '', true],
    [['', ''], '—', '', true],
    [['/a/x.pdf'], 'x.pdf', '/a/x.pdf', false],
    [['C:\\d\\y.pdf', '/a/x.pdf'], 'y.pdf, x.pdf', 'C:\\d\\y.pdf\n/a/x.pdf', false],
    [['/a', '/b', '', '/c'], '3 файл(ов)', '/a\n/b\n/c', false],
  ])('sources %j', (sources, text, title, muted) => {
    expect(sourcesCell(sources as string[] | null)).toEqual({ text, title, muted });
  });

  it.each([
    [at(2026, 12, 16, 12, 42, 11), false, '16.12.2026, 12:42'],
    [at(2026, 12, 16, 12, 42, 11), true, '16.12.2026, 12:42:11'],
    [at(2027, 1, 5, 0, 7, 9), false, '05.01.2027, 00:07'],
    [at(2027, 1, 5, 23, 59, 59), true, '05.01.2027, 23:59:59'],
    [0, false, '—'],
    [Number.NaN, false, '—'],
  ])('formats time %d (seconds %s) as %s', (ts, seconds, text) => {
    expect(formatTime(ts, seconds)).toBe(text);
  });
});

describe('folding page views', () => {
  /** Each row as "operation label" plus its record ids. */
  function shape(entries: OperationEntry[], filesOnly = false): string[] {
    const byId = new Map(entries.map((e, i) => [e.id, i]));
    return historyRows(entries, filesOnly).map((r) => {
      const first = byId.get(r.entry.id)!;
      return `${rowText(r).operation} [${first}..${first + r.count - 1}]`;
    });
  }

  it.each<[string, OperationEntry[], string[]]>([
    ['a run of one file folds', [view('/a.pdf'), view('/a.pdf'), view('/a.pdf')], ['Просмотр страниц: 3 [0..2]']],
    ['a single view stays a view', [view('/a.pdf')], ['Просмотр страницы [0..0]']],
    [
      'another file breaks the run',
      [view('/a.pdf'), view('/a.pdf'), view('/b.pdf'), view('/a.pdf'), view('/a.pdf')],
      ['Просмотр страниц: 2 [0..1]', 'Просмотр страницы [2..2]', 'Просмотр страниц: 2 [3..4]'],
    ],
    [
      'another operation breaks the run',
      [view('/a.pdf'), rec('ocr', 'recognize', { sources: ['/a.pdf'] }), view('/a.pdf'), view('/a.pdf')],
      ['Просмотр страницы [0..0]', 'Распознавание текста [1..1]', 'Просмотр страниц: 2 [2..3]'],
    ],
    [
      'crop previews fold apart from OCR views of the same file',
      [
        rec('pdftools', 'crop-preview', { sources: ['/a.pdf'] }),
        rec('pdftools', 'crop-preview', { sources: ['/a.pdf'] }),
        view('/a.pdf'),
      ],
      ['Просмотр страниц для обрезки: 2 [0..1]', 'Просмотр страницы [2..2]'],
    ],
    [
      'other operations of one file never fold',
      [
        rec('pdftools', 'rotate', { sources: ['/a.pdf'], output: '/t1.pdf' }),
        rec('pdftools', 'rotate', { sources: ['/a.pdf'], output: '/t2.pdf' }),
      ],
      ['Поворот страниц [0..0]', 'Поворот страниц [1..1]'],
    ],
    [
      'views without a file or failed ones stay apart',
      [view(''), view(''), view('/a.pdf', { status: 'error' }), view('/a.pdf')],
      ['Просмотр страницы [0..0]', 'Просмотр страницы [1..1]', 'Просмотр страницы [2..2]', 'Просмотр страницы [3..3]'],
    ],
  ])('%s', (_name, entries, rows) => {
    expect(shape(entries)).toEqual(rows);
  });

  it('a folded row spans the times of its records and keeps their distinct notes', () => {
    const entries = [
      view('/a.pdf', { ts: at(2026, 12, 16, 12, 42, 11), note: 'rus' }),
      view('/a.pdf', { ts: at(2026, 12, 16, 12, 41, 0), note: 'rus+eng' }),
      view('/a.pdf', { ts: at(2026, 12, 16, 12, 40, 5), note: 'rus' }),
    ];
    const [row] = historyRows(entries);
    const t = rowText(row);
    expect(t.time).toBe('16.12.2026, 12:42');
    expect(t.timeTitle).toBe('16.12.2026, 12:40:05 — 16.12.2026, 12:42:11');
    expect(t.note).toBe('rus, rus+eng');
    expect(t.firstSource).toBe('/a.pdf');
  });
});

describe('files-only switch', () => {
  it.each<[string, OperationEntry, boolean]>([
    ['an OCR page view', view('/a.pdf'), false],
    ['a crop preview', rec('pdftools', 'crop-preview', { sources: ['/a.pdf'] }), false],
    ['a QR code made in the library', rec('stamps', 'qr', { note: 'url' }), false],
    ['a comparison (sources, no output)', rec('compare', 'compare', { sources: ['/a.docx', '/b.docx'] }), true],
    ['a text export (output, no sources)', rec('ocr', 'save-text', { output: '/t.txt' }), true],
    ['a failed crop', rec('pdftools', 'crop-pdf', { status: 'error', note: 'сбой' }), true],
    ['a view with a status other than ok', view('/a.pdf', { status: 'error' }), true],
    ['an unknown operation with a file', rec('printer', 'print', { sources: ['/a.pdf'] }), true],
  ])('%s is kept: %s', (_name, entry, kept) => {
    expect(isFileOperation(entry)).toBe(kept);
    expect(historyRows([entry], true)).toHaveLength(kept ? 1 : 0);
    expect(historyRows([entry], false)).toHaveLength(1);
  });

  it('hides the views between two operations and leaves the rest in order', () => {
    const entries = [
      rec('pdftools', 'merge', { sources: ['/a.pdf'], output: '/m.pdf' }),
      view('/a.pdf'),
      view('/a.pdf'),
      rec('stamps', 'qr'),
      rec('pdftools', 'compress', { sources: ['/a.pdf'], output: '/out' }),
    ];
    expect(historyRows(entries, true).map((r) => r.entry.operation)).toEqual(['merge', 'compress']);
    expect(historyRows(entries, false).map((r) => [r.entry.operation, r.count])).toEqual([
      ['merge', 1],
      ['view-page', 2],
      ['qr', 1],
      ['compress', 1],
    ]);
  });
});

describe('row texts', () => {
  it.each<[string, Partial<OperationEntry>, { text: string; kind: string }, string, boolean]>([
    ['ok', { status: 'ok' }, { text: 'Выполнено', kind: 'ok' }, '', false],
    ['OK in capitals', { status: 'OK' }, { text: 'Выполнено', kind: 'ok' }, '', false],
    [
      'an error with its note',
      { status: 'error', note: 'неверный пароль' },
      { text: 'Ошибка', kind: 'warn' },
      'неверный пароль',
      true,
    ],
    [
      'an error in the library’s words, said by its cause',
      { status: 'error', note: '/d/bad1.pdf: файл повреждён или это не PDF: unable to find trailer dictionary' },
      { text: 'Ошибка', kind: 'warn' },
      'Файл «bad1.pdf» повреждён или это не PDF.',
      true,
    ],
    ['an unknown status', { status: 'skipped', note: 'x' }, { text: 'skipped', kind: 'warn' }, 'x', false],
    ['no status', { status: '' }, { text: '—', kind: 'warn' }, '', false],
  ])('status %s', (_name, more, status, note, failed) => {
    const t = rowText(historyRows([rec('pdftools', 'decrypt', { sources: ['/a.pdf'], output: '/b.pdf', ...more })])[0]);
    expect(t.status).toEqual(status);
    expect(t.note).toBe(note);
    expect(t.failed).toBe(failed);
  });

  it.each([
    ['stamps', 'stamp', 'scan', 'вид скана'],
    ['stamps', 'stamp', ' Normal ', 'обычный вид'],
    ['stamps', 'qr', 'payment', 'платёж'],
    ['compare', 'export-docx', 'table', 'таблица различий'],
    ['pdftools', 'rotate', '90°', '90°'],
    ['pdftools', 'split', 'по 2 стр.', 'по 2 стр.'],
    ['pdftools', 'scan', 'scan', 'scan'],
  ])('note of %s/%s %j reads %j', (module, operation, note, text) => {
    expect(rowText(historyRows([rec(module, operation, { note })])[0]).note).toBe(text);
  });

  it('gives the result and first source the buttons open', () => {
    const t = rowText(
      historyRows([rec('pdftools', 'merge', { sources: ['', 'C:\\in\\a.pdf', '/b.pdf'], output: '/out/m.pdf' })])[0],
    );
    expect([t.result, t.firstSource, t.output]).toEqual([
      { text: 'm.pdf', title: '/out/m.pdf', muted: false },
      'C:\\in\\a.pdf',
      '/out/m.pdf',
    ]);
    const none = rowText(historyRows([rec('stamps', 'qr')])[0]);
    expect([none.result, none.firstSource, none.output]).toEqual([{ text: '—', title: '', muted: true }, '', '']);
  });
});
