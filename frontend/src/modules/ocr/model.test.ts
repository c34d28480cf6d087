import { describe, expect, it } from 'vitest';
import {
  disabledControls,
  initialState,
  jobOutcome,
  pickDropped,
  unsupportedDropMessage,
  progressMessage,
  progressPercent,
  setFile,
  startCount,
  takePage,
  turnTarget,
  wordBoxes,
  type ControlState,
  type OcrState,
} from './model';

describe('unsupportedDropMessage', () => {
  const tail = 'Подойдут PDF, PNG и JPEG, а также TIFF и BMP.';
  it.each([
    [['/d/notes.docx'], `Этот тип файла не поддерживается: «notes.docx». ${tail}`],
    [['C:\\Документы\\план.xlsx'], `Этот тип файла не поддерживается: «план.xlsx». ${tail}`],
    [[' /d/a.txt ', 42, '/d/b.gif', '/d/c.heic'], `Эти файлы не поддерживаются: «a.txt» и ещё 2. ${tail}`],
    // A drop with a usable file takes it silently; a drop without files says nothing.
    [['/d/notes.docx', '/d/scan.tiff'], null],
    [['/d/a.pdf'], null],
    [[], null],
    [[null, '  '], null],
    ['/d/notes.docx', null],
  ])('%j gives %j', (paths, want) => {
    expect(unsupportedDropMessage(paths)).toBe(want);
  });
});

describe('pickDropped', () => {
  it.each([
    [['/d/a.docx', '/d/скан.PNG'], '/d/скан.PNG'],
    [['/d/a.txt', ' /d/b.Jpeg ', '/d/c.pdf'], '/d/b.Jpeg'],
    [['/d/x.JPG'], '/d/x.JPG'],
    [['/d/doc.PDF', '/d/p.png'], '/d/doc.PDF'],
    [['/d/notes.docx', '/d/скан.TIF'], '/d/скан.TIF'],
    [['/d/a.txt', '/d/scan.tiff', '/d/b.png'], '/d/scan.tiff'],
    [['/d/old.BMP'], '/d/old.BMP'],
    [['/d/a.tif.zip', '/d/tiff', '/d/a.bmpx'], null],
    [['/d/a.docx', '/d/pdf', '/d/a.pdf.txt'], null],
    [[42, null, '/d/a.png'], '/d/a.png'],
    [[], null],
    ['/d/a.png', null],
  ])('%j gives %j', (paths, want) => {
    expect(pickDropped(paths)).toBe(want);
  });
});

describe('wordBoxes', () => {
  it('places boxes in percent of the picture and skips empty ones', () => {
    const boxes = wordBoxes(200, 100, [
      { x: 20, y: 10, w: 50, h: 25, text: 'Привет' },
      { x: 5, y: 5, w: 0, h: 10, text: 'flat' },
      { x: 5, y: 5, w: 10, h: 0, text: 'thin' },
      { x: 0, y: 50, w: 200, h: 50, text: '' },
      null,
    ]);
    expect(boxes).toEqual([
      { left: 10, top: 10, width: 25, height: 25, title: 'Привет' },
      { left: 0, top: 50, width: 100, height: 50, title: '' },
    ]);
  });

  it.each([
    [0, 100],
    [200, 0],
  ])('draws nothing on a picture of unknown size %i × %i', (w, hgt) => {
    expect(wordBoxes(w, hgt, [{ x: 1, y: 1, w: 5, h: 5, text: 'a' }])).toEqual([]);
  });

  it('draws nothing when the words are not a list', () => {
    expect(wordBoxes(100, 100, null)).toEqual([]);
  });
});

describe('progress', () => {
  it.each([
    [{ page: 2, total: 5, message: 'Обработка страницы 2/5…' }, 'Страница 2 из 5… Обработка страницы 2/5…'],
    [{ page: 0, total: 0, message: 'Подготовка…' }, 'Подготовка…'],
    [{ page: 0, total: 1, message: 'Распознавание изображения…' }, 'Распознавание изображения…'],
    [{ page: 3, total: 4, message: '' }, 'Страница 3 из 4…'],
    [{ page: 3, total: 4 }, 'Страница 3 из 4…'],
    [{}, 'Обработка…'],
  ])('%j reads %j', (ev, want) => {
    expect(progressMessage(ev)).toBe(want);
  });

  it.each([
    [{ percent: 50 }, 50],
    [{ percent: -4 }, 0],
    [{ percent: 140 }, 100],
    [{ percent: 'x' }, 0],
    [{}, 0],
  ])('bar of %j is %i %', (ev, want) => {
    expect(progressPercent(ev)).toBe(want);
  });
});

