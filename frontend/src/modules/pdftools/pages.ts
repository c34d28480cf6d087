// The split and rotate tabs: one PDF shown as page thumbnails, with cut points or ticked
// pages, or an angle per page.
import * as pdfApi from '../../api/pdftools';
import type { PageThumb } from '../../api/pdftools';
import { h } from '../../ui/dom';
import { baseName } from '../../ui/text';
import { anglesJson, rotateSummary, splitControls, stemOfPdf, thumbsOf, toggle, turn, type SplitState } from './model';
import {
  clearResultLine,
  compactDrop,
  drawRotateGrid,
  drawSplitGrid,
  message,
  openFolder,
  resultLine,
  showError,
  type TabContext,
} from './views';

// Asks where to save (starting in Downloads), runs the write with the busy overlay and shows
// where the result went. Cancel ends silently.
async function saveAs(
  ctx: TabContext,
  suggested: string,
  result: HTMLElement,
  write: (out: string) => Promise<string>,
): Promise<void> {
  const out = await ctx.scope.guard(pdfApi.dialogSavePdfDownloads(suggested));
  if (!out || !out.trim()) return;
  const written = await ctx.scope.guard(ctx.busy.run(() => write(out)));
  resultLine(result, 'Готово', written || out, openFolder);
  message('Готово');
}

interface PagesTab {
  load(path: string): Promise<void>;
}

// What both tabs share: the drop area, the file line, loading thumbnails.
function frame(panel: HTMLElement, ctx: TabContext, title: string, onLoaded: () => void) {
  const state = { path: '', thumbs: [] as PageThumb[] };
  const fileLine = h('div', { class: 'pt-file', text: 'Файл не выбран' });
  const toolbar = h('div', { class: 'pt-toolbar', hidden: true });
  const grid = h('div', { class: 'pg-grid' });
  const result = h('div', { class: 'pt-result', hidden: true });
  const load = async (path: string) => {
    state.path = path;
    state.thumbs = [];
    fileLine.textContent = baseName(path);
    clearResultLine(result);
    grid.replaceChildren(h('p', { class: 'pt-hint', text: 'Загрузка страниц…' }));
    try {
      state.thumbs = thumbsOf(await ctx.scope.guard(ctx.busy.run(() => pdfApi.loadPageThumbnails(path))));
    } catch (err) {
      grid.replaceChildren();
      toolbar.hidden = true;
      showError(err);
      return;
    }
    toolbar.hidden = state.thumbs.length === 0;
    onLoaded();
  };
  const pick = async () => {
    try {
      const path = await ctx.scope.guard(pdfApi.dialogOpenPdfEditor());
      if (path && path.trim()) await load(path);
    } catch (err) {
      showError(err);
    }
  };
  panel.append(
    compactDrop(title, 'Перетащите PDF сюда или нажмите для выбора файла', () => void pick()),
    fileLine,
    toolbar,
    grid,
    result,
  );
  return { state, toolbar, grid, result, load };
}

export function mountSplitTab(panel: HTMLElement, ctx: TabContext): PagesTab {
  const s: SplitState = { mode: 'points', cuts: new Set(), ticked: new Set() };
  const summary = h('span', { class: 'pt-summary' });
  const run = h('button', { type: 'button', class: 'btn btn--primary' });
  const modeSelect = h(
    'select',
    { class: 'pt-select pt-select--short', 'aria-label': 'Режим' },
    h('option', { value: 'points', text: 'По разрезам', selected: true }),
    h('option', { value: 'extract', text: 'Извлечь выбранные' }),
  );
  const f = frame(panel, ctx, 'Разделить PDF', () => draw());
  f.toolbar.append(modeSelect, summary, run);

  const draw = () => {
    drawSplitGrid(f.grid, f.state.thumbs, s, {
      cut: (page) => {
        toggle(s.cuts, page);
        draw();
      },
      tick: (page, on) => {
        if (on) s.ticked.add(page);
        else s.ticked.delete(page);
        draw();
      },
    });
    const c = splitControls(s, f.state.thumbs.length);
    summary.textContent = c.summary;
    run.textContent = c.label;
    run.disabled = c.disabled;
  };

  modeSelect.addEventListener('change', () => {
    s.mode = modeSelect.value === 'extract' ? 'extract' : 'points';
    draw();
  });
  run.addEventListener('click', async () => {
    const path = f.state.path;
    try {
      if (s.mode === 'points') {
        if (!path) return message('Сначала выберите PDF');
        if (s.cuts.size === 0) return message('Поставьте хотя бы один разрез');
        const folder = await ctx.scope.guard(pdfApi.dialogPickSaveFolder());
        if (!folder || !folder.trim()) return;
        const sorted = [...s.cuts].sort((a, b) => a - b);
        await ctx.scope.guard(ctx.busy.run(() => pdfApi.splitAtPointsInto(path, sorted, folder)));
        resultLine(f.result, 'Готово', folder, openFolder);
        message('Готово');
      } else {
        if (s.ticked.size === 0) return message('Отметьте страницы для извлечения');
        const sorted = [...s.ticked].sort((a, b) => a - b);
        await saveAs(ctx, `${stemOfPdf(path)}_извлечено.pdf`, f.result, (out) =>
          pdfApi.extractSelectedInto(path, sorted, out),
        );
      }
    } catch (err) {
      showError(err);
    }
  });

  return {
    async load(path) {
      s.cuts.clear();
      s.ticked.clear();
      await f.load(path);
    },
  };
}

export function mountRotateTab(panel: HTMLElement, ctx: TabContext): PagesTab {
  const angles = new Map<number, number>();
  const summary = h('span', { class: 'pt-summary' });
  const apply = h('button', { type: 'button', class: 'btn btn--primary', text: 'Применить' });
  const all = (delta: number) => () => {
    f.state.thumbs.forEach((_, i) => turn(angles, i + 1, delta));
    draw();
  };
  const left = h('button', { type: 'button', class: 'btn btn--ghost', text: '↺ все', onclick: () => all(-90)() });
  const right = h('button', { type: 'button', class: 'btn btn--ghost', text: '↻ все', onclick: () => all(90)() });
  const reset = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сбросить' });
  const f = frame(panel, ctx, 'Повернуть страницы PDF', () => draw());
  f.toolbar.append(left, right, reset, summary, apply);

  const draw = () => {
    drawRotateGrid(f.grid, f.state.thumbs, angles, (page, delta) => {
      turn(angles, page, delta);
      draw();
    });
    summary.textContent = rotateSummary(angles.size);
    apply.disabled = angles.size === 0;
  };

  reset.addEventListener('click', () => {
    angles.clear();
    draw();
  });
  apply.addEventListener('click', async () => {
    const path = f.state.path;
    if (!path) return message('Сначала выберите PDF');
    if (angles.size === 0) return message('Поверните хотя бы одну страницу');
    try {
      const json = anglesJson(angles);
      await saveAs(ctx, `${stemOfPdf(path)}_rotated.pdf`, f.result, (out) => pdfApi.rotatePerPageInto(path, json, out));
    } catch (err) {
      showError(err);
    }
  });

  return {
    async load(path) {
      angles.clear();
      await f.load(path);
    },
  };
}
