// The PDF tools' drawing: the tab row, the busy overlay, result lines, drop areas, messages,
// the organiser and the page grids. Nothing here calls the backend.
import { openInExplorer } from '../../api/app';
import { h, icon } from '../../ui/dom';
import { errorDetail, errorText } from '../../ui/text';
import { batchFailure } from '../../ui/errors';
import { notify } from '../../ui/notify';
import type { ScreenScope } from '../../launcher/screen';
import { TAB_ICONS } from './icons';
import { PDFTOOLS_KINDS } from './messages';
import type { PageCard, PageThumb } from '../../api/pdftools';
import { baseName } from '../../ui/text';
import { cardId, organizerHint, stats, TABS, type SplitState } from './model';

/** A short message at the bottom right, gone after 4.2 s. */
export function message(text: string): void {
  notify(text, { place: 'tools' });
}

/** Shows what a failed call means, its own text behind «Подробнее». */
export function showError(err: unknown): void {
  notify(errorText(err, PDFTOOLS_KINDS), {
    place: 'tools',
    kind: 'error',
    detail: errorDetail(err, PDFTOOLS_KINDS) || undefined,
  });
}

/** One message for the files of a batch that failed, each with its reason. */
export function showBatchErrors(failed: { path: string; err: unknown }[], total: number): void {
  const b = batchFailure(failed, total);
  if (b) notify(b.message, { place: 'tools', kind: 'error', detail: b.detail || undefined });
}

/** The full-window busy overlay of one mounted screen: shown while any work runs. */
export class BusyOverlay {
  private el: HTMLElement | null = null;
  private label: HTMLElement | null = null;
  /** What each run in progress waits for; the innermost is shown. */
  private readonly waits: string[] = [];

  /** Runs work with the overlay saying what it waits for, hiding it in every outcome. */
  async run<T>(what: string, work: () => Promise<T>): Promise<T> {
    this.waits.push(what);
    if (!this.el) {
      this.label = h('p', { class: 'pt-overlay__text', role: 'status' });
      this.el = h('div', { class: 'pt-overlay', 'aria-busy': 'true' }, h('div', { class: 'pt-spinner' }), this.label);
      document.body.append(this.el);
    }
    this.label!.textContent = what;
    try {
      return await work();
    } finally {
      this.waits.splice(this.waits.lastIndexOf(what), 1);
      if (this.waits.length === 0) this.remove();
      else this.label!.textContent = this.waits[this.waits.length - 1];
    }
  }

