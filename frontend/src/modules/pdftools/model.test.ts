import { describe, expect, it } from 'vitest';
import type { CompressResult, PageCard } from '../../api/pdftools';
import {
  addFiles,
  pageAngles,
  applyDone,
  applyProgress,
  archiveFiles,
  clearFiles,
  compressState,
  doneSummary,
  extractSummary,
  imageListText,
  imagesReadyText,
  mergeSignature,
  pdfImagesReadyText,
  pdfImagesSettings,
  previewMime,
  scanSettings,
  withPdfEnding,
  formatKB,
  isEcho,
  pieces,
  plural,
  readCards,
  reorder,
  resultText,
  routeDropped,
  savableOutputs,
  splitSummary,
  startRun,
  stats,
  statusText,
  targetMb,
  stemOfPdf,
  thumbsOf,
  totals,
  turn,
  HINT_EMPTY,
  HINT_START,
  isDimmed,
  rotateSummary,
  splitControls,
  toggle,
  type SplitState,
} from './model';

describe('pdf tools frame', () => {
  it.each([
    [1, 'документ'],
    [2, 'документа'],
    [4, 'документа'],
    [5, 'документов'],
    [11, 'документов'],
    [12, 'документов'],
    [14, 'документов'],
    [21, 'документ'],
    [22, 'документа'],
    [111, 'документов'],
    [0, 'документов'],
  ])('plural %i → %s', (n, want) => expect(plural(n, 'документ', 'документа', 'документов')).toBe(want));

  it('sizes, names and stems', () => {
    expect(formatKB(96)).toBe('96.0 KB');
    expect(formatKB(1023.96)).toBe('1024.0 KB');
    expect(formatKB(2048)).toBe('2.00 MB');
    expect(stemOfPdf('/a/Отчёт.PDF')).toBe('Отчёт');
    expect(stemOfPdf('/a/x.pdf.bak')).toBe('x.pdf.bak');
  });

  it('compression results and totals', () => {
    expect(resultText({ input: '', output: '', origKb: 100, finalKb: 96 })).toBe('96.0 KB');
    expect(resultText({ input: '', output: '', origKb: 100, finalKb: 50 })).toBe('50.0 KB (−50.0%)');
    expect(resultText({ input: '', output: '', origKb: 100, finalKb: 100, error: 'x' })).toBe('копия оригинала');
    expect(totals([], [])).toEqual({ before: '—', after: '—', delta: null });
    const rows = [{ kb: 100 }, { kb: 300 }];
    expect(totals(rows, [])).toEqual({ before: '400.0 KB', after: '—', delta: null });
    const r = (finalKb: number) => ({ input: '', output: '', origKb: 0, finalKb });
    expect(totals(rows, [r(50), r(150)]).delta).toBe('Экономия: 200.0 KB (−50.0%)');
    expect(totals(rows, [r(300), r(150)]).delta).toBe('Размер вырос на 50.0 KB');
    expect(totals(rows, [r(100), r(300)]).delta).toBe('Размер без изменений');
  });

  it.each([
    ['split', ['/a.txt', '/b.PDF', '/c.pdf'], 'split', ['/b.PDF']],
    ['compress', ['/a.pdf', '', '/b.png', '/c.Pdf'], 'add', ['/a.pdf', '/c.Pdf']],
    ['img2pdf', ['/a.png', '/b.pdf', '/c.JPEG', '/d.jpg'], 'img2pdf', ['/a.png', '/c.JPEG', '/d.jpg']],
    [
      'img2pdf',
      ['/a.TIF', '/b.tiff', '/c.bmp', '/d.gif', '/e.webp', '/f.psd'],
      'img2pdf',
      ['/a.TIF', '/b.tiff', '/c.bmp', '/d.gif', '/e.webp'],
    ],
    ['extract-text', ['/a.png', '/b.XLSX', '/c.pdf'], 'extract-text', ['/b.XLSX']],
    ['crop', ['/a.txt', '/b.jpg'], 'crop', ['/b.jpg']],
    ['rotate', ['/a.txt'], 'rotate', []],
  ])('drop on %s', (tab, paths, target, taken) => {
    expect(routeDropped(tab, paths)).toEqual({ target, paths: taken });
  });
});

describe('drop echo', () => {
  it('takes the same list once within two seconds', () => {
    const last = { key: '', at: 0 };
    expect(isEcho(['/a.pdf'], 1000, last)).toBe(false);
    expect(isEcho(['/a.pdf'], 1500, last)).toBe(true);
    expect(isEcho(['/b.pdf'], 1600, last)).toBe(false);
    expect(isEcho(['/b.pdf'], 4000, last)).toBe(false);
  });
});

