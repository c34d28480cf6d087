// The page organiser tab: cards of pages from several PDFs, reordered by dragging (several
// at once), deleted, and saved in their order as one PDF.
import Sortable, { MultiDrag } from 'sortablejs';
import * as runtime from '../../runtime';
import { h } from '../../ui/dom';
import { busy, compactDrop, displayName, message, plural, showError } from './frame';

let multiDragMounted = false;

export interface PageCard {
  pdfPath: string;
  pageIndex: number;
  groupId: number;
  color: string;
  thumb: string;
}

export type PageRef = Omit<PageCard, 'thumb'>;

export const cardId = (c: { pdfPath: string; pageIndex: number }) => `${c.pdfPath}|||${c.pageIndex}`;

/** Cards read defensively: a card without a path is dropped, missing fields become 0 or "". */
export function readCards(got: unknown): PageCard[] {
  if (!Array.isArray(got)) return [];
  const out: PageCard[] = [];
  for (const raw of got) {
    const c = (raw ?? {}) as Record<string, unknown>;
    if (typeof c.pdfPath !== 'string' || c.pdfPath === '') continue;
    out.push({
      pdfPath: c.pdfPath,
      pageIndex: typeof c.pageIndex === 'number' ? c.pageIndex : 0,
      groupId: typeof c.groupId === 'number' ? c.groupId : 0,
      color: typeof c.color === 'string' ? c.color : '',
      thumb: typeof c.thumb === 'string' ? c.thumb : '',
    });
  }
  return out;
}

/** The two statistics lines, or null without cards. */
export function stats(cards: PageCard[]): [string, string] | null {
  if (cards.length === 0) return null;
  const counts = new Map<string, number>();
  for (const c of cards) counts.set(c.pdfPath, (counts.get(c.pdfPath) ?? 0) + 1);
  const files = counts.size;
  const first = `${files} ${plural(files, 'документ', 'документа', 'документов')} · ${cards.length} ${plural(cards.length, 'страница', 'страницы', 'страниц')}`;
  const second = [...counts].map(([p, n]) => `${displayName(p)} — ${n} стр.`).join(' · ');
  return [first, second];
}

/** New order after a drag: visible cards in grid order, then the dimmed ones as they were. */
export function reorder(cards: PageCard[], visibleOrder: number[], dimmed: Set<number>): PageCard[] {
  return [...visibleOrder.map((i) => cards[i]), ...cards.filter((_, i) => dimmed.has(i))];
}

export interface OrganizerTab {
  load(paths: string[]): Promise<void>;
  refs(): PageRef[];
  count(): number;
  attach(): void;
  destroy(): void;
}