  remove(): void {
    this.el?.remove();
    this.el = null;
    this.label = null;
    this.waits.length = 0;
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

/** Opens the folder of a result path; a failure is shown. */
export const openFolder = (path: string) => void openInExplorer(path).catch(showError);

/** A labelled range slider with its value shown beside it. */
export function slider(
  label: string,
  min: number,
  max: number,
  step: number,
  value: number,
): { row: HTMLElement; input: HTMLInputElement } {
  const input = h('input', { type: 'range', min, max, step, value, 'aria-label': label });
  const shown = h('output', { class: 'pt-range__value', text: String(value) });
  input.addEventListener('input', () => (shown.textContent = input.value));
  const row = h('label', { class: 'pt-field pt-range' }, h('span', { text: label }), input, shown);
  return { row, input };
}

/** "Label: path" with a button that opens the folder, and a note after the path if given. */
export function resultLine(
  host: HTMLElement,
  label: string,
  path: string,
  openFolder: (path: string) => void,
  note = '',
): void {
  const open = h('button', { type: 'button', class: 'btn btn--ghost btn--small', text: 'Открыть папку' });
  open.addEventListener('click', () => openFolder(path));
  host.replaceChildren(
    h(
      'span',
      { class: 'pt-result__text' },
      `${label}: `,
      h('b', { text: path }),
      note && h('span', { class: 'pt-result__note', text: ` — ${note}` }),
    ),
    open,
  );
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

// ---- organiser tab ----

export interface OrganizerView {
  search: HTMLInputElement;
  toggleAll: HTMLButtonElement;
  addBtn: HTMLButtonElement;
  delBtn: HTMLButtonElement;
  clearBtn: HTMLButtonElement;
  saveBtn: HTMLButtonElement;
  hint: HTMLElement;
  grid: HTMLElement;
  statsBar: HTMLElement;
}

export function buildOrganizerView(panel: HTMLElement, onPick: () => void): OrganizerView {
  const search = h('input', { type: 'search', class: 'pt-search', placeholder: 'Поиск по имени файла…' });
  const toggleAll = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Отметить все', disabled: true });
  const addBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Добавить PDF' });
  const delBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Удалить выбранные' });
  const clearBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Очистить всё' });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Сохранить PDF…', disabled: true });
  const hint = h('p', { class: 'pt-hint' });
  const grid = h('div', { class: 'org-grid' });
  const statsBar = h('div', { class: 'org-stats', hidden: true });
  panel.append(
    compactDrop('Добавить PDF в редактор', 'Перетащите файлы в эту область или нажмите для выбора', onPick),
    h('div', { class: 'pt-toolbar' }, addBtn, toggleAll, search, delBtn, clearBtn, saveBtn),
    hint,
    grid,
    statsBar,
  );
  return { search, toggleAll, addBtn, delBtn, clearBtn, saveBtn, hint, grid, statsBar };
}

/** Draws the cards, the hint, the statistics and the toolbar; onTick gets a card whose tick the
 * user switched (by its box, or by Ctrl/Cmd-click on a card that is not dimmed). */
export function drawOrganizer(
  v: OrganizerView,
  cards: PageCard[],
  ticked: Set<string>,
  dimmed: (c: PageCard) => boolean,
  onTick: (c: PageCard, on: boolean) => void,
): void {
  v.grid.replaceChildren(
    ...cards.map((c, i) => {
      const check = h('input', { type: 'checkbox', class: 'org-card__check', title: 'Выбрать страницу' });
      check.checked = ticked.has(cardId(c));
      check.addEventListener('change', () => onTick(c, check.checked));
      const dim = dimmed(c);
      const el = h(
        'div',
        {
          class: `org-card${dim ? ' org-card--dimmed' : ''}${ticked.has(cardId(c)) ? ' org-card--ticked' : ''}`,
          'data-index': i,
        },
        h('label', { class: 'org-card__corner' }, check),
        h('span', { class: 'org-card__badge', text: `#${i + 1}` }),
        h('img', { class: 'org-card__thumb', src: c.thumb, alt: '', draggable: 'false' }),
        h('div', { class: 'org-card__name', title: c.pdfPath }, h('b', { text: baseName(c.pdfPath) })),
        h('div', { class: 'org-card__page', text: `стр. ${c.pageIndex + 1}` }),
      );
      el.style.borderColor = c.color || '#5b8cff';
      el.addEventListener('click', (ev) => {
        if (dim || !(ev.ctrlKey || ev.metaKey) || (ev.target as HTMLElement).closest('.org-card__corner')) return;
        onTick(c, !ticked.has(cardId(c)));
      });
      return el;
    }),
  );
  v.hint.textContent = organizerHint(cards.length);
  const s = stats(cards);
  v.statsBar.hidden = s === null;
  v.statsBar.replaceChildren(...(s ? [h('div', { text: s[0] }), h('div', { class: 'muted', text: s[1] })] : []));
  const allTicked = cards.length > 0 && cards.every((c) => ticked.has(cardId(c)));
  v.toggleAll.textContent = allTicked ? 'Снять все' : 'Отметить все';
  v.toggleAll.disabled = cards.length === 0;
  v.saveBtn.disabled = cards.length === 0;
}

// ---- split and rotate tabs ----

/** Split cells: in points mode a scissors button after every page but the last, in extract
 * mode a tick box per page (a click anywhere on the cell switches it). */
export function drawSplitGrid(
  grid: HTMLElement,
  thumbs: PageThumb[],
  s: SplitState,
  on: { cut(page: number): void; tick(page: number, ticked: boolean): void },
): void {
  const n = thumbs.length;
  grid.replaceChildren(
    ...thumbs.flatMap((t, i) => {
      const page = i + 1;
      const cell = h(
        'div',
        { class: `pg-cell${s.mode === 'extract' && s.ticked.has(page) ? ' pg-cell--ticked' : ''}` },
        h('img', { src: t.thumb, alt: `Страница ${page}` }),
        h('div', { class: 'pg-cell__num', text: String(page) }),
      );
      if (s.mode === 'extract') {
        const box = h('input', { type: 'checkbox', class: 'pg-cell__check', 'aria-label': `Страница ${page}` });
        box.checked = s.ticked.has(page);
        cell.prepend(box);
        cell.addEventListener('click', (ev) => {
          if (ev.target !== box) box.checked = !box.checked;
          on.tick(page, box.checked);
        });
      }
      const parts: HTMLElement[] = [cell];
      if (s.mode === 'points' && page < n) {
        const scissors = h('button', {
          type: 'button',
          class: `pg-cut${s.cuts.has(page) ? ' pg-cut--on' : ''}`,
          title: `Разрез после страницы ${page}`,
          'aria-label': `Переключить разрез после страницы ${page}`,
          'aria-pressed': s.cuts.has(page) ? 'true' : 'false',
          text: '✂',
        });
        scissors.addEventListener('click', () => on.cut(page));
        parts.push(scissors);
      }
      return parts;
    }),
  );
}

/** Rotate cells: the picture turned by its angle, a badge with the angle, and turn buttons. */
export function drawRotateGrid(
  grid: HTMLElement,
  thumbs: PageThumb[],
  angles: Map<number, number>,
  onTurn: (page: number, delta: number) => void,
): void {
  grid.replaceChildren(
    ...thumbs.map((t, i) => {
      const page = i + 1;
      const angle = angles.get(page) ?? 0;
      const ccw = h('button', {
        type: 'button',
        class: 'btn btn--ghost btn--small',
        title: 'Против часовой',
        'aria-label': `Повернуть страницу ${page} против часовой`,
        text: '↺',
      });
      const cw = h('button', {
        type: 'button',
        class: 'btn btn--ghost btn--small',
        title: 'По часовой',
        'aria-label': `Повернуть страницу ${page} по часовой`,
        text: '↻',
      });
      ccw.addEventListener('click', () => onTurn(page, -90));
      cw.addEventListener('click', () => onTurn(page, 90));
      const img = h('img', { src: t.thumb, alt: `Страница ${page}` });
      img.style.transform = `rotate(${angle}deg)`;
      return h(
        'div',
        { class: `pg-cell${angle ? ' pg-cell--rotated' : ''}` },
        h('div', { class: 'pg-cell__pic' }, img),
        angle ? h('span', { class: 'pg-cell__badge', text: `${angle}°` }) : null,
        h('div', { class: 'pg-cell__num', text: String(page) }),
        h('div', { class: 'pg-cell__buttons' }, ccw, cw),
      );
    }),
  );
}