describe('split pieces and summaries', () => {
  it.each([
    [
      [2, 4],
      5,
      [
        [1, 2],
        [3, 4],
        [5, 5],
      ],
    ],
    [
      [4, 2, 2, 0, 5, 9],
      5,
      [
        [1, 2],
        [3, 4],
        [5, 5],
      ],
    ],
    [[], 3, [[1, 3]]],
    [[1], 1, [[1, 1]]],
  ])('cuts %j of %i pages', (cuts, n, want) => expect(pieces(cuts as number[], n as number)).toEqual(want));

  it('announces files and ranges', () => {
    expect(splitSummary(new Set([2, 4]), 5)).toBe(
      'Будет создано файлов: 3 (1–2, 3–4, 5). Нажмите ✂ между страницами, чтобы поставить разрез.',
    );
    expect(extractSummary(new Set())).toBe('Отметьте страницы галочками для извлечения в один файл.');
    expect(extractSummary(new Set([5, 1, 3]))).toBe('Выбрано страниц: 3 (1, 3, 5) → один файл.');
  });
});

describe('rotation angles', () => {
  it('turn keeps 0…359 and drops zero', () => {
    const a = new Map<number, number>();
    turn(a, 1, -90);
    expect(a.get(1)).toBe(270);
    turn(a, 1, 90);
    expect(a.has(1)).toBe(false);
    turn(a, 2, 90);
    turn(a, 2, 90);
    turn(a, 2, 90);
    turn(a, 2, 90);
    expect(a.size).toBe(0);
  });
});

describe('organiser cards', () => {
  const card = (pdfPath: string, pageIndex: number): PageCard => ({
    pdfPath,
    pageIndex,
    groupId: 0,
    color: '#2563eb',
    thumb: '',
  });

  it('reads cards defensively', () => {
    expect(readCards(null)).toEqual([]);
    expect(readCards([{ pdfPath: '' }, { pageIndex: 2 }, { pdfPath: '/a.pdf', pageIndex: 'x', color: 5 }])).toEqual([
      { pdfPath: '/a.pdf', pageIndex: 0, groupId: 0, color: '', thumb: '' },
    ]);
  });

  it('counts files and pages with plural forms', () => {
    expect(stats([])).toBeNull();
    expect(stats([card('/x/a.pdf', 0), card('/x/a.pdf', 1), card('/y/b.pdf', 0)])).toEqual([
      '2 документа · 3 страницы',
      'a.pdf — 2 стр. · b.pdf — 1 стр.',
    ]);
    expect(stats([card('/a.pdf', 0)])![0]).toBe('1 документ · 1 страница');
  });

  it('puts dimmed cards after the visible ones after a drag', () => {
    const cards = [card('/a', 0), card('/b', 0), card('/a', 1), card('/c', 0)];
    expect(reorder(cards, [2, 0], new Set([1, 3])).map((c) => `${c.pdfPath}${c.pageIndex}`)).toEqual([
      '/a1',
      '/a0',
      '/b0',
      '/c0',
    ]);
  });
});

