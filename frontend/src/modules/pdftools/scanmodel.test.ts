import { describe, expect, it } from 'vitest';
import { NO_FILE, scanLook, scanRequest, scanSource } from './scanmodel';

describe('scan look tab', () => {
  it.each([
    { current: '', want: { file: NO_FILE, title: '', canSave: false } },
    { current: '/d/Акт сверки.pdf', want: { file: 'Акт сверки.pdf', title: '/d/Акт сверки.pdf', canSave: true } },
  ])('shows $current as $want.file', ({ current, want }) => expect(scanLook({ current })).toEqual(want));

  it.each([
    ['/tmp/merged.pdf', '/d/a.pdf', '/tmp/merged.pdf'],
    ['', '/d/a.pdf', '/d/a.pdf'],
    ['', '', ''],
  ])('saves %j when found, else the shown %j', (found, shown, want) => expect(scanSource(found, shown)).toBe(want));

  it.each([
    {
      name: 'the chosen values, the ending added',
      out: '/o/скан',
      choice: { dpi: '250', quality: '60', gray: false, grain: true },
      want: { dpi: 250, quality: 60, gray: false, grain: true, written: '/o/скан.pdf' },
    },
    {
      name: 'defaults for values that are not numbers',
      out: '/o/скан.PDF',
      choice: { dpi: '', quality: 'x', gray: true, grain: false },
      want: { dpi: 200, quality: 82, gray: true, grain: false, written: '/o/скан.PDF' },
    },
  ])('request: $name', ({ out, choice, want }) =>
    expect(scanRequest('/d/a.pdf', out, choice)).toEqual({ source: '/d/a.pdf', out, ...want }),
  );
});