describe('disabledControls', () => {
  const base: ControlState = {
    busy: false,
    recognizeFile: '/d/a.pdf',
    searchableFile: '/d/b.pdf',
    viewedDoc: '/d/a.pdf',
    page: 1,
    pageCount: 3,
    unavailable: false,
  };

  it('enables everything in the middle of a viewed document', () => {
    expect(disabledControls(base)).toEqual({
      recognize: false,
      saveText: false,
      pick: false,
      prev: false,
      next: false,
      searchable: false,
    });
  });

  it('holds everything while busy', () => {
    expect(disabledControls({ ...base, busy: true })).toEqual({
      recognize: true,
      saveText: true,
      pick: true,
      prev: true,
      next: true,
      searchable: true,
    });
  });

  it('follows files, the viewed document and the page ends', () => {
    expect(
      disabledControls({ ...base, recognizeFile: '', searchableFile: '', viewedDoc: '', page: 0, pageCount: 1 }),
    ).toEqual({
      recognize: true,
      saveText: true,
      pick: false,
      prev: true,
      next: true,
      searchable: true,
    });
    expect(disabledControls({ ...base, page: 2 }).next).toBe(true);
  });

  it('keeps pick, run and save off without the engine, whatever files are set', () => {
    const d = disabledControls({ ...base, unavailable: true });
    expect([d.recognize, d.saveText, d.pick, d.searchable]).toEqual([true, true, true, true]);
  });
});

describe('screen state', () => {
  const viewing = (over: Partial<OcrState> = {}): OcrState => ({
    ...initialState(),
    recognizeFile: '/d/a.pdf',
    viewedDoc: '/d/a.pdf',
    viewedLangs: 'eng',
    pageCount: 3,
    page: 1,
    pageText: 'текст',
    ...over,
  });

  it('a new file to recognise ends the view, but not while a page is on its way', () => {
    const s = viewing();
    expect(setFile(s, 'recognize', '/d/b.png')).toBe(true);
    expect([s.recognizeFile, s.viewedDoc, s.viewedLangs, s.pageCount, s.page, s.pageText]).toEqual([
      '/d/b.png',
      '',
      '',
      1,
      0,
      '',
    ]);

    const busy = viewing({ busy: true });
    expect(setFile(busy, 'recognize', '/d/b.png')).toBe(false);
    expect([busy.recognizeFile, busy.viewedDoc, busy.page]).toEqual(['/d/b.png', '/d/a.pdf', 1]);

    const other = viewing();
    expect(setFile(other, 'searchable', '/d/c.jpg')).toBe(false);
    expect([other.searchableFile, other.recognizeFile, other.viewedDoc]).toEqual(['/d/c.jpg', '/d/a.pdf', '/d/a.pdf']);
  });

  it.each([
    [1, -1, 0],
    [1, 1, 2],
    [0, -1, null],
    [2, 1, null],
  ])('from page %i a step of %i leads to %j', (page, delta, want) => {
    expect(turnTarget(viewing({ page }), delta)).toBe(want);
  });

  it.each([
    [5, 5],
    [0, 1],
    [-2, 1],
    ['3', 1],
    [null, 1],
  ])('a first count of %j gives %i pages', (count, want) => expect(startCount(count)).toBe(want));

  it('a page answer sets the page and its text; its own page count wins when it has one', () => {
    const s = viewing();
    const r = { imageBase64: '', width: 1, height: 1, words: [], text: 'вторая', pages: 4 };
    takePage(s, 2, r);
    expect([s.page, s.pageCount, s.pageText]).toEqual([2, 4, 'вторая']);
    takePage(s, 0, { ...r, pages: 0, text: undefined as unknown as string });
    expect([s.page, s.pageCount, s.pageText]).toEqual([0, 4, '']);
  });

  it.each([
    [
      { output: '/o/a.pdf', error: '' },
      { error: '', errorKind: '', output: '/o/a.pdf', cancelled: false },
    ],
    [
      { output: '', error: 'формат не поддерживается' },
      { error: 'формат не поддерживается', errorKind: '', output: '', cancelled: false },
    ],
    [
      { output: '', error: 'ocr: xref not found', errorKind: 'damaged' },
      { error: 'ocr: xref not found', errorKind: 'damaged', output: '', cancelled: false },
    ],
    [
      { output: '', error: 'отменено', cancelled: true },
      { error: 'отменено', errorKind: '', output: '', cancelled: true },
    ],
    [
      { output: 5, cancelled: 'yes', errorKind: 7 },
      { error: '', errorKind: '', output: '', cancelled: false },
    ],
    ['junk', { error: '', errorKind: '', output: '', cancelled: false }],
    [null, { error: '', errorKind: '', output: '', cancelled: false }],
  ])('job end %j reads %j', (ev, want) => expect(jobOutcome(ev)).toEqual(want));
});
