// The text export and password protection tabs' drawing. Nothing here calls the backend.
import { h, icon } from '../../ui/dom';
import { NO_FILE, type ProtectChoice, type ProtectLook, type ProtectMode, type TextLook } from './textprotectmodel';
import { compactDrop } from './views';

const EYE = 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z';
const LOCK = 'M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3';

// ---- text export ----

export interface TextActions {
  pick(): void;
  extract(): void;
  save(): void;
}

export interface TextView {
  fileLine: HTMLElement;
  extract: HTMLButtonElement;
  save: HTMLButtonElement;
  area: HTMLTextAreaElement;
  result: HTMLElement;
}

export function buildTextView(panel: HTMLElement, act: TextActions): TextView {
  const fileLine = h('div', { class: 'pt-file', text: NO_FILE });
  const extract = h('button', { type: 'button', class: 'btn btn--primary', text: 'Извлечь', disabled: true });
  const save = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить .txt', disabled: true });
  const pickBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать файл…' });
  const area = h('textarea', {
    class: 'pt-text-area',
    readonly: true,
    placeholder: 'Извлечённый текст появится здесь…',
    'aria-label': 'Извлечённый текст',
  });
  const result = h('div', { class: 'pt-result', hidden: true });
  extract.addEventListener('click', act.extract);
  save.addEventListener('click', act.save);
  pickBtn.addEventListener('click', act.pick);

  panel.append(
    compactDrop('Вытащить текст из документа', 'Перетащите PDF/DOCX/XLSX сюда или нажмите для выбора файла', act.pick),
    fileLine,
    h('div', { class: 'pt-toolbar' }, pickBtn, extract, save),
    area,
    h('p', {
      class: 'pt-hint',
      text: 'Текст извлекается из цифровых документов (без распознавания сканов). Для PDF используется встроенный текстовый слой.',
    }),
    result,
  );
  return { fileLine, extract, save, area, result };
}

export function drawText(v: TextView, look: TextLook, text: string): void {
  v.fileLine.textContent = look.file;
  v.extract.disabled = !look.canExtract;
  v.save.disabled = !look.canSave;
  v.area.value = text;
}

// ---- protection ----

/** A password field with its label; the eye button of a mode shows or hides both together. */
function passwordField(label: string, placeholder: string): { row: HTMLElement; input: HTMLInputElement } {
  const input = h('input', { type: 'password', class: 'pt-input', placeholder, autocomplete: 'new-password' });
  return { row: h('label', { class: 'pt-field' }, h('span', { text: label }), input), input };
}

function eyeButton(inputs: HTMLInputElement[]): HTMLButtonElement {
  const b = h(
    'button',
    { type: 'button', class: 'btn btn--ghost btn--small pt-eye', title: 'Показать пароль' },
    icon(EYE),
  );
  b.setAttribute('aria-label', 'Показать пароль');
  b.addEventListener('click', () => {
    const show = inputs[0].type === 'password';
    for (const i of inputs) i.type = show ? 'text' : 'password';
    b.title = show ? 'Скрыть пароль' : 'Показать пароль';
  });
  return b;
}

export interface ProtectActions {
  pick(): void;
  mode(mode: ProtectMode): void;
  protect(): void;
  unprotect(): void;
}

export interface ProtectView {
  fileLine: HTMLElement;
  badge: HTMLElement;
  pickBtn: HTMLButtonElement;
  modeButtons: [ProtectMode, HTMLButtonElement][];
  blocks: Record<ProtectMode, HTMLElement>;
  passwords: Record<ProtectMode, [HTMLInputElement, HTMLInputElement]>;
  noPrint: HTMLInputElement;
  noCopy: HTMLInputElement;
  protectBtn: HTMLButtonElement;
  protectResult: HTMLElement;
  current: HTMLInputElement;
  unprotectBtn: HTMLButtonElement;
  unprotectResult: HTMLElement;
}

