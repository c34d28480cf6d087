// The comparison screen: two slots (old and new), the run bar, and the result: a document in
// the Word-like or the two-column view, or a workbook as one coloured grid per sheet.
import * as runtime from '../../runtime';
import { baseName, h, icon } from '../../ui/dom';
import { dropZone } from '../../ui/dropzone';
import type { ModuleScreen } from '../../launcher/registry';
import {
  isXlsx,
  navLabel,
  normalizeRow,
  normalizeSheet,
  normalizeStats,
  pickDropped,
  sheetHasChanges,
  sheetLabel,
  sideText,
  type Row,
  type Stats,
  type XSheet,
} from './model';
import { keepTypingOutOfDeletions, readAcceptedText, renderColumns, renderSheet, renderWord, type Rendering } from './views';
import { removeToasts, showToast } from './toast';

const FLASH_MS = 1200;
const PAGE_TOP_GAP = 16;
const PAGE_FOLLOW_GAP = 24;
const COMPARE_ICON = 'M7 4 3 8l4 4M3 8h14M17 20l4-4-4-4M21 16H7';

type View = 'word' | 'columns';

interface DocResult {
  rows: Row[];
  nameA: string;
  nameB: string;
  stats: Stats;
  view: View;
}

interface BookResult {
  sheets: XSheet[];
  nameA: string;
  nameB: string;
  stats: Stats;
  sheet: number;
}

interface Slot {
  path: string;
  zone: HTMLElement;
  file: HTMLElement;
  pick: HTMLButtonElement;
}

interface Nav {
  box: HTMLElement;
  prev: HTMLButtonElement;
  next: HTMLButtonElement;
  label: HTMLElement;
}

interface State {
  root: HTMLElement;
  slots: { a: Slot; b: Slot };
  run: HTMLButtonElement;
  result: HTMLElement;
  busy: boolean;
  doc: DocResult | null;
  book: BookResult | null;
  rendering: Rendering;
  pos: number;
  page: number;
  scroller: HTMLElement | null;
  nav: Nav | null;
  pager: Nav | null;
  // Scroll events of our own smooth scrolls do not move the pager.
  ownScrollUntil: number;
  // Where our own scroll is going: only its end, not that of an interrupted one, frees the pager.
  ownScrollTop: number | null;
  stops: (() => void)[];
  timers: Set<ReturnType<typeof setTimeout>>;
}

let st: State | null = null;

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function later(fn: () => void, ms: number): void {
  if (!st) return;
  const timers = st.timers;
  const t = setTimeout(() => {
    timers.delete(t);
    fn();
  }, ms);
  timers.add(t);
}

// ---- slots and run bar ----

function slotView(caption: string, cls: string, title: string, onPick: () => void): { el: HTMLElement; slot: Slot } {
  const zone = dropZone({ title, hint: 'Перетащите файл сюда · или выберите', onPick });
  zone.classList.add('cmp-zone');
  const file = h('div', { class: 'cmp-zone__file', text: 'Файл не выбран' });
  zone.append(file);
  const pick = h('button', { type: 'button', class: 'btn btn--ghost cmp-pick', text: 'Выбрать файл…' });
  pick.addEventListener('click', onPick);
  const el = h('div', { class: `cmp-slot ${cls}` }, h('div', { class: 'cmp-slot__caption', text: caption }), zone, pick);
  return { el, slot: { path: '', zone, file, pick } };
}

function showSlots(): void {
  if (!st) return;
  for (const s of [st.slots.a, st.slots.b]) {
    s.file.textContent = s.path ? baseName(s.path) : 'Файл не выбран';
    if (s.path) s.file.title = s.path;
    else s.file.removeAttribute('title');
    s.zone.classList.toggle('cmp-zone--filled', s.path !== '');
    s.pick.disabled = st.busy;
  }
  st.run.disabled = st.busy || !st.slots.a.path || !st.slots.b.path;
}

async function pickInto(which: 'a' | 'b'): Promise<void> {
  const s = st;
  if (!s || s.busy) return;
  try {
    const path = await runtime.call<string>('Compare', 'DialogOpenCompareDoc');
    if (st !== s || typeof path !== 'string' || path.trim() === '') return;
    s.slots[which].path = path.trim();
    showSlots();
  } catch (err) {
    // Nothing is said once the screen is gone.
    if (st === s) showToast(errorText(err));
  }
}

