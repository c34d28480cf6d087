// The compression tab's drawing: the drop area, the options, the list with its progress bars,
// the buttons and the totals. Nothing here calls the backend.
import { h } from '../../ui/dom';
import { formatKB, totals, type CompressState } from './model';

export interface CompressActions {
  pick(): void;
  run(): void;
  save(): void;
  zip(): void;
  clear(): void;
  keepTextChanged(): void;
}

export interface CompressView {
  hint: HTMLElement;
  level: HTMLSelectElement;
  extreme: HTMLInputElement;
  keepText: HTMLInputElement;
  target: HTMLInputElement;
  modeHint: HTMLElement;
  tbody: HTMLTableSectionElement;
  clearBtn: HTMLButtonElement;
  saveBtn: HTMLButtonElement;
  zipBtn: HTMLButtonElement;
  runBtn: HTMLButtonElement;
  before: HTMLElement;
  after: HTMLElement;
  delta: HTMLElement;
}

const HINT_RASTER =
  'Страницы переводятся в JPEG по выбранному режиму, затем PDF оптимизируется. ' +
  'Если размер почти не меняется (<5%), сохраняется исходный файл. Текст станет частью изображения.';
const HINT_KEEP_TEXT =
  'Уменьшаются только изображения; текст, шрифты, ссылки и поля формы остаются как есть. ' +
  'Если размер почти не меняется (<5%), сохраняется исходный файл.';

export function buildCompressView(panel: HTMLElement, act: CompressActions, protection?: HTMLElement): CompressView {
  const hint = h('div', { class: 'pt-drop__hint' });
  const drop = h(
    'div',
    { class: 'pt-drop', role: 'button', tabindex: 0 },
    h('div', { class: 'pt-drop__title', text: 'Перетащите PDF в эту область' }),
    hint,
  );
  drop.addEventListener('click', () => act.pick());
  drop.addEventListener('dragover', (ev) => ev.preventDefault());

  const level = h(
    'select',
    { class: 'pt-select', id: 'compress-level' },
    h('option', { value: 'recommended', text: 'Рекомендованный — мягко, обычно −20–40%' }),
    h('option', { value: 'balanced', text: 'Сбалансированный — −30–50%', selected: true }),
    h('option', { value: 'maximum', text: 'Максимальный — −40–60%' }),
  );
  const extreme = h('input', { type: 'checkbox', id: 'compress-extreme' });
  const keepText = h('input', { type: 'checkbox', id: 'compress-keep-text' });
  const target = h('input', {
    type: 'number',
    id: 'compress-target',
    class: 'pt-number',
    min: '0.1',
    step: '0.1',
    placeholder: '—',
  });
  const modeHint = h('p', { class: 'pt-hint' });
  keepText.addEventListener('change', () => act.keepTextChanged());
  const tbody = h('tbody');
  const clearBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Очистить' });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить в папку', disabled: true });
  const zipBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'ZIP архив', disabled: true });
  const runBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Сжать', disabled: true });
  clearBtn.addEventListener('click', () => act.clear());
  saveBtn.addEventListener('click', () => act.save());
  zipBtn.addEventListener('click', () => act.zip());
  runBtn.addEventListener('click', () => act.run());
  const before = h('b', { text: '—' });
  const after = h('b', { text: '—' });
  const delta = h('div', { class: 'pt-totals__delta', hidden: true });

  panel.append(
    drop,
    h(
      'div',
      { class: 'pt-options' },
      h('label', { class: 'pt-field', for: 'compress-level' }, h('span', { text: 'Уровень сжатия' }), level),
      modeHint,
      h('label', { class: 'pt-check' }, extreme, h('span', { text: 'Экстремальный режим (сильнее ужать ресурсы)' })),
      h(
        'label',
        { class: 'pt-check' },
        keepText,
        h('span', { text: 'Сохранить текст и поля (сжимать только изображения)' }),
      ),
      protection,
      h(
        'label',
        { class: 'pt-field pt-field--inline', for: 'compress-target' },
        h('span', { text: 'Не больше' }),
        target,
        h('span', { text: 'МБ' }),
      ),
    ),
    h(
      'div',
      { class: 'pt-table-wrap' },
      h(
        'table',
        { class: 'pt-table' },
        h(
          'thead',
          {},
          h(
            'tr',
            {},
            ['Файл', 'Размер', 'Статус', 'Прогресс', 'Результат'].map((t) => h('th', { text: t })),
          ),
        ),
        tbody,
      ),
    ),
    h('div', { class: 'pt-actions' }, clearBtn, saveBtn, zipBtn, runBtn),
    h(
      'div',
      { class: 'pt-totals' },
      h('div', {}, 'Всего исходных: ', before),
      h('div', {}, 'Всего после сжатия: ', after),
      delta,
    ),
  );
  return {
    hint,
    level,
    extreme,
    keepText,
    target,
    modeHint,
    tbody,
    clearBtn,
    saveBtn,
    zipBtn,
    runBtn,
    before,
    after,
    delta,
  };
}

/** Draws the list, the totals and which controls are usable. */
export function drawCompress(v: CompressView, s: CompressState): void {
  v.hint.textContent = s.hint;
  v.tbody.replaceChildren(
    ...s.rows.map((r) =>
      h(
        'tr',
        {},
        h('td', { title: r.path, text: r.name }),
        h('td', { class: 'nowrap', text: formatKB(r.kb) }),
        h('td', { text: r.status }),
        h(
          'td',
          {},
          h(
            'div',
            { class: r.failed ? 'pt-bar pt-bar--failed' : 'pt-bar', role: 'progressbar', 'aria-valuenow': r.progress },
            h('div', { class: 'pt-bar__fill', style: `width:${Math.max(0, Math.min(100, r.progress))}%` }),
          ),
        ),
        h('td', { text: r.result }),
      ),
    ),
  );
  v.runBtn.disabled = s.running || s.rows.length === 0;
  v.clearBtn.disabled = s.running;
  v.level.disabled = s.running;
  v.extreme.disabled = s.running;
  v.keepText.disabled = s.running;
  v.target.disabled = s.running;
  v.modeHint.textContent = v.keepText.checked ? HINT_KEEP_TEXT : HINT_RASTER;
  v.saveBtn.disabled = v.zipBtn.disabled = s.results.length === 0;
  const t = totals(s.rows, s.results);
  v.before.textContent = t.before;
  v.after.textContent = t.after;
  v.delta.hidden = t.delta === null;
  v.delta.textContent = t.delta ?? '';
}

/** The options as the controls hold them. */
export function readCompressChoice(v: CompressView): {
  level: string;
  extreme: boolean;
  keepText: boolean;
  target: string;
} {
  return { level: v.level.value, extreme: v.extreme.checked, keepText: v.keepText.checked, target: v.target.value };
}
