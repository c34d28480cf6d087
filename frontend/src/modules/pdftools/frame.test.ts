import { describe, expect, it } from 'vitest';
import { formatKB, plural, stemOfPdf, displayName } from './frame';
import { resultText, totals } from './compress';
import { isEcho, routeDropped } from './pdftools';

describe('pdf tools frame', () => {
  it.each([
    [1, 'документ'], [2, 'документа'], [4, 'документа'], [5, 'документов'], [11, 'документов'],
    [12, 'документов'], [14, 'документов'], [21, 'документ'], [22, 'документа'], [111, 'документов'], [0, 'документов'],
  ])('plural %i → %s', (n, want) => expect(plural(n, 'документ', 'документа', 'документов')).toBe(want));

  it('sizes, names and stems', () => {
    expect(formatKB(96)).toBe('96.0 KB');
    expect(formatKB(1023.96)).toBe('1024.0 KB');
    expect(formatKB(2048)).toBe('2.00 MB');
    expect(displayName('/a/b/')).toBe('/a/b/');
    expect(displayName('C:\\x\\y.PDF')).toBe('y.PDF');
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
