// The text export and password protection tabs: one document each, chosen by the dialog or a
// drop, worked on by one bound call.
import * as pdfApi from '../../api/pdftools';
import { h, icon } from '../../ui/dom';
import { baseName } from '../../ui/text';
import { clearResultLine, compactDrop, message, resultLine, showError, type TabContext, openFolder } from './views';

const EYE = 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z';
const LOCK = 'M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3';

export interface FileTab {
  load(path: string): void | Promise<void>;
}

export function mountTextTab(panel: HTMLElement, ctx: TabContext): FileTab {
  let path = '';
  const fileLine = h('div', { class: 'pt-file', text: 'Файл не выбран' });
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

  const load = (p: string) => {
    path = p;
    fileLine.textContent = baseName(p);
    extract.disabled = false;
    clearResultLine(result);
  };
  const pick = async () => {
    try {
      const p = await ctx.scope.guard(pdfApi.dialogOpenTextSource());
      if (p && p.trim()) load(p);
    } catch (err) {
      showError(err);
    }
  };
  extract.addEventListener('click', async () => {
    if (!path) {
      message('Сначала выберите файл');
      return;
    }
    try {
      const text = await ctx.scope.guard(ctx.busy.run(() => pdfApi.extractText(path)));
      area.value = text;
      save.disabled = text === '';
      message('Готово');
    } catch (err) {
      showError(err);
    }
  });
  save.addEventListener('click', async () => {
    if (area.value === '') {
      message('Нет текста для сохранения');
      return;
    }
    try {
      const written = await ctx.scope.guard(ctx.busy.run(() => pdfApi.saveText(area.value)));
      if (!written) return;
      resultLine(result, 'Сохранено', written, openFolder);
      message(`Сохранено: ${written}`);
    } catch (err) {
      showError(err);
    }
  });
  pickBtn.addEventListener('click', () => void pick());

  panel.append(
    compactDrop(
      'Вытащить текст из документа',
      'Перетащите PDF/DOCX/XLSX сюда или нажмите для выбора файла',
      () => void pick(),
    ),
    fileLine,
    h('div', { class: 'pt-toolbar' }, pickBtn, extract, save),
    area,
    h('p', {
      class: 'pt-hint',
      text: 'Текст извлекается из цифровых документов (без распознавания сканов). Для PDF используется встроенный текстовый слой.',
    }),
    result,
  );
  return { load };
}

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

export function mountProtectTab(panel: HTMLElement, ctx: TabContext): FileTab {
  let path = '';
  let mode = 'open' as 'open' | 'restrict';
  const fileLine = h('div', { class: 'pt-file', text: 'Файл не выбран' });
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
  const modeButtons: [typeof mode, HTMLButtonElement][] = [
    ['open', h('button', { type: 'button', class: 'pt-switch__item active', text: 'Пароль на открытие' })],
    ['restrict', h('button', { type: 'button', class: 'pt-switch__item', text: 'Запрет печати/копирования' })],
  ];
  for (const [m, b] of modeButtons) {
    b.addEventListener('click', () => {
      mode = m;
      for (const [other, ob] of modeButtons) ob.classList.toggle('active', other === m);
      openBlock.hidden = m !== 'open';
      restrictBlock.hidden = m !== 'restrict';
      protectBtn.textContent = m === 'open' ? 'Зашифровать' : 'Применить запрет';
    });
    switchRow.append(b);
  }
  const current = passwordField('Пароль', 'Пароль файла');
  const unprotectBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Снять защиту', disabled: true });

  const setBusy = (busy: boolean) => {
    protectBtn.disabled = busy || !path;
    unprotectBtn.disabled = busy || !path;
    pickBtn.disabled = busy;
  };
  const load = async (p: string) => {
    path = p;
    fileLine.textContent = baseName(p);
    clearResultLine(protectResult);
    clearResultLine(unprotectResult);
    setBusy(false);
    try {
      const locked = await ctx.scope.guard(pdfApi.pdfIsEncrypted(p));
      badge.replaceChildren(...(locked ? [icon(LOCK), 'Зашифрован'] : ['Без пароля']));
      badge.className = `pt-badge ${locked ? 'pt-badge--locked' : 'pt-badge--open'}`;
      badge.hidden = false;
    } catch {
      badge.hidden = true;
    }
  };
  const pick = async () => {
    try {
      const p = await ctx.scope.guard(pdfApi.dialogOpenProtectPdf());
      if (p && p.trim()) await load(p);
    } catch (err) {
      showError(err);
    }
  };
  pickBtn.addEventListener('click', () => void pick());

  protectBtn.addEventListener('click', async () => {
    if (!path) {
      message('Сначала выберите PDF');
      return;
    }
    const [a, b] = mode === 'open' ? [open1.input, open2.input] : [restrict1.input, restrict2.input];
    const pass = a.value.trim();
    if (pass === '') {
      message('Введите пароль');
      return;
    }
    if (pass !== b.value.trim()) {
      message('Пароли не совпадают');
      return;
    }
    setBusy(true);
    try {
      const written = await ctx.scope.guard(
        ctx.busy.run(() =>
          mode === 'open'
            ? pdfApi.encryptPdfTo(path, pass, pass, true, true)
            : pdfApi.encryptPdfTo(path, '', pass, !noPrint.checked, !noCopy.checked),
        ),
      );
      if (written) {
        resultLine(protectResult, 'Готово', written, openFolder);
        message('Готово');
        a.value = '';
        b.value = '';
      }
    } catch (err) {
      showError(err);
    } finally {
      setBusy(false);
    }
  });
  unprotectBtn.addEventListener('click', async () => {
    if (!path) {
      message('Сначала выберите PDF');
      return;
    }
    const pass = current.input.value.trim();
    if (pass === '') {
      message('Введите текущий пароль');
      return;
    }
    setBusy(true);
    try {
      const written = await ctx.scope.guard(ctx.busy.run(() => pdfApi.decryptPdfTo(path, pass)));
      if (written) {
        resultLine(unprotectResult, 'Готово', written, openFolder);
        message('Защита снята');
        current.input.value = '';
      }
    } catch (err) {
      showError(err);
    } finally {
      setBusy(false);
    }
  });

  panel.append(
    compactDrop('Защита PDF паролем', 'Перетащите PDF сюда или нажмите для выбора файла', () => void pick()),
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
  return { load };
}