export function mountOrganizerTab(
  panel: HTMLElement,
  opts: { addPdfs: (paths: string[]) => Promise<void>; changed: () => void; isActive: () => boolean },
): OrganizerTab {
  let cards: PageCard[] = [];
  const ticked = new Set<string>();
  let sortable: Sortable | null = null;

  const pick = async () => {
    try {
      const paths = await runtime.call<string[] | null>('PDFTools', 'DialogOpenPDFsOrganizer');
      if (paths && paths.length) await opts.addPdfs(paths);
    } catch (err) {
      showError(err);
    }
  };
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
    compactDrop('Добавить PDF в редактор', 'Перетащите файлы в эту область или нажмите для выбора', () => void pick()),
    h('div', { class: 'pt-toolbar' }, addBtn, toggleAll, search, delBtn, clearBtn, saveBtn),
    hint,
    grid,
    statsBar,
  );

  const query = () => search.value.trim().toLowerCase();
  const isDimmed = (c: PageCard) => query() !== '' && !displayName(c.pdfPath).toLowerCase().includes(query());

  const render = () => {
    grid.replaceChildren(
      ...cards.map((c, i) => {
        const check = h('input', { type: 'checkbox', class: 'org-card__check', title: 'Выбрать страницу' });
        check.checked = ticked.has(cardId(c));
        check.addEventListener('change', () => {
          if (check.checked) ticked.add(cardId(c));
          else ticked.delete(cardId(c));
          render();
        });
        const dim = isDimmed(c);
        const el = h(
          'div',
          {
            class: `org-card${dim ? ' org-card--dimmed' : ''}${ticked.has(cardId(c)) ? ' org-card--ticked' : ''}`,
            'data-index': i,
          },
          h('label', { class: 'org-card__corner' }, check),
          h('span', { class: 'org-card__badge', text: `#${i + 1}` }),
          h('img', { class: 'org-card__thumb', src: c.thumb, alt: '', draggable: 'false' }),
          h('div', { class: 'org-card__name', title: c.pdfPath }, h('b', { text: displayName(c.pdfPath) })),
          h('div', { class: 'org-card__page', text: `стр. ${c.pageIndex + 1}` }),
        );
        el.style.borderColor = c.color || '#5b8cff';
        el.addEventListener('click', (ev) => {
          if (dim || !(ev.ctrlKey || ev.metaKey) || (ev.target as HTMLElement).closest('.org-card__corner')) return;
          if (ticked.has(cardId(c))) ticked.delete(cardId(c));
          else ticked.add(cardId(c));
          render();
        });
        return el;
      }),
    );
    hint.textContent = cards.length
      ? 'Для группового переноса выделите миниатюры через Ctrl и перетащите. Либо отметьте галочками и тяните за карточку (не за область галочки).'
      : 'Загрузите PDF — миниатюры появятся ниже.';
    const s = stats(cards);
    statsBar.hidden = s === null;
    statsBar.replaceChildren(...(s ? [h('div', { text: s[0] }), h('div', { class: 'muted', text: s[1] })] : []));
    const allTicked = cards.length > 0 && cards.every((c) => ticked.has(cardId(c)));
    toggleAll.textContent = allTicked ? 'Снять все' : 'Отметить все';
    toggleAll.disabled = cards.length === 0;
    saveBtn.disabled = cards.length === 0;
  };

  const detach = () => {
    sortable?.destroy();
    sortable = null;
  };

  const attach = () => {
    detach();
    if (cards.length === 0) return;
    if (!multiDragMounted) {
      Sortable.mount(new MultiDrag());
      multiDragMounted = true;
    }
    sortable = Sortable.create(grid, {
      animation: 0,
      delay: 0,
      multiDrag: true,
      forceFallback: true,
      fallbackOnBody: true,
      fallbackTolerance: 8,
      emptyInsertThreshold: 48,
      draggable: '.org-card:not(.org-card--dimmed)',
      filter: '.org-card--dimmed, .org-card__corner',
      preventOnFilter: false,
      onStart: (ev) => {
        for (const el of grid.querySelectorAll<HTMLElement>('.sortable-selected')) Sortable.utils.deselect(el);
        const idx = Number(ev.item.dataset.index);
        const visibleTicked = cards.filter((c, i) => !isDimmed(c) && ticked.has(cardId(c)) && i >= 0);
        if (ticked.has(cardId(cards[idx])) && visibleTicked.length > 1) {
          for (const el of grid.querySelectorAll<HTMLElement>('.org-card--ticked:not(.org-card--dimmed)')) {
            Sortable.utils.select(el);
          }
        }
      },
      onEnd: () => {
        requestAnimationFrame(() => {
          const order = [...grid.querySelectorAll<HTMLElement>('.org-card:not(.org-card--dimmed)')].map((el) => Number(el.dataset.index));
          const dimmed = new Set(cards.map((c, i) => (isDimmed(c) ? i : -1)).filter((i) => i >= 0));
          cards = reorder(cards, order, dimmed);
          opts.changed();
          render();
          attach();
        });
      },
    });
  };

  const attachLater = () =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (opts.isActive()) attach();
      }),
    );

  addBtn.addEventListener('click', () => void pick());
  search.addEventListener('input', () => {
    render();
    attachLater();
  });
  toggleAll.addEventListener('click', () => {
    const all = cards.every((c) => ticked.has(cardId(c)));
    ticked.clear();
    if (!all) cards.forEach((c) => ticked.add(cardId(c)));
    render();
  });
  delBtn.addEventListener('click', () => {
    const chosen = new Set(cards.filter((c) => !isDimmed(c) && ticked.has(cardId(c))).map(cardId));
    if (chosen.size === 0) return message('Отметьте галочками страницы для удаления');
    cards = cards.filter((c) => !chosen.has(cardId(c)));
    chosen.forEach((id) => ticked.delete(id));
    opts.changed();
    render();
    attachLater();
  });
  clearBtn.addEventListener('click', () => {
    cards = [];
    ticked.clear();
    detach();
    opts.changed();
    render();
    runtime.call('PDFTools', 'ResetOrganizerColorCounter').catch(() => undefined);
  });
  saveBtn.addEventListener('click', async () => {
    try {
      const path = await runtime.call<string>('PDFTools', 'DialogSavePDF', 'merged.pdf');
      if (!path || !path.trim()) return;
      const refs = cards.map(({ pdfPath, pageIndex, groupId, color }) => ({ pdfPath, pageIndex, groupId, color }));
      if (refs.length === 0) return message('Нет страниц для сохранения');
      await busy(() => runtime.call('PDFTools', 'ExportMergedPDF', refs, path));
      message(`PDF сохранён: ${path}`);
    } catch (err) {
      showError(err);
    }
  });

  render();

  return {
    async load(paths) {
      try {
        const got = await busy(() => runtime.call<unknown>('PDFTools', 'LoadPagesForOrganizer', paths));
        cards.push(...readCards(got));
        opts.changed();
      } catch (err) {
        showError(err);
      }
      render();
      attachLater();
    },
    refs() {
      return cards.map(({ pdfPath, pageIndex, groupId, color }) => ({ pdfPath, pageIndex, groupId, color }));
    },
    count() {
      return cards.length;
    },
    attach,
    destroy() {
      detach();
    },
  };
}
