import { describe, expect, it } from 'vitest';
import {
  anyOption,
  columnLetters,
  gridColumns,
  isGapRow,
  isXlsx,
  looksLikeListItem,
  navLabel,
  noOptions,
  normalizeRow,
  OPTION_LABELS,
  normalizeSheet,
  pickDropped,
  segsToCells,
  shownText,
  formatSide,
  sideText,
  splitPages,
  textOnFill,
} from './model';

describe('list item pattern', () => {
  it.each([
    ['1) Срок действия', true],
    ['  12. Пункт', true],
    ['• пункт', true],
    ['▪ пункт', true],
    ['— тире', true],
    ['- дефис', true],
    ['б) подпункт', true],
    ['Б. подпункт', true],
    ['a) item', true],
    ['Срок: 1) не применяется', false],
    ['1)без пробела', false],
    ['1.5 процента', false],
    ['аб) два знака', false],
    ['', false],
  ])('%j → %s', (text, want) => {
    expect(looksLikeListItem(text)).toBe(want);
  });
});

describe('segments cut into cells', () => {
  it('starts a cell at every tab and keeps each piece its operation', () => {
    const cells = segsToCells([
      { text: 'Бумага\t1', op: 'eq' },
      { text: '0', op: 'del' },
      { text: '2', op: 'ins' },
      { text: '0\t350', op: 'eq' },
    ]);
    expect(cells).toEqual([
      [{ text: 'Бумага', op: 'eq' }],
      [
        { text: '1', op: 'eq' },
        { text: '0', op: 'del' },
        { text: '2', op: 'ins' },
        { text: '0', op: 'eq' },
      ],
      [{ text: '350', op: 'eq' }],
    ]);
  });

  it('drops empty pieces but keeps empty cells in their place', () => {
    expect(
      segsToCells([
        { text: '\tb\t', op: 'eq' },
        { text: 'c', op: 'ins' },
      ]),
    ).toEqual([[], [{ text: 'b', op: 'eq' }], [{ text: 'c', op: 'ins' }]]);
    expect(segsToCells([])).toEqual([[]]);
  });

  it('gives a deleted and an inserted tab a cell each', () => {
    const cells = segsToCells([
      { text: 'x\ty', op: 'del' },
      { text: 'z\tw', op: 'ins' },
    ]);
    expect(cells.map((c) => c.map((s) => `${s.op}:${s.text}`))).toEqual([['del:x'], ['del:y', 'ins:z'], ['ins:w']]);
  });
});

describe('normalising answers', () => {
  it('fills missing fields of a row with their empty values', () => {
    const r = normalizeRow({ leftText: 'a', leftSegs: 'oops', srcA: '3', leftCells: ['x', 5], pageBreak: 1 });
    expect(r.leftText).toBe('a');
    expect(r.rightText).toBe('');
    expect(r.leftType).toBe('equal');
    expect(r.rightType).toBe('equal');
    expect(r.leftSegs).toBeNull();
    expect(r.srcA).toBe(0);
    expect(r.leftCells).toEqual(['x', '']);
    expect(r.pageBreak).toBe(false);
    expect(r.leftEdited).toBe(false);
    expect(normalizeRow(null).rightRuns).toBeNull();
  });

  it('gives cells without a type the empty type', () => {
    const s = normalizeSheet({ name: 'Л', rows: [[{ value: '1' }, null], 'bad'] });
    expect(s.rows[0].map((c) => c.type)).toEqual(['empty', 'empty']);
    expect(s.rows[0][0].value).toBe('1');
    expect(s.rows[1]).toEqual([]);
    expect(s.cols).toBe(0);
    expect(gridColumns(s)).toBe(2);
    expect(gridColumns(normalizeSheet({}))).toBe(1);
  });
});

describe('pages', () => {
  const rows = (marks: boolean[]) => marks.map((pageBreak, i) => ({ pageBreak, i }));
  it.each([
    [[], [[]]],
    [[false, false], [[0, 1]]],
    [
      [true, false, true],
      [[0, 1], [2]],
    ],
    [
      [false, true, true, false],
      [[0], [1], [2, 3]],
    ],
  ])('marks %j', (marks, want) => {
    expect(splitPages(rows(marks)).map((p) => p.map((r) => r.i))).toEqual(want);
  });
});