function onDropped(paths: unknown): void {
  if (!st) return;
  const p = pickDropped(paths);
  if (!p) return;
  if (st.slots.a.path) st.slots.b.path = p;
  else st.slots.a.path = p;
  showSlots();
}

// ---- running ----

function clearResult(): void {
  if (!st) return;
  st.doc = null;
  st.book = null;
  st.rendering = { anchors: [], pages: [] };
  st.pos = -1;
  st.page = 0;
  st.scroller = null;
  st.nav = null;
  st.pager = null;
}

function fallbackName(name: unknown, path: string, letter: string): string {
  if (typeof name === 'string' && name !== '') return name;
  return path ? baseName(path) : letter;
}

async function runCompare(): Promise<void> {
  const s = st;
  if (!s || s.busy || !s.slots.a.path || !s.slots.b.path) return;
  const a = s.slots.a.path;
  const b = s.slots.b.path;
  s.busy = true;
  showSlots();
  clearResult();
  s.result.replaceChildren(
    h('div', { class: 'cmp-busy' }, h('div', { class: 'cmp-ring' }), h('span', { text: 'Сравнение документов…' })),
  );
  try {
    if (isXlsx(a) && isXlsx(b)) {
      const res = (await runtime.call<Record<string, unknown>>('Compare', 'CompareExcel', a, b)) ?? {};
      if (st !== s) return;
      s.book = {
        sheets: Array.isArray(res.sheets) ? res.sheets.map(normalizeSheet) : [],
        nameA: fallbackName(res.nameA, a, 'A'),
        nameB: fallbackName(res.nameB, b, 'B'),
        stats: normalizeStats(res.stats),
        sheet: 0,
      };
    } else {
      const res = (await runtime.call<Record<string, unknown>>('Compare', 'CompareDocuments', a, b)) ?? {};
      if (st !== s) return;
      s.doc = {
        rows: Array.isArray(res.rows) ? res.rows.map(normalizeRow) : [],
        nameA: fallbackName(res.nameA, a, 'A'),
        nameB: fallbackName(res.nameB, b, 'B'),
        stats: normalizeStats(res.stats),
        view: 'word',
      };
    }
    showResult();
    s.result.scrollIntoView?.({ block: 'start', behavior: 'smooth' });
  } catch (err) {
    if (st !== s) return;
    const text = errorText(err);
    s.result.replaceChildren(h('p', { class: 'cmp-message cmp-message--error', text: `Не удалось сравнить: ${text}` }));
    showToast(text);
  } finally {
    if (st === s) {
      s.busy = false;
      showSlots();
    }
  }
}

// ---- toolbar pieces ----

function totals(stats: Stats): HTMLElement {
  return h(
    'div',
    { class: 'cmp-totals' },
    h('span', { class: 'cmp-chip cmp-chip--add', text: `+${stats.added}` }),
    h('span', { class: 'cmp-chip cmp-chip--del', text: `\u2212${stats.removed}` }),
    h('span', { class: 'cmp-chip cmp-chip--change', text: `~${stats.changed}` }),
  );
}

function names(a: string, b: string): HTMLElement {
  return h(
    'div',
    { class: 'cmp-names' },
    h('span', { class: 'cmp-names__tag cmp-names__tag--a', text: 'A:' }),
    h('span', { class: 'cmp-names__name', title: a, text: a }),
    h('span', { class: 'cmp-names__arrow', text: '→' }),
    h('span', { class: 'cmp-names__tag cmp-names__tag--b', text: 'B:' }),
    h('span', { class: 'cmp-names__name', title: b, text: b }),
  );
}

function stepper(cls: string, prev: [string, string], next: [string, string], onMove: (d: number) => void): Nav {
  const p = h('button', { type: 'button', class: 'cmp-step', title: prev[1], 'aria-label': prev[1], text: prev[0] });
  const n = h('button', { type: 'button', class: 'cmp-step', title: next[1], 'aria-label': next[1], text: next[0] });
  const label = h('span', { class: `${cls}__label` });
  p.addEventListener('click', () => onMove(-1));
  n.addEventListener('click', () => onMove(1));
  return { box: h('div', { class: cls }, p, label, n), prev: p, next: n, label };
}

