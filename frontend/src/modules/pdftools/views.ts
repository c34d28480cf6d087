// The PDF tools' drawing: the tab row, the busy overlay, result lines, drop areas, messages and
// the compression tab. Nothing here calls the backend.
import { h, icon } from '../../ui/dom';
import { errorText } from '../../ui/text';
import { notify } from '../../ui/notify';
import type { ScreenScope } from '../../launcher/screen';
import { TAB_ICONS } from './icons';
import { formatKB, totals, TABS, type CompressState } from './model';

/** A short message at the bottom right, gone after 4.2 s. */
export function message(text: string): void {
  notify(text, { place: 'tools' });
}

/** Shows the error text of a failed call. */
export function showError(err: unknown): void {
  message(errorText(err));
}

/** The full-window busy overlay of one mounted screen: shown while any work runs. */
export class BusyOverlay {
  private el: HTMLElement | null = null;
  private depth = 0;

  /** Runs work with the overlay, hiding it in every outcome. */
  async run<T>(work: () => Promise<T>): Promise<T> {
    if (this.depth++ === 0) {
      this.el = h('div', { class: 'pt-overlay', 'aria-busy': 'true' }, h('div', { class: 'pt-spinner' }));
      document.body.append(this.el);
    }
    try {
      return await work();
    } finally {
      if (--this.depth === 0) this.remove();
    }
  }

  remove(): void {
    this.el?.remove();
    this.el = null;
  }
}

/** What every tab gets from the screen: its scope and its busy overlay. */
export interface TabContext {
  scope: ScreenScope;
  busy: BusyOverlay;
}

export interface TabsView {
  root: HTMLElement;
  panel(id: string): HTMLElement;
}

/** The tab row (shown in the side bar) and one empty panel per tab. */
export function buildTabs(container: HTMLElement, onTab: (id: string) => void): TabsView {
  const tabRow = h('div', { class: 'pt-tabs', 'data-sidebar': 'tools', role: 'tablist' });
  const panels = h('div', { class: 'pt-panels' });
  for (const t of TABS) {
    const b = h(
      'button',
      { type: 'button', class: 'pt-tab', 'data-tab': t.id, role: 'tab' },
      icon(TAB_ICONS[t.icon]),
      t.label,
    );
    b.addEventListener('click', () => onTab(t.id));
    tabRow.append(b);
    panels.append(h('section', { class: 'pt-panel', id: `tab-${t.id}`, role: 'tabpanel', 'aria-label': t.label }));
  }
  const root = h('div', { class: 'pt-root' }, tabRow, panels);
  container.append(root);
  return { root, panel: (id) => root.querySelector<HTMLElement>(`#tab-${CSS.escape(id)}`)! };
}

/** Marks the active tab and its panel. */
export function drawActiveTab(root: HTMLElement, active: string): void {
  for (const b of root.querySelectorAll<HTMLElement>('.pt-tab')) b.classList.toggle('active', b.dataset.tab === active);
  for (const p of root.querySelectorAll<HTMLElement>('.pt-panel'))
    p.classList.toggle('active', p.id === `tab-${active}`);
}

/** A tab whose tool comes later: it says so plainly. */
export function notBuilt(panel: HTMLElement, label: string): void {
  panel.append(
    h(
      'div',
      { class: 'pt-notice' },
      h('h3', { text: `«${label}» пока не готов` }),
      h('p', { class: 'muted', text: 'Этот инструмент ещё не встроен в программу. Остальные вкладки работают.' }),
    ),
  );
}

/** "Label: path" with a button that opens the folder. */
export function resultLine(host: HTMLElement, label: string, path: string, openFolder: (path: string) => void): void {
  const open = h('button', { type: 'button', class: 'btn btn--ghost btn--small', text: 'Открыть папку' });
  open.addEventListener('click', () => openFolder(path));
  host.replaceChildren(h('span', { class: 'pt-result__text' }, `${label}: `, h('b', { text: path })), open);
  host.hidden = false;
}

export function clearResultLine(host: HTMLElement): void {
  host.replaceChildren();
  host.hidden = true;
}

/** A compact drop area: clicking it runs onPick. */
export function compactDrop(title: string, hint: string, onPick: () => void): HTMLElement {
  const zone = h(
    'div',
    { class: 'pt-drop pt-drop--compact', role: 'button', tabindex: 0 },
    h('div', { class: 'pt-drop__title', text: title }),
    h('div', { class: 'pt-drop__hint', text: hint }),
  );
  zone.addEventListener('click', onPick);
  zone.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' || ev.key === ' ') {
      ev.preventDefault();
      onPick();
    }
  });
  zone.addEventListener('dragover', (ev) => ev.preventDefault());
  return zone;
}

// ---- compression tab ----

export interface CompressActions {
  pick(): void;
  run(): void;
  save(): void;
  zip(): void;
  clear(): void;
}

export interface CompressView {
  hint: HTMLElement;
  level: HTMLSelectElement;
  extreme: HTMLInputElement;
  tbody: HTMLTableSectionElement;
  clearBtn: HTMLButtonElement;
  saveBtn: HTMLButtonElement;
  zipBtn: HTMLButtonElement;
  runBtn: HTMLButtonElement;
  before: HTMLElement;
  after: HTMLElement;
  delta: HTMLElement;
}

export function buildCompressView(panel: HTMLElement, act: CompressActions): CompressView {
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
      h(
        'p',
        { class: 'pt-hint' },
        'Страницы переводятся в JPEG по выбранному режиму, затем PDF оптимизируется. ' +
          'Если размер почти не меняется (<5%), сохраняется исходный файл. Текст станет частью изображения.',
      ),
      h('label', { class: 'pt-check' }, extreme, h('span', { text: 'Экстремальный режим (сильнее ужать ресурсы)' })),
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
  return { hint, level, extreme, tbody, clearBtn, saveBtn, zipBtn, runBtn, before, after, delta };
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
            { class: 'pt-bar', role: 'progressbar', 'aria-valuenow': r.progress },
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
  v.saveBtn.disabled = v.zipBtn.disabled = s.results.length === 0;
  const t = totals(s.rows, s.results);
  v.before.textContent = t.before;
  v.after.textContent = t.after;
  v.delta.hidden = t.delta === null;
  v.delta.textContent = t.delta ?? '';
}
