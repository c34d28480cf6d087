import { describe, expect, it } from 'vitest';
import { baseName, errorText } from './text';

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
    [new TypeError('x is null'), 'x is null'],
    ['отказано', 'отказано'],
    [42, '42'],
    [null, 'null'],
  ])('%s reads %j', (err, want) => expect(errorText(err)).toBe(want));
});
