import { describe, expect, it } from 'vitest';
import { formatTime, moduleLabel, operationLabel, sourcesCell } from './history';

describe('history cells', () => {
  it('labels known ids and shows others unchanged', () => {
    expect([moduleLabel('pdftools'), moduleLabel('stamps'), moduleLabel('ocr'), moduleLabel('')]).toEqual([
      'PDF-инструменты',
      'Штампы',
      'ocr',
      '—',
    ]);
    expect(['compress', 'merge', 'edit', 'scan', 'stamp', 'split', ''].map(operationLabel)).toEqual([
      'Сжатие',
      'Объединение',
      'Редактирование',
      'Скан',
      'Штамп',
      'split',
      '—',
    ]);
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

  it('formats time', () => {
    expect(formatTime(0)).toBe('—');
    expect(formatTime(1700000000, 'ru-RU')).toBe(new Date(1700000000000).toLocaleString('ru-RU'));
  });
});