function navigator(): Nav {
  const prev: [string, string] = ['◀', 'Предыдущее изменение (Alt+↑)'];
  return stepper('cmp-nav', prev, ['▶', 'Следующее изменение (Alt+↓)'], goChange);
}

function showNav(): void {
  if (!st?.nav) return;
  const count = st.rendering.anchors.length;
  st.nav.label.textContent = navLabel(count, st.pos);
  st.nav.box.hidden = count === 0;
  st.nav.prev.disabled = st.pos <= 0;
  st.nav.next.disabled = count === 0 || st.pos >= count - 1;
}

function showPager(): void {
  if (!st?.pager) return;
  const count = st.rendering.pages.length;
  st.pager.box.hidden = count <= 1;
  st.pager.label.textContent = `Стр ${st.page + 1} из ${Math.max(count, 1)}`;
  st.pager.prev.disabled = st.page <= 0;
  st.pager.next.disabled = st.page >= count - 1;
}

// ---- scrolling, navigation, pages ----

function ownScroll(to: ScrollToOptions): void {
  if (!st?.scroller) return;
  st.ownScrollUntil = performance.now() + 1000;
  const max = st.scroller.scrollHeight - st.scroller.clientHeight;
  st.ownScrollTop = Math.max(0, Math.min(max, to.top ?? st.scroller.scrollTop));
  // The area sits below the slots: bring all of it into the window first.
  st.scroller.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  st.scroller.scrollTo({ ...to, behavior: 'smooth' });
}

function flash(el: HTMLElement, cls: string): void {
  el.classList.remove(cls);
  void el.offsetWidth; // restarts the animation when the same anchor flashes again
  el.classList.add(cls);
  later(() => el.classList.remove(cls), FLASH_MS);
}

function goChange(delta: number): void {
  if (!st?.scroller) return;
  const anchors = st.rendering.anchors;
  if (anchors.length === 0) return;
  st.pos = Math.min(anchors.length - 1, Math.max(0, st.pos + delta));
  const el = anchors[st.pos];
  const area = st.scroller.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  const top = st.scroller.scrollTop + (box.top - area.top) - (st.scroller.clientHeight - box.height) / 2;
  if (st.book) {
    const left = st.scroller.scrollLeft + (box.left - area.left) - (st.scroller.clientWidth - box.width) / 2;
    ownScroll({ top, left });
    flash(el, 'cmp-outline');
  } else {
    ownScroll({ top });
    flash(el, 'cmp-flash');
    const page = st.rendering.pages.findIndex((p) => p.contains(el));
    if (page >= 0) st.page = page;
    showPager();
  }
  showNav();
}

function goPage(delta: number): void {
  if (!st?.scroller) return;
  const pages = st.rendering.pages;
  if (pages.length === 0) return;
  st.page = Math.min(pages.length - 1, Math.max(0, st.page + delta));
  const area = st.scroller.getBoundingClientRect();
  const top = st.scroller.scrollTop + (pages[st.page].getBoundingClientRect().top - area.top) - PAGE_TOP_GAP;
  ownScroll({ top });
  showPager();
}

function followScroll(): void {
  if (!st?.scroller || performance.now() < st.ownScrollUntil) return;
  const areaTop = st.scroller.getBoundingClientRect().top;
  let current = 0;
  st.rendering.pages.forEach((p, i) => {
    if (p.getBoundingClientRect().top - areaTop <= PAGE_FOLLOW_GAP) current = i;
  });
  if (current !== st.page) {
    st.page = current;
    showPager();
  }
}

function onKey(ev: KeyboardEvent): void {
  if (!st || !ev.altKey || (ev.key !== 'ArrowDown' && ev.key !== 'ArrowUp')) return;
  if (!(st.doc || st.book) || st.rendering.anchors.length === 0) return;
  ev.preventDefault();
  goChange(ev.key === 'ArrowDown' ? 1 : -1);
}