describe('compression list', () => {
  const result = (output: string, finalKb: number, error?: string): CompressResult => ({
    input: '',
    output,
    origKb: 100,
    finalKb,
    error,
  });

  it('adds each file once, keeps sizes in order and counts them in the hint', () => {
    const s = compressState();
    expect(s.hint).toBe(HINT_START);
    addFiles(s, ['/d/a.pdf', '/d/Отчёт.PDF'], [12.5]);
    addFiles(s, ['/d/a.pdf', '/d/c.pdf'], [99, 7]);
    expect(s.rows.map((r) => [r.name, r.kb, r.status, r.result])).toEqual([
      ['a.pdf', 12.5, 'Ожидание', '—'],
      ['Отчёт.PDF', 0, 'Ожидание', '—'],
      ['c.pdf', 7, 'Ожидание', '—'],
    ]);
    expect(s.hint).toBe('Добавлено файлов: 3 — можно ещё');
    clearFiles(s);
    expect([s.rows, s.results, s.hint]).toEqual([[], [], HINT_EMPTY]);
  });

  it('runs from waiting rows through progress to results, and picks what to save', () => {
    const s = compressState();
    addFiles(s, ['/d/a.pdf', '/d/b.pdf'], [100, 100]);
    s.results = [result('/o/old.pdf', 1)];
    startRun(s);
    expect(s.running).toBe(true);
    expect(s.results).toEqual([]);

    expect(applyProgress(s, { index: 1, percent: 40, message: 'Файл 2/2: открытие…' })).toBe(true);
    expect(applyProgress(s, { index: 0, percent: 5, message: '' })).toBe(true);
    expect(s.rows.map((r) => [r.progress, r.status])).toEqual([
      [5, '…'],
      [40, 'Файл 2/2: открытие…'],
    ]);
    for (const junk of [{ index: 2 }, {}, 'junk', null]) expect(applyProgress(s, junk)).toBe(false);

    const error = applyDone(s, { results: [result('/o/a.pdf', 50), result('/o/b.pdf', 100, 'повреждён')] });
    expect(error).toBe('');
    expect(s.running).toBe(false);
    expect(s.rows.map((r) => [r.progress, r.status, r.result])).toEqual([
      [100, 'Готово', '50.0 KB (−50.0%)'],
      [100, 'Ошибка: повреждён', 'копия оригинала'],
    ]);
    // A failed file is left out of the folder copy but goes into the archive as its original.
    expect(savableOutputs(s)).toEqual(['/o/a.pdf']);
    expect(archiveFiles(s)).toEqual(['/o/a.pdf', '/o/b.pdf']);
  });

  it('says per file what became of it, and counts the outcomes apart', () => {
    const base = { input: '/d/a.pdf', output: '/o/a.pdf', origKb: 100, finalKb: 100 };
    const cases: [CompressResult, string][] = [
      [{ ...base, finalKb: 40 }, 'Готово'],
      [{ ...base, unchanged: true }, 'уже сжат — оставлен как есть'],
      [{ ...base, error: 'raster: open pdf: зашифрован', reason: 'нужен пароль' }, 'Ошибка: нужен пароль'],
      [{ ...base, error: 'сбой' }, 'Ошибка: сбой'],
      [
        { ...base, finalKb: 900, reached: '«Максимальный» + экстремальный', fits: true },
        'Готово · «Максимальный» + экстремальный',
      ],
      [
        { ...base, reached: '«Максимальный» + экстремальный, качество 15', fits: false, unchanged: true },
        'уже сжат — оставлен как есть · не уложился: «Максимальный» + экстремальный, качество 15',
      ],
    ];
    for (const [r, want] of cases) expect(statusText(r)).toBe(want);
    expect(doneSummary(cases.map(([r]) => r))).toBe('Сжато: 2, без изменений: 2, ошибок: 2');
    expect(doneSummary([])).toBe('Сжато: 0, без изменений: 0, ошибок: 0');
  });

  it('says in a finished row what became of its protection', () => {
    const base = { input: '/d/a.pdf', output: '/o/a.pdf', origKb: 100, finalKb: 40 };
    const cases: [CompressResult, string][] = [
      [{ ...base, protection: 'kept' }, 'Готово · Защита сохранена'],
      [{ ...base, unchanged: true, protection: 'removed' }, 'уже сжат — оставлен как есть · Защита снята'],
      [{ ...base, protection: 'none' }, 'Готово'],
      [{ ...base, error: 'сбой', protection: 'kept' }, 'Ошибка: сбой'],
    ];
    for (const [r, want] of cases) expect(statusText(r)).toBe(want);
  });

  it('reads the target size as a positive number of MB', () => {
    const cases: [string, number][] = [
      ['', 0],
      ['  2 ', 2],
      ['1,5', 1.5],
      ['0', 0],
      ['-3', 0],
      ['abc', 0],
    ];
    for (const [text, want] of cases) expect(targetMb(text)).toBe(want);
  });

  it('a run that could not start reports its error and leaves no results', () => {
    const s = compressState();
    addFiles(s, ['/d/a.pdf'], [10]);
    startRun(s);
    expect(applyDone(s, { results: [], error: 'не удалось создать временную папку' })).toBe(
      'не удалось создать временную папку',
    );
    expect([s.running, s.results, s.rows[0].status]).toEqual([false, [], 'Ожидание']);
    expect(applyDone(s, 'junk')).toBe('');
  });
});

describe('pages from the backend', () => {
  it('reads thumbnails defensively and writes angles as page → degrees', () => {
    expect(thumbsOf(null)).toEqual([]);
    expect(thumbsOf([{ pageIndex: 2, thumb: 'data:x' }, {}, null])).toEqual([
      { pageIndex: 2, thumb: 'data:x' },
      { pageIndex: 0, thumb: '' },
      { pageIndex: 0, thumb: '' },
    ]);
    expect(
      pageAngles(
        new Map([
          [3, 270],
          [1, 90],
        ]),
      ),
    ).toEqual({ '1': 90, '3': 270 });
  });
});

