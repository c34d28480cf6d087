import { describe, expect, it } from 'vitest';
import { extractSummary, pieces, splitSummary, turn } from './pages';
import { readCards, reorder, stats, type PageCard } from './organizer';

describe('split pieces and summaries', () => {
  it.each([
    [[2, 4], 5, [[1, 2], [3, 4], [5, 5]]],
    [[4, 2, 2, 0, 5, 9], 5, [[1, 2], [3, 4], [5, 5]]],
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
  const card = (pdfPath: string, pageIndex: number): PageCard => ({ pdfPath, pageIndex, groupId: 0, color: '#2563eb', thumb: '' });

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
    expect(reorder(cards, [2, 0], new Set([1, 3])).map((c) => `${c.pdfPath}${c.pageIndex}`)).toEqual(['/a1', '/a0', '/b0', '/c0']);
  });
});