function scrollArea(cls: string): HTMLElement {
  const el = h('div', { class: `cmp-scroll ${cls}` });
  el.addEventListener('scroll', followScroll, { passive: true });
  el.addEventListener('scrollend', () => {
    if (!st) return;
    if (st.ownScrollTop === null || Math.abs(el.scrollTop - st.ownScrollTop) <= 2) {
      st.ownScrollUntil = 0;
      st.ownScrollTop = null;
    }
  });
  return el;
}

// ---- saving ----

async function save(text: string, done: string): Promise<void> {
  const s = st;
  try {
    const path = await runtime.call<string>('Compare', 'SaveText', text);
    if (st !== s || typeof path !== 'string' || path === '') return;
    showToast(done, {
      label: 'Открыть папку',
      run: () => void runtime.call('App', 'OpenInExplorer', path).catch((err) => showToast(errorText(err))),
    });
  } catch (err) {
    if (st === s) showToast(errorText(err));
  }
}

function saveWord(): void {
  if (!st?.doc) return;
  let host = st.scroller;
  if (!host || !host.querySelector('.cmp-page')) {
    // Identical documents show no pages: the accepted text is then the document itself.
    host = h('div');
    renderWord(st.doc.rows, host);
  }
  void save(readAcceptedText(host), 'Документ сохранён');
}

function saveSide(side: 'left' | 'right'): void {
  if (!st?.doc) return;
  void save(sideText(st.doc.rows, side), 'Текст сохранён');
}

// ---- results ----

function showResult(): void {
  if (!st) return;
  st.rendering = { anchors: [], pages: [] };
  st.pos = -1;
  st.page = 0;
  st.scroller = null;
  st.nav = null;
  st.pager = null;
  if (st.doc) showDocument(st.doc);
  else if (st.book) showWorkbook(st.book);
  showNav();
  showPager();
}

function showDocument(doc: DocResult): void {
  if (!st) return;
  const s = st;
  const nav = navigator();
  const pager = stepper('cmp-pager', ['‹', 'Предыдущая страница'], ['›', 'Следующая страница'], goPage);
  s.nav = nav;
  s.pager = pager;

  const viewBtn = (view: View, label: string) => {
    const b = h('button', { type: 'button', class: `cmp-switch__btn${doc.view === view ? ' active' : ''}`, text: label });
    b.addEventListener('click', () => {
      if (doc.view === view) return;
      doc.view = view;
      showResult();
    });
    return b;
  };
  const saves =
    doc.view === 'word'
      ? [
          h('button', {
            type: 'button',
            class: 'btn btn--primary cmp-save',
            title: 'Сохранить итоговый документ (с принятыми изменениями)',
            text: 'Сохранить',
            onclick: saveWord,
          }),
        ]
      : [
          h('button', { type: 'button', class: 'btn cmp-save', text: 'Сохранить A', onclick: () => saveSide('left') }),
          h('button', { type: 'button', class: 'btn cmp-save', text: 'Сохранить B', onclick: () => saveSide('right') }),
        ];
  const toolbar = h(
    'div',
    { class: 'cmp-toolbar' },
    totals(doc.stats),
    names(doc.nameA, doc.nameB),
    h('div', { class: 'cmp-switch', role: 'group' }, viewBtn('word', 'Как в Word'), viewBtn('columns', 'Две колонки')),
    nav.box,
    pager.box,
    h('div', { class: 'cmp-toolbar__saves' }, saves),
  );
  const parts: HTMLElement[] = [toolbar];
  const { added, removed, changed } = doc.stats;
  if (doc.rows.length === 0 || added + removed + changed === 0) {
    parts.push(h('p', { class: 'cmp-message', text: 'Документы идентичны (по тексту)' }));
  } else if (doc.view === 'word') {
    const area = scrollArea('cmp-word');
    area.setAttribute('contenteditable', 'true');
    area.spellcheck = false;
    keepTypingOutOfDeletions(area);
    s.rendering = renderWord(doc.rows, area);
    s.scroller = area;
    parts.push(area);
  } else {
    const head = h(
      'div',
      { class: 'cmp-cols-head' },
      h('div', { class: 'cmp-cols-head__a' }, h('b', { text: 'A (старая)' }), h('span', { text: doc.nameA })),
      h('div', { class: 'cmp-cols-head__b' }, h('b', { text: 'B (новая)' }), h('span', { text: doc.nameB })),
    );
    const area = scrollArea('cmp-columns');
    s.rendering = renderColumns(doc.rows, area);
    s.scroller = area;
    parts.push(h('div', { class: 'cmp-cols' }, head, area));
  }
  s.result.replaceChildren(...parts);
}