describe('tab controls', () => {
  const card = (pdfPath: string): PageCard => ({ pdfPath, pageIndex: 0, groupId: 0, color: '', thumb: '' });

  it.each([
    ['/d/Отчёт.pdf', '', false],
    ['/d/Отчёт.pdf', '   ', false],
    ['/d/Отчёт.pdf', ' отч ', false],
    ['/d/Отчёт.pdf', 'ОТЧЁТ.PDF', false],
    ['/d/Отчёт.pdf', 'акт', true],
    // Only the file name counts, not its folder.
    ['/акты/Отчёт.pdf', 'акт', true],
  ])('%s with the search %j is dimmed: %s', (path, query, want) => {
    expect(isDimmed(card(path), query)).toBe(want);
  });

  it('toggle switches one item at a time', () => {
    const set = new Set([1]);
    toggle(set, 2);
    toggle(set, 1);
    expect([...set]).toEqual([2]);
  });

  it.each<[SplitState, string, string, boolean]>([
    [
      { mode: 'points', cuts: new Set(), ticked: new Set([2]) },
      'Будет создано файлов: 1 (1–4). Нажмите ✂ между страницами, чтобы поставить разрез.',
      'Разделить',
      true,
    ],
    [
      { mode: 'points', cuts: new Set([1, 3]), ticked: new Set() },
      'Будет создано файлов: 3 (1, 2–3, 4). Нажмите ✂ между страницами, чтобы поставить разрез.',
      'Разделить',
      false,
    ],
    [
      { mode: 'extract', cuts: new Set([2]), ticked: new Set() },
      'Отметьте страницы галочками для извлечения в один файл.',
      'Извлечь в один файл',
      true,
    ],
    [
      { mode: 'extract', cuts: new Set(), ticked: new Set([4, 2]) },
      'Выбрано страниц: 2 (2, 4) → один файл.',
      'Извлечь в один файл',
      false,
    ],
  ])('split controls of %j on four pages', (state, summary, label, disabled) => {
    expect(splitControls(state, 4)).toEqual({ summary, label, disabled });
  });

  it.each([
    [0, 'Нажмите ↺/↻ на странице, чтобы повернуть её.'],
    [3, 'Повёрнуто страниц: 3. Нажмите ↺/↻ на странице, чтобы повернуть.'],
  ])('rotate summary for %i turned pages', (n, want) => expect(rotateSummary(n)).toBe(want));
});

describe('scan look, images to PDF, PDF to images', () => {
  it.each([
    ['250', '60', { dpi: 250, quality: 60 }],
    ['', 'x', { dpi: 200, quality: 82 }],
  ])('scan settings from %j and %j', (d, q, want) => expect(scanSettings(d, q)).toEqual(want));

  it.each([
    ['png', '300', { format: 'png', dpi: 300 }],
    ['', 'abc', { format: 'png', dpi: 150 }],
    ['jpeg', '72', { format: 'jpeg', dpi: 72 }],
  ])('PDF to images settings from %j and %j', (f, d, want) => expect(pdfImagesSettings(f, d)).toEqual(want));

  it('numbers the chosen images by base name, three blanks apart', () => {
    expect(imageListText([])).toBe('Изображения не выбраны');
    expect(imageListText(['/a/скан 1.PNG', 'C:\\b\\фото.jpeg'])).toBe('1. скан 1.PNG   2. фото.jpeg');
  });

  it.each([
    ['/a/x.PNG', 'image/png'],
    ['/a/x.jpg', 'image/jpeg'],
    ['/a/x.JPEG', 'image/jpeg'],
    ['/a/x.tif', ''],
  ])('preview type of %s', (p, want) => expect(previewMime(p)).toBe(want));

  it('ready lines and the written name', () => {
    expect(imagesReadyText(2)).toBe('Готово к сохранению: PDF из 2 изобр. Нажмите «Сохранить».');
    expect(pdfImagesReadyText('jpeg')).toBe(
      'Готово к сохранению: изображения (JPEG). Нажмите «Сохранить» и выберите папку.',
    );
    expect(withPdfEnding('/t/скан')).toBe('/t/скан.pdf');
    expect(withPdfEnding('/t/скан.PDF')).toBe('/t/скан.PDF');
  });

  it('the merge signature follows the cards in order', () => {
    const a = { pdfPath: '/a.pdf', pageIndex: 0 };
    const b = { pdfPath: '/b.pdf', pageIndex: 2 };
    expect(mergeSignature([a, b])).toBe('/a.pdf:0|/b.pdf:2');
    expect(mergeSignature([b, a])).not.toBe(mergeSignature([a, b]));
    expect(mergeSignature([])).toBe('');
  });
});