describe('what a row shows', () => {
  const row = (o: object) => normalizeRow(o);
  it.each([
    [{ leftType: 'empty', rightType: 'add', rightText: 'new' }, 'new', 'right'],
    [{ leftType: 'del', rightType: 'empty', leftText: 'old' }, 'old', 'left'],
    [{ leftType: 'change', rightType: 'change', leftText: 'a', rightText: 'b' }, 'b', 'right'],
    [{ leftType: 'change', rightType: 'change', leftText: 'a', rightText: '' }, 'a', 'right'],
    [{ leftText: 'same', rightText: 'same' }, 'same', 'right'],
    [{ leftText: '', rightText: 'r' }, 'r', 'right'],
  ])('%j', (o, text, side) => {
    expect(shownText(row(o))).toBe(text);
    expect(formatSide(row(o))).toBe(side);
  });

  it('makes blank unchanged rows gaps only', () => {
    expect(isGapRow(row({ leftText: ' ', rightText: '' }))).toBe(true);
    expect(isGapRow(row({ leftType: 'del', rightType: 'empty', leftText: '' }))).toBe(false);
    expect(isGapRow(row({ leftText: 'x', rightText: 'x' }))).toBe(false);
  });
});

describe('small pieces', () => {
  it('names columns like a spreadsheet', () => {
    expect([0, 1, 25, 26, 27, 51, 52, 701, 702].map(columnLetters)).toEqual([
      'A',
      'B',
      'Z',
      'AA',
      'AB',
      'AZ',
      'BA',
      'ZZ',
      'AAA',
    ]);
  });

  it('runs the workbook comparison only for two workbooks', () => {
    expect(['отчёт.XLSX', 'отчёт2.xlsx', 'отчёт.docx', 'x.xlsx.pdf'].map(isXlsx)).toEqual([true, true, false, false]);
  });

  it('takes the first dropped document of a known kind', () => {
    expect(pickDropped(['/a/notes.txt', '/a/Отчёт.PDF', '/a/b.docx'])).toBe('/a/Отчёт.PDF');
    expect(pickDropped(['/a/notes.txt'])).toBeNull();
    expect(pickDropped([1, '/a/k.xlsx'])).toBe('/a/k.xlsx');
    expect(pickDropped('nope')).toBeNull();
  });

  it('labels the navigator', () => {
    expect(navLabel(0, -1)).toBe('Различий нет');
    expect(navLabel(7, -1)).toBe('Различий: 7');
    expect(navLabel(7, 0)).toBe('Изменение 1 из 7');
  });

  it('saves one side of every row present on it, edited texts included', () => {
    const rows = [
      normalizeRow({ leftText: 'a', rightText: 'a' }),
      normalizeRow({ leftType: 'del', rightType: 'empty', leftText: 'gone' }),
      normalizeRow({ leftType: 'empty', rightType: 'add', rightText: 'new' }),
      normalizeRow({ leftType: 'change', rightType: 'change', leftText: 'x1', rightText: 'x2' }),
    ];
    rows[3].rightText = 'x3';
    expect(sideText(rows, 'left')).toBe('a\ngone\nx1');
    expect(sideText(rows, 'right')).toBe('a\nnew\nx3');
  });

  it('saves a side with its list numbering, as the views show it', () => {
    const rows = [
      normalizeRow({ leftText: 'Предмет', rightText: 'Предмет', leftNum: '1.', rightNum: '1.' }),
      normalizeRow({ leftText: 'Срок 10 дней', rightText: 'Срок 15 дней', leftNum: '1.1.', rightNum: '1.1.' }),
      normalizeRow({ leftType: 'del', rightType: 'empty', leftText: 'исключён', leftNum: 'в)' }),
      normalizeRow({ leftType: 'empty', rightType: 'add', rightText: 'новый', rightNum: 'а)' }),
      normalizeRow({ leftText: 'Итог', rightText: 'Итог' }),
    ];
    rows[1].rightText = 'Срок 20 дней';
    rows[1].rightEdited = true;
    expect(sideText(rows, 'left').split('\n')).toEqual(['1. Предмет', '1.1. Срок 10 дней', 'в) исключён', 'Итог']);
    expect(sideText(rows, 'right').split('\n')).toEqual(['1. Предмет', '1.1. Срок 20 дней', 'а) новый', 'Итог']);
  });

  it('shows the new text of an equal row whose differences were left out', () => {
    expect(shownText(normalizeRow({ leftText: '«Ёлка»', rightText: '"Елка"' }))).toBe('"Елка"');
    expect(shownText(normalizeRow({ leftText: 'старое', rightText: '' }))).toBe('старое');
  });

  it('starts with no option and tells when one is on', () => {
    expect(anyOption(noOptions())).toBe(false);
    for (const [key] of OPTION_LABELS) expect(anyOption({ ...noOptions(), [key]: true })).toBe(true);
  });

  it('picks readable ink for fills', () => {
    expect(textOnFill('#FFF2CC')).toBe('#0f172a');
    expect(textOnFill('#1F2937')).toBe('#f8fafc');
    expect(textOnFill('')).toBeNull();
  });
});
