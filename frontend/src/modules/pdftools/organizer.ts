// The page organiser tab: cards of pages from several PDFs, reordered by dragging (several
// at once), deleted, and saved in their order as one PDF.
import Sortable, { MultiDrag } from 'sortablejs';
import * as pdfApi from '../../api/pdftools';
import type { PageCard, PageRef } from '../../api/pdftools';
import { protectionCheckbox, removeProtection, withProtection } from '../../ui/protection';
import { cardId, isDimmed, readCards, reorder } from './model';
import { buildOrganizerView, drawOrganizer, message, showBatchErrors, showError, type TabContext } from './views';

let multiDragMounted = false;

export interface OrganizerTab {
  load(paths: string[]): Promise<void>;
  count(): number;
  attach(): void;
  /** Every card in order (dimmed ones included) as references for merging. */
  refs(): PageRef[];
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
  const v = buildOrganizerView(panel, () => void pick());
  const { grid, search, toggleAll, addBtn, delBtn, clearBtn, saveBtn } = v;
  const dimmed = (c: PageCard) => isDimmed(c, search.value);

  const render = () =>
    drawOrganizer(v, cards, ticked, dimmed, (c, on) => {
      if (on) ticked.add(cardId(c));
      else ticked.delete(cardId(c));
      render();
    });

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
        const visibleTicked = cards.filter((c, i) => !dimmed(c) && ticked.has(cardId(c)) && i >= 0);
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
          const hidden = new Set(cards.map((c, i) => (dimmed(c) ? i : -1)).filter((i) => i >= 0));
          cards = reorder(cards, order, hidden);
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
    const chosen = new Set(cards.filter((c) => !dimmed(c) && ticked.has(cardId(c))).map(cardId));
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
  saveBtn.before(protectionCheckbox(scope.signal));
  saveBtn.addEventListener('click', async () => {
    try {
      const path = await scope.guard(pdfApi.dialogSavePdf('merged.pdf'));
      if (!path || !path.trim()) return;
      const refs = refsOf(cards);
      if (refs.length === 0) return message('Нет страниц для сохранения');
      const saved = await scope.guard(
        busy.run('Сохранение PDF…', () => pdfApi.exportMergedPdf(refs, path, removeProtection())),
      );
      message(withProtection(`PDF сохранён: ${saved.output || path}`, saved.protection));
    } catch (err) {
      showError(err);
    }
  });

  // One bad file in a batch fails the whole call: the good ones are then loaded one by one,
  // and the bad ones are listed with their reasons in one message.
  const loadOneByOne = async (paths: string[]) => {
    const failed: { path: string; err: unknown }[] = [];
    await busy.run('Загрузка страниц…', async () => {
      for (const path of paths) {
        try {
          cards.push(...readCards(await scope.guard(pdfApi.loadPagesForOrganizer([path]))));
        } catch (err) {
          if (scope.signal.aborted) throw err;
          failed.push({ path, err });
        }
      }
    });
    if (failed.length < paths.length) opts.changed();
    showBatchErrors(failed, paths.length);
  };

  scope.onEnd(detach);
  render();

  return {
    async load(paths) {
      try {
        const got = await scope.guard(busy.run('Загрузка страниц…', () => pdfApi.loadPagesForOrganizer(paths)));
        cards.push(...readCards(got));
        opts.changed();
      } catch (err) {
        if (paths.length < 2) showError(err);
        else await loadOneByOne(paths);
      }
      render();
      attachLater();
    },
    count() {
      return cards.length;
    },
    attach,
    refs: () => refsOf(cards),
  };
}

const refsOf = (cards: PageCard[]): PageRef[] =>
  cards.map(({ pdfPath, pageIndex, groupId, color }) => ({ pdfPath, pageIndex, groupId, color }));
