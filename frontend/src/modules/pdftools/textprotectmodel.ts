// The text export and password protection tabs' state and rules, without the DOM: the
// document of each, what the screen shows for it, and what a run asks the backend for.
import { baseName } from '../../ui/text';

export const NO_FILE = 'Файл не выбран';

const fileText = (path: string) => (path ? baseName(path) : NO_FILE);

// ---- text export ----

export interface TextState {
  path: string;
  /** The text extracted last ("" before any). */
  text: string;
}

export const textState = (): TextState => ({ path: '', text: '' });

export interface TextLook {
  file: string;
  canExtract: boolean;
  canSave: boolean;
}

export function textLook(s: TextState): TextLook {
  return { file: fileText(s.path), canExtract: s.path !== '', canSave: s.text !== '' };
}

// ---- protection ----

export type ProtectMode = 'open' | 'restrict';

export interface ProtectState {
  path: string;
  mode: ProtectMode;
  /** A protect or unprotect call is running. */
  busy: boolean;
  /** Whether the document asks for a password; null while unknown. */
  locked: boolean | null;
}

export const protectState = (): ProtectState => ({ path: '', mode: 'open', busy: false, locked: null });

export function loadProtected(s: ProtectState, path: string): void {
  s.path = path;
  s.locked = null;
}

export interface ProtectLook {
  file: string;
  canRun: boolean;
  canPick: boolean;
  runLabel: string;
  badge: 'locked' | 'open' | null;
}

export function protectLook(s: ProtectState): ProtectLook {
  return {
    file: fileText(s.path),
    canRun: !s.busy && s.path !== '',
    canPick: !s.busy,
    runLabel: s.mode === 'open' ? 'Зашифровать' : 'Применить запрет',
    badge: s.locked === null ? null : s.locked ? 'locked' : 'open',
  };
}

/** The password fields and boxes of the chosen mode, as the controls hold them. */
export interface ProtectChoice {
  password: string;
  repeat: string;
  noPrint: boolean;
  noCopy: boolean;
}

export type ProtectRun =
  | { kind: 'refused'; message: string }
  | { kind: 'encrypt'; user: string; owner: string; allowPrint: boolean; allowCopy: boolean };

export const NOTHING_TO_PROTECT = 'Не выбран ни один запрет и не введён пароль — защищать нечего';
export const NO_BAN_CHOSEN = 'Отметьте, что запретить: печать или копирование';

/** What "Зашифровать" / "Применить запрет" asks for: a password to open (both passwords the
 * same, everything allowed), or a password only to lift the chosen bans. A ban mode with no
 * ban ticked would protect nothing the user chose, so it writes nothing. */
export function protectRun(s: ProtectState, c: ProtectChoice): ProtectRun {
  if (!s.path) return { kind: 'refused', message: 'Сначала выберите PDF' };
  const pass = c.password.trim();
  const noBan = s.mode === 'restrict' && !c.noPrint && !c.noCopy;
  if (noBan && pass === '') return { kind: 'refused', message: NOTHING_TO_PROTECT };
  if (pass === '') return { kind: 'refused', message: 'Введите пароль' };
  if (pass !== c.repeat.trim()) return { kind: 'refused', message: 'Пароли не совпадают' };
  if (noBan) return { kind: 'refused', message: NO_BAN_CHOSEN };
  return s.mode === 'open'
    ? { kind: 'encrypt', user: pass, owner: pass, allowPrint: true, allowCopy: true }
    : { kind: 'encrypt', user: '', owner: pass, allowPrint: !c.noPrint, allowCopy: !c.noCopy };
}

export type UnprotectRun = { kind: 'refused'; message: string } | { kind: 'decrypt'; password: string };

export function unprotectRun(s: ProtectState, password: string): UnprotectRun {
  if (!s.path) return { kind: 'refused', message: 'Сначала выберите PDF' };
  const pass = password.trim();
  if (pass === '') return { kind: 'refused', message: 'Введите текущий пароль' };
  return { kind: 'decrypt', password: pass };
}
