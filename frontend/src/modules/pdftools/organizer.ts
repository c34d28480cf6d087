// The page organiser tab: cards of pages from several PDFs, reordered by dragging (several
// at once), deleted, and saved in their order as one PDF.
import Sortable, { MultiDrag } from 'sortablejs';
import * as pdfApi from '../../api/pdftools';
import type { PageCard, PageRef } from '../../api/pdftools';
import { h } from '../../ui/dom';
import { baseName } from '../../ui/text';
import { cardId, readCards, reorder, stats } from './model';
import { compactDrop, message, showError, type TabContext } from './views';

let multiDragMounted = false;

export interface OrganizerTab {
  load(paths: string[]): Promise<void>;
  count(): number;
  attach(): void;
}

export function mountOrganizerTab(
  panel: HTMLElement,
  ctx: TabContext,
  opts: { addPdfs: (paths: string[]) => Promise<void>; changed: () => void; isActive: () => boolean },
): OrganizerTab {
  const { scope, busy } = ctx;
  let cards: PageCard[] = [];
  const ticked = new Set<string>();
  let sortable: Sortable | null = null;

  const pick = async () => {
    try {
      const paths = await scope.guard(pdfApi.dialogOpenPdfsOrganizer());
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
  const isDimmed = (c: PageCard) => query() !== '' && !baseName(c.pdfPath).toLowerCase().includes(query());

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
          h('div', { class: 'org-card__name', title: c.pdfPath }, h('b', { text: baseName(c.pdfPath) })),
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
        scope.frame(() => {
          const order = [...grid.querySelectorAll<HTMLElement>('.org-card:not(.org-card--dimmed)')].map((el) =>
            Number(el.dataset.index),
          );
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
    scope.frame(() =>
      scope.frame(() => {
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
    pdfApi.resetOrganizerColorCounter().catch(() => undefined);
  });
  saveBtn.addEventListener('click', async () => {
    try {
      const path = await scope.guard(pdfApi.dialogSavePdf('merged.pdf'));
      if (!path || !path.trim()) return;
      const refs: PageRef[] = cards.map(({ pdfPath, pageIndex, groupId, color }) => ({
        pdfPath,
        pageIndex,
        groupId,
        color,
      }));
      if (refs.length === 0) return message('Нет страниц для сохранения');
      await scope.guard(busy.run(() => pdfApi.exportMergedPdf(refs, path)));
      message(`PDF сохранён: ${path}`);
    } catch (err) {
      showError(err);
    }
  });

  scope.onEnd(detach);
  render();

  return {
    async load(paths) {
      try {
        const got = await scope.guard(busy.run(() => pdfApi.loadPagesForOrganizer(paths)));
        cards.push(...readCards(got));
        opts.changed();
      } catch (err) {
        showError(err);
      }
      render();
      attachLater();
    },
    count() {
      return cards.length;
    },
    attach,
  };
}
