import { describe, expect, it } from 'vitest';
import {
  NO_FILE,
  loadProtected,
  NO_BAN_CHOSEN,
  NOTHING_TO_PROTECT,
  protectLook,
  protectRun,
  protectState,
  textLook,
  unprotectRun,
  type ProtectMode,
} from './textprotectmodel';

describe('text export tab', () => {
  it.each([
    { path: '', text: '', want: { file: NO_FILE, canExtract: false, canSave: false } },
    { path: '/d/Отчёт.docx', text: '', want: { file: 'Отчёт.docx', canExtract: true, canSave: false } },
    { path: '/d/Отчёт.docx', text: 'Итоги', want: { file: 'Отчёт.docx', canExtract: true, canSave: true } },
  ])('"$path" with text "$text"', ({ path, text, want }) => expect(textLook({ path, text })).toEqual(want));
});

describe('protection tab', () => {
  const state = (path: string, mode: ProtectMode, busy = false) => ({ ...protectState(), path, mode, busy });

  it.each([
    { s: state('', 'open'), want: { file: NO_FILE, canRun: false, canPick: true, runLabel: 'Зашифровать' } },
    { s: state('/d/a.pdf', 'open'), want: { file: 'a.pdf', canRun: true, canPick: true, runLabel: 'Зашифровать' } },
    {
      s: state('/d/a.pdf', 'restrict', true),
      want: { file: 'a.pdf', canRun: false, canPick: false, runLabel: 'Применить запрет' },
    },
  ])('look of $s.mode on "$s.path", busy $s.busy', ({ s, want }) =>
    expect(protectLook(s)).toEqual({ ...want, badge: null }),
  );

  it('a new document forgets whether the one before was locked', () => {
    const s = state('/d/a.pdf', 'open');
    s.locked = true;
    expect(protectLook(s).badge).toBe('locked');
    s.locked = false;
    expect(protectLook(s).badge).toBe('open');
    loadProtected(s, '/d/b.pdf');
    expect(protectLook(s)).toMatchObject({ file: 'b.pdf', badge: null });
  });

  const choice = (password: string, repeat: string, noPrint = true, noCopy = false) => ({
    password,
    repeat,
    noPrint,
    noCopy,
  });
  it.each([
    { s: state('', 'open'), c: choice('1', '1'), want: { kind: 'refused', message: 'Сначала выберите PDF' } },
    { s: state('/d/a.pdf', 'open'), c: choice('  ', ''), want: { kind: 'refused', message: 'Введите пароль' } },
    {
      s: state('/d/a.pdf', 'open'),
      c: choice('секрет', 'секрет1'),
      want: { kind: 'refused', message: 'Пароли не совпадают' },
    },
    {
      s: state('/d/a.pdf', 'open'),
      c: choice(' секрет ', 'секрет'),
      want: { kind: 'encrypt', user: 'секрет', owner: 'секрет', allowPrint: true, allowCopy: true },
    },
    {
      s: state('/d/a.pdf', 'restrict'),
      c: choice('x', 'x', true, false),
      want: { kind: 'encrypt', user: '', owner: 'x', allowPrint: false, allowCopy: true },
    },
    {
      s: state('/d/a.pdf', 'restrict'),
      c: choice('', '', false, false),
      want: { kind: 'refused', message: NOTHING_TO_PROTECT },
    },
    {
      s: state('/d/a.pdf', 'restrict'),
      c: choice('x', 'x', false, false),
      want: { kind: 'refused', message: NO_BAN_CHOSEN },
    },
    {
      s: state('/d/a.pdf', 'restrict'),
      c: choice('', '', false, true),
      want: { kind: 'refused', message: 'Введите пароль' },
    },
  ])('protect $s.mode with $c.password / $c.repeat', ({ s, c, want }) => expect(protectRun(s, c)).toEqual(want));

  it.each([
    { path: '', pass: 'x', want: { kind: 'refused', message: 'Сначала выберите PDF' } },
    { path: '/d/a.pdf', pass: ' ', want: { kind: 'refused', message: 'Введите текущий пароль' } },
    { path: '/d/a.pdf', pass: ' x ', want: { kind: 'decrypt', password: 'x' } },
  ])('unprotect "$path" with "$pass"', ({ path, pass, want }) =>
    expect(unprotectRun(state(path, 'open'), pass)).toEqual(want),
  );
});