function showWorkbook(book: BookResult): void {
  if (!st) return;
  const s = st;
  const nav = navigator();
  s.nav = nav;
  const parts: HTMLElement[] = [h('div', { class: 'cmp-toolbar' }, totals(book.stats), names(book.nameA, book.nameB), nav.box)];
  if (book.sheets.length === 0) {
    parts.push(h('p', { class: 'cmp-message', text: 'Нет данных для отображения.' }));
    s.result.replaceChildren(...parts);
    return;
  }
  if (book.sheets.length > 1) {
    const tabs = h('div', { class: 'cmp-sheets', role: 'tablist' });
    book.sheets.forEach((sh, i) => {
      const tab = h(
        'button',
        { type: 'button', role: 'tab', class: `cmp-sheet${i === book.sheet ? ' active' : ''}`, 'aria-selected': i === book.sheet ? 'true' : 'false' },
        h('span', { text: sheetLabel(sh, i) }),
        sheetHasChanges(sh) ? h('span', { class: 'cmp-sheet__dot', 'aria-hidden': 'true' }) : null,
      );
      tab.addEventListener('click', () => {
        book.sheet = i;
        showResult();
      });
      tabs.append(tab);
    });
    parts.push(tabs);
  }
  const { added, removed, changed } = book.stats;
  if (added + removed + changed === 0) {
    parts.push(h('p', { class: 'cmp-message', text: 'Книги идентичны (по значениям ячеек)' }));
  }
  const area = scrollArea('cmp-gridwrap');
  s.rendering = renderSheet(book.sheets[Math.min(book.sheet, book.sheets.length - 1)], area);
  s.scroller = area;
  parts.push(area);
  s.result.replaceChildren(...parts);
}

// ---- mount ----

function build(container: HTMLElement): State {
  const a = slotView('A · старая версия', 'cmp-slot--a', 'Старый документ', () => void pickInto('a'));
  const b = slotView('B · новая версия', 'cmp-slot--b', 'Новый документ', () => void pickInto('b'));
  const run = h('button', { type: 'button', class: 'btn btn--primary cmp-run', text: 'Сравнить' });
  run.addEventListener('click', () => void runCompare());
  const result = h(
    'div',
    { class: 'cmp-result' },
    h('p', { class: 'cmp-message', text: 'Выберите два документа и нажмите «Сравнить», чтобы увидеть различия.' }),
  );
  const root = h(
    'div',
    { class: 'cmp-root' },
    h('div', { class: 'cmp-slots' }, a.el, h('div', { class: 'cmp-vs' }, icon(COMPARE_ICON)), b.el),
    h('div', { class: 'cmp-runbar' }, run, h('span', { class: 'cmp-runbar__note', text: 'Поддерживаются PDF · DOCX · XLSX' })),
    result,
  );
  container.append(root);
  return {
    root,
    slots: { a: a.slot, b: b.slot },
    run,
    result,
    busy: false,
    doc: null,
    book: null,
    rendering: { anchors: [], pages: [] },
    pos: -1,
    page: 0,
    scroller: null,
    nav: null,
    pager: null,
    ownScrollUntil: 0,
    ownScrollTop: null,
    stops: [],
    timers: new Set(),
  };
}

function teardown(): void {
  if (!st) return;
  st.stops.forEach((stop) => stop());
  st.timers.forEach((t) => clearTimeout(t));
  const parent = st.root.parentElement;
  st.root.remove();
  parent?.replaceChildren();
  st = null;
  removeToasts();
}

export const compareModule: ModuleScreen = {
  id: 'compare',
  mount(container) {
    teardown();
    st = build(container);
    st.stops.push(runtime.on('files-dropped', onDropped));
    document.addEventListener('keydown', onKey);
    st.stops.push(() => document.removeEventListener('keydown', onKey));
    showSlots();
  },
  unmount() {
    teardown();
  },
};
