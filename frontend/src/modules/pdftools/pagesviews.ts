// The split and rotate tabs' drawing: the shared frame (drop area, file line, toolbar, page
// grid, result line) and each tab's tools. Nothing here calls the backend.
import type { PageThumb } from '../../api/pdftools';
import { h } from '../../ui/dom';
import type { SplitState } from './model';
import { NO_FILE, pagesLook, type PagesDoc } from './pagesmodel';
import { compactDrop, drawRotateGrid, drawSplitGrid } from './views';

export interface PagesFrame {
  fileLine: HTMLElement;
  toolbar: HTMLElement;
  grid: HTMLElement;
  result: HTMLElement;
}

export function buildPagesFrame(panel: HTMLElement, title: string, onPick: () => void): PagesFrame {
  const fileLine = h('div', { class: 'pt-file', text: NO_FILE });
  const toolbar = h('div', { class: 'pt-toolbar', hidden: true });
  const grid = h('div', { class: 'pg-grid' });
  const result = h('div', { class: 'pt-result', hidden: true });
  panel.append(
    compactDrop(title, 'Перетащите PDF сюда или нажмите для выбора файла', onPick),
    fileLine,
    toolbar,
    grid,
    result,
  );
  return { fileLine, toolbar, grid, result };
}

/** The file line, the toolbar and, while loading, the note in the grid; pages are drawn by
 * each tab. */
export function drawPagesFrame(v: PagesFrame, d: PagesDoc): void {
  const look = pagesLook(d);
  v.fileLine.textContent = look.file;
  v.toolbar.hidden = !look.tools;
  if (look.note) v.grid.replaceChildren(h('p', { class: 'pt-hint', text: look.note }));
  else if (d.thumbs.length === 0) v.grid.replaceChildren();
}

// ---- split ----

export interface SplitActions {
  mode(value: string): void;
  run(): void;
  cut(page: number): void;
  tick(page: number, on: boolean): void;
}

export interface SplitView extends PagesFrame {
  summary: HTMLElement;
  run: HTMLButtonElement;
}

export function buildSplitView(panel: HTMLElement, onPick: () => void, act: SplitActions): SplitView {
  const frame = buildPagesFrame(panel, 'Разделить PDF', onPick);
  const summary = h('span', { class: 'pt-summary' });
  const run = h('button', { type: 'button', class: 'btn btn--primary' });
  const modeSelect = h(
    'select',
    { class: 'pt-select pt-select--short', 'aria-label': 'Режим' },
    h('option', { value: 'points', text: 'По разрезам', selected: true }),
    h('option', { value: 'extract', text: 'Извлечь выбранные' }),
  );
  modeSelect.addEventListener('change', () => act.mode(modeSelect.value));
  run.addEventListener('click', act.run);
  frame.toolbar.append(modeSelect, summary, run);
  return { ...frame, summary, run };
}

export function drawSplit(
  v: SplitView,
  thumbs: PageThumb[],
  s: SplitState,
  controls: { summary: string; label: string; disabled: boolean },
  act: Pick<SplitActions, 'cut' | 'tick'>,
): void {
  drawSplitGrid(v.grid, thumbs, s, act);
  v.summary.textContent = controls.summary;
  v.run.textContent = controls.label;
  v.run.disabled = controls.disabled;
}

// ---- rotate ----

export interface RotateActions {
  turnAll(delta: number): void;
  reset(): void;
  apply(): void;
}

export interface RotateView extends PagesFrame {
  summary: HTMLElement;
  apply: HTMLButtonElement;
}

export function buildRotateView(panel: HTMLElement, onPick: () => void, act: RotateActions): RotateView {
  const frame = buildPagesFrame(panel, 'Повернуть страницы PDF', onPick);
  const summary = h('span', { class: 'pt-summary' });
  const apply = h('button', { type: 'button', class: 'btn btn--primary', text: 'Применить' });
  const left = h('button', { type: 'button', class: 'btn btn--ghost', text: '↺ все', onclick: () => act.turnAll(-90) });
  const right = h('button', { type: 'button', class: 'btn btn--ghost', text: '↻ все', onclick: () => act.turnAll(90) });
  const reset = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сбросить' });
  reset.addEventListener('click', act.reset);
  apply.addEventListener('click', act.apply);
  frame.toolbar.append(left, right, reset, summary, apply);
  return { ...frame, summary, apply };
}

export function drawRotate(
  v: RotateView,
  thumbs: PageThumb[],
  angles: Map<number, number>,
  summary: string,
  onTurn: (page: number, delta: number) => void,
): void {
  drawRotateGrid(v.grid, thumbs, angles, onTurn);
  v.summary.textContent = summary;
  v.apply.disabled = angles.size === 0;
}
