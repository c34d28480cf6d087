import { describe, expect, it } from 'vitest';
import { baseName, errorDetail, errorText } from './text';

describe('baseName', () => {
  it.each([
    ['/a/b/Отчёт.pdf', 'Отчёт.pdf'],
    ['C:\\x\\y.PDF', 'y.PDF'],
    ['a\\b.txt', 'b.txt'],
    ['/mixed\\dir/c.docx', 'c.docx'],
    ['plain.pdf', 'plain.pdf'],
    ['/a/b/', '/a/b/'],
    ['', ''],
  ])('%s → %s', (path, want) => expect(baseName(path)).toBe(want));
});

describe('errorText', () => {
  it.each([
    [new Error('страница вне диапазона: 3'), 'страница вне диапазона: 3'],
    [new TypeError('x is null'), 'Не удалось выполнить операцию.'],
    ['отказано', 'отказано'],
    [42, '42'],
    [null, 'Не удалось выполнить операцию.'],
  ])('%s reads %j', (err, want) => expect(errorText(err)).toBe(want));

  it('keeps the original text as the detail only when the message differs', () => {
    const raw = '/tmp/a/b.pdf: файл не найден';
    expect(errorText(new Error(raw))).toBe('Файл «b.pdf» не найден.');
    expect(errorDetail(new Error(raw))).toBe(raw);
    expect(errorDetail(new Error('Сначала выберите PDF'))).toBe('');
  });

  it('names the file a failed call was about', () => {
    const err = Object.assign(new Error('не удалось открыть PDF: файл не в формате PDF или повреждён'), {
      file: '/d/скан.pdf',
    });
    expect(errorText(err)).toBe('Файл «скан.pdf» повреждён или это не PDF.');
  });
});