export function buildProtectView(panel: HTMLElement, act: ProtectActions): ProtectView {
  const fileLine = h('div', { class: 'pt-file', text: NO_FILE });
  const badge = h('span', { class: 'pt-badge', hidden: true });
  const pickBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать PDF…' });
  const protectResult = h('div', { class: 'pt-result', hidden: true });
  const unprotectResult = h('div', { class: 'pt-result', hidden: true });

  const open1 = passwordField('Пароль', 'Введите пароль');
  const open2 = passwordField('Повторите пароль', 'Ещё раз');
  const restrict1 = passwordField('Пароль для снятия запрета', 'Введите пароль');
  const restrict2 = passwordField('Повторите пароль', 'Ещё раз');
  open1.row.append(eyeButton([open1.input, open2.input]));
  restrict1.row.append(eyeButton([restrict1.input, restrict2.input]));
  const noPrint = h('input', { type: 'checkbox', checked: true });
  const noCopy = h('input', { type: 'checkbox', checked: true });
  const openBlock = h(
    'div',
    { class: 'pt-protect-mode' },
    open1.row,
    open2.row,
    h('p', { class: 'pt-hint', text: 'Без этого пароля файл нельзя будет открыть.' }),
  );
  const restrictBlock = h(
    'div',
    { class: 'pt-protect-mode', hidden: true },
    restrict1.row,
    restrict2.row,
    h('label', { class: 'pt-check' }, noPrint, h('span', { text: 'Запретить печать' })),
    h('label', { class: 'pt-check' }, noCopy, h('span', { text: 'Запретить копирование текста' })),
    h('p', {
      class: 'pt-hint',
      text: 'Файл будет открываться без пароля, но печать/копирование запрещены. Пароль нужен, чтобы снять запрет.',
    }),
  );
  const protectBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Зашифровать', disabled: true });
  const switchRow = h('div', { class: 'pt-switch', role: 'group', 'aria-label': 'Что сделать' });
  const modeButtons: [ProtectMode, HTMLButtonElement][] = [
    ['open', h('button', { type: 'button', class: 'pt-switch__item active', text: 'Пароль на открытие' })],
    ['restrict', h('button', { type: 'button', class: 'pt-switch__item', text: 'Запрет печати/копирования' })],
  ];
  for (const [m, b] of modeButtons) {
    b.addEventListener('click', () => act.mode(m));
    switchRow.append(b);
  }
  const current = passwordField('Пароль', 'Пароль файла');
  const unprotectBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Снять защиту', disabled: true });
  pickBtn.addEventListener('click', act.pick);
  protectBtn.addEventListener('click', act.protect);
  unprotectBtn.addEventListener('click', act.unprotect);

  panel.append(
    compactDrop('Защита PDF паролем', 'Перетащите PDF сюда или нажмите для выбора файла', act.pick),
    h('div', { class: 'pt-toolbar' }, pickBtn, fileLine, badge),
    h(
      'div',
      { class: 'pt-card' },
      h('h3', { text: 'Поставить защиту' }),
      h('div', { class: 'pt-field' }, h('span', { text: 'Что сделать' }), switchRow),
      openBlock,
      restrictBlock,
      protectBtn,
      protectResult,
    ),
    h(
      'div',
      { class: 'pt-card' },
      h('h3', { text: 'Снять пароль/защиту' }),
      h('p', { class: 'pt-hint', text: 'Введите пароль (на открытие или для снятия запрета), чтобы убрать защиту.' }),
      current.row,
      unprotectBtn,
      unprotectResult,
    ),
    h('p', {
      class: 'pt-hint',
      text: 'Ограничения PDF (печать/копирование) соблюдают обычные просмотрщики (например Acrobat); это не абсолютная защита от копирования.',
    }),
  );
  return {
    fileLine,
    badge,
    pickBtn,
    modeButtons,
    blocks: { open: openBlock, restrict: restrictBlock },
    passwords: { open: [open1.input, open2.input], restrict: [restrict1.input, restrict2.input] },
    noPrint,
    noCopy,
    protectBtn,
    protectResult,
    current: current.input,
    unprotectBtn,
    unprotectResult,
  };
}

export function drawProtect(v: ProtectView, mode: ProtectMode, look: ProtectLook): void {
  v.fileLine.textContent = look.file;
  for (const [m, b] of v.modeButtons) b.classList.toggle('active', m === mode);
  v.blocks.open.hidden = mode !== 'open';
  v.blocks.restrict.hidden = mode !== 'restrict';
  v.protectBtn.textContent = look.runLabel;
  v.protectBtn.disabled = !look.canRun;
  v.unprotectBtn.disabled = !look.canRun;
  v.pickBtn.disabled = !look.canPick;
  if (look.badge === null) {
    v.badge.hidden = true;
  } else {
    const locked = look.badge === 'locked';
    v.badge.replaceChildren(...(locked ? [icon(LOCK), 'Зашифрован'] : ['Без пароля']));
    v.badge.className = `pt-badge ${locked ? 'pt-badge--locked' : 'pt-badge--open'}`;
    v.badge.hidden = false;
  }
}

export function readProtectChoice(v: ProtectView, mode: ProtectMode): ProtectChoice {
  const [a, b] = v.passwords[mode];
  return { password: a.value, repeat: b.value, noPrint: v.noPrint.checked, noCopy: v.noCopy.checked };
}

export function clearPasswords(inputs: HTMLInputElement[]): void {
  for (const i of inputs) i.value = '';
}
