import { describe, expect, it } from 'vitest';
import {
  NO_FILE,
  finishLoading,
  pagesDoc,
  pagesLook,
  rotateRun,
  splitModeOf,
  splitRun,
  splitState,
  startLoading,
  turnAll,
} from './pagesmodel';

const thumb = (i: number) => ({ pageIndex: i, thumb: `data:image/png;base64,${i}` });

describe('pages tabs: the document', () => {
  it.each([
    { name: 'nothing chosen', steps: [], want: { file: NO_FILE, tools: false, note: '' } },
    {
      name: 'loading',
      steps: [(d: ReturnType<typeof pagesDoc>) => startLoading(d, '/d/Отчёт.pdf')],
      want: { file: 'Отчёт.pdf', tools: false, note: 'Загрузка страниц…' },
    },
    {
      name: 'loaded',
      steps: [
        (d: ReturnType<typeof pagesDoc>) => startLoading(d, '/d/Отчёт.pdf'),
        (d: ReturnType<typeof pagesDoc>) => finishLoading(d, [thumb(0), thumb(1)]),
      ],
      want: { file: 'Отчёт.pdf', tools: true, note: '' },
    },
    {
      name: 'failed: the name stays, the tools go',
      steps: [
        (d: ReturnType<typeof pagesDoc>) => startLoading(d, '/d/broken.pdf'),
        (d: ReturnType<typeof pagesDoc>) => finishLoading(d, null),
      ],
      want: { file: 'broken.pdf', tools: false, note: '' },
    },
  ])('$name', ({ steps, want }) => {
    const d = pagesDoc();
    for (const step of steps) step(d);
    expect(pagesLook(d)).toEqual(want);
  });

  it('a new load forgets the pages of the one before', () => {
    const d = pagesDoc();
    startLoading(d, '/d/a.pdf');
    finishLoading(d, [thumb(0)]);
    startLoading(d, '/d/b.pdf');
    expect(d).toEqual({ path: '/d/b.pdf', thumbs: [], loading: true });
  });
});

describe('split run', () => {
  it.each([
    { mode: 'points', path: '', cuts: [2], ticked: [], want: { kind: 'refused', message: 'Сначала выберите PDF' } },
    {
      mode: 'points',
      path: '/d/a.pdf',
      cuts: [],
      ticked: [1],
      want: { kind: 'refused', message: 'Поставьте хотя бы один разрез' },
    },
    { mode: 'points', path: '/d/a.pdf', cuts: [3, 1], ticked: [], want: { kind: 'points', cuts: [1, 3] } },
    {
      mode: 'extract',
      path: '/d/a.pdf',
      cuts: [2],
      ticked: [],
      want: { kind: 'refused', message: 'Отметьте страницы для извлечения' },
    },
    {
      mode: 'extract',
      path: '/d/Акт.PDF',
      cuts: [],
      ticked: [3, 1],
      want: { kind: 'extract', pages: [1, 3], suggested: 'Акт_извлечено.pdf' },
    },
  ])('$mode with cuts $cuts and ticks $ticked on "$path"', ({ mode, path, cuts, ticked, want }) => {
    const s = splitState();
    s.mode = splitModeOf(mode);
    cuts.forEach((c) => s.cuts.add(c));
    ticked.forEach((t) => s.ticked.add(t));
    expect(splitRun(s, path)).toEqual(want);
  });

  it.each([
    ['extract', 'extract'],
    ['points', 'points'],
    ['', 'points'],
  ])('mode %j is %s', (value, want) => expect(splitModeOf(value)).toBe(want));
});

describe('rotate run', () => {
  it('turns every page, a full turn leaving none', () => {
    const angles = new Map<number, number>();
    turnAll(angles, 3, 90);
    expect([...angles]).toEqual([
      [1, 90],
      [2, 90],
      [3, 90],
    ]);
    turnAll(angles, 3, -90);
    expect(angles.size).toBe(0);
  });

  it.each([
    { path: '', angles: [[1, 90]], want: { kind: 'refused', message: 'Сначала выберите PDF' } },
    { path: '/d/a.pdf', angles: [], want: { kind: 'refused', message: 'Поверните хотя бы одну страницу' } },
    {
      path: '/d/Скан.pdf',
      angles: [
        [2, 270],
        [1, 90],
      ],
      want: { kind: 'save', angles: { '1': 90, '2': 270 }, suggested: 'Скан_rotated.pdf' },
    },
  ])('on "$path" with $angles', ({ path, angles, want }) =>
    expect(rotateRun(new Map(angles as [number, number][]), path)).toEqual(want),
  );
});
