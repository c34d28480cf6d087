// The comparison screen: two slots (old and new), the run bar, and the result: a document in
// the Word-like or the two-column view, or a workbook as one coloured grid per sheet.
import {
  compareDocuments,
  compareDocumentsWith,
  compareExcel,
  dialogOpenCompareDoc,
  exportComparisonDOCX,
  exportExcelComparison,
  saveText,
  type CompareOptions,
} from '../../api/compare';
import { onFilesDropped, openInExplorer } from '../../api/app';
import { h, icon } from '../../ui/dom';
import { baseName, errorDetail, errorText } from '../../ui/text';
import { COMPARE_KINDS, COMPARE_MESSAGES } from './messages';
import { clearNotices, notify, type NoticeAction } from '../../ui/notify';
import { screenModule, type ScreenScope } from '../../launcher/screen';
import {
  anyOption,
  DOCX_EXPORTS,
  isXlsx,
  navLabel,
  noOptions,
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
import {
  exportMenu,
  keepTypingOutOfDeletions,
  namesView,
  optionsView,
  readAcceptedText,
  renderColumns,
  renderSheet,
  renderWord,
  slotView,
  stepper,
  totalsView,
  type ExportMenu,
  type Rendering,
  type SlotView,
  type Stepper,
} from './views';

const FLASH_MS = 1200;
const PAGE_TOP_GAP = 16;
const PAGE_FOLLOW_GAP = 24;
const COMPARE_ICON = 'M7 4 3 8l4 4M3 8h14M17 20l4-4-4-4M21 16H7';

type View = 'word' | 'columns';

interface DocResult {
  /** The compared paths and options: the Word exports compare them again. */
  left: string;
  right: string;
  options: CompareOptions;
  rows: Row[];
  nameA: string;
  nameB: string;
  stats: Stats;
  view: View;
}

interface BookResult {
  /** The compared paths: the export compares them again. */
  left: string;
  right: string;
  sheets: XSheet[];
  nameA: string;
  nameB: string;
  stats: Stats;
  sheet: number;
}

interface Slot extends SlotView {
  path: string;
}

function fallbackName(name: unknown, path: string, letter: string): string {
  if (typeof name === 'string' && name !== '') return name;
  return path ? baseName(path) : letter;
}

/** The screen's messages: bottom centre, gone when the screen is. */
function say(text: string, action?: NoticeAction): void {
  notify(text, { place: 'centre', action });
}

function sayError(err: unknown): void {
  notify(errorText(err, COMPARE_KINDS), {
    place: 'centre',
    kind: 'error',
    detail: errorDetail(err, COMPARE_KINDS) || undefined,
  });
}

class CompareScreen {
  private readonly slots: { a: Slot; b: Slot };
  private readonly run: HTMLButtonElement;
  private readonly result: HTMLElement;
  private busy = false;
  private options: CompareOptions = noOptions();
  private doc: DocResult | null = null;
  private book: BookResult | null = null;
  private rendering: Rendering = { anchors: [], pages: [] };
  private pos = -1;
  private page = 0;
  private scroller: HTMLElement | null = null;
  private nav: Stepper | null = null;
  private pager: Stepper | null = null;
  private exports: ExportMenu | null = null;
  // Scroll events of our own smooth scrolls do not move the pager.
  private ownScrollUntil = 0;
  // Where our own scroll is going: only its end, not that of an interrupted one, frees the pager.
  private ownScrollTop: number | null = null;

  constructor(
    container: HTMLElement,
    private readonly scope: ScreenScope,
  ) {
    const a = slotView('A · старая версия', 'cmp-slot--a', 'Старый документ', () => void this.pickInto('a'));
    const b = slotView('B · новая версия', 'cmp-slot--b', 'Новый документ', () => void this.pickInto('b'));
    this.slots = { a: { ...a, path: '' }, b: { ...b, path: '' } };
    this.run = h('button', { type: 'button', class: 'btn btn--primary cmp-run', text: 'Сравнить' });
    this.run.addEventListener('click', () => void this.runCompare());
    this.result = h(
      'div',
      { class: 'cmp-result' },
      h('p', { class: 'cmp-message', text: 'Выберите два документа и нажмите «Сравнить», чтобы увидеть различия.' }),
    );
    container.append(
      h(
        'div',
        { class: 'cmp-root' },
        h('div', { class: 'cmp-slots' }, a.el, h('div', { class: 'cmp-vs' }, icon(COMPARE_ICON)), b.el),
        h(
          'div',
          { class: 'cmp-runbar' },
          this.run,
          h('span', { class: 'cmp-runbar__note', text: 'Поддерживаются PDF · DOCX · XLSX' }),
        ),
        optionsView(this.options, (o) => (this.options = o)),
        this.result,
      ),
    );
    scope.on(onFilesDropped, (paths) => this.onDropped(paths));
    scope.listen(document, 'keydown', (ev) => this.onKey(ev));
    scope.listen(document, 'click', (ev) => {
      if (this.exports && !this.exports.box.contains(ev.target as Node)) this.exports.setOpen(false);
    });
    scope.onEnd(() => clearNotices('centre'));
    this.showSlots();
  }

  // ---- slots and run bar ----

  private showSlots(): void {
    for (const s of [this.slots.a, this.slots.b]) {
      s.file.textContent = s.path ? baseName(s.path) : 'Файл не выбран';
      if (s.path) s.file.title = s.path;
      else s.file.removeAttribute('title');
      s.zone.classList.toggle('cmp-zone--filled', s.path !== '');
      s.pick.disabled = this.busy;
    }
    this.run.disabled = this.busy || !this.slots.a.path || !this.slots.b.path;
  }

  private async pickInto(which: 'a' | 'b'): Promise<void> {
    if (this.busy) return;
    try {
      const path = await this.scope.guard(dialogOpenCompareDoc());
      if (typeof path !== 'string' || path.trim() === '') return;
      this.slots[which].path = path.trim();
      this.showSlots();
    } catch (err) {
      sayError(err);
    }
  }

  private onDropped(paths: unknown): void {
    const p = pickDropped(paths);
    if (!p) return;
    if (this.slots.a.path) this.slots.b.path = p;
    else this.slots.a.path = p;
    this.showSlots();
  }

  // ---- running ----

  private clearResult(): void {
    this.doc = null;
    this.book = null;
    this.resetRendering();
  }

  private resetRendering(): void {
    this.rendering = { anchors: [], pages: [] };
    this.pos = -1;
    this.page = 0;
    this.scroller = null;
    this.nav = null;
    this.pager = null;
    this.exports = null;
  }

  private async runCompare(): Promise<void> {
    if (this.busy || !this.slots.a.path || !this.slots.b.path) return;
    const a = this.slots.a.path;
    const b = this.slots.b.path;
    this.busy = true;
    this.showSlots();
    this.clearResult();
    this.result.replaceChildren(
      h('div', { class: 'cmp-busy' }, h('div', { class: 'cmp-ring' }), h('span', { text: 'Сравнение документов…' })),
    );
    try {
      if (isXlsx(a) && isXlsx(b)) {
        const res = (await this.scope.guard(compareExcel(a, b))) ?? {};
        this.book = {
          left: a,
          right: b,
          sheets: Array.isArray(res.sheets) ? res.sheets.map(normalizeSheet) : [],
          nameA: fallbackName(res.nameA, a, 'A'),
          nameB: fallbackName(res.nameB, b, 'B'),
          stats: normalizeStats(res.stats),
          sheet: 0,
        };
      } else {
        const options = this.options;
        const call = anyOption(options) ? compareDocumentsWith(a, b, options) : compareDocuments(a, b);
        const res = (await this.scope.guard(call)) ?? {};
        this.doc = {
          left: a,
          right: b,
          options,
          rows: Array.isArray(res.rows) ? res.rows.map(normalizeRow) : [],
          nameA: fallbackName(res.nameA, a, 'A'),
          nameB: fallbackName(res.nameB, b, 'B'),
          stats: normalizeStats(res.stats),
          view: 'word',
        };
      }
      this.showResult();
      this.result.scrollIntoView?.({ block: 'start', behavior: 'smooth' });
    } catch (err) {
      const text = errorText(err, COMPARE_KINDS);
      this.result.replaceChildren(
        h('p', { class: 'cmp-message cmp-message--error', text: COMPARE_MESSAGES.compareFailed(text) }),
      );
      sayError(err);
    } finally {
      this.busy = false;
      this.showSlots();
    }
  }

  // ---- steppers ----

  private navigator(): Stepper {
    const prev: [string, string] = ['◀', 'Предыдущее изменение (Alt+↑)'];
    return stepper('cmp-nav', prev, ['▶', 'Следующее изменение (Alt+↓)'], (d) => this.goChange(d));
  }

  private showNav(): void {
    if (!this.nav) return;
    const count = this.rendering.anchors.length;
    this.nav.label.textContent = navLabel(count, this.pos);
    this.nav.box.hidden = count === 0;
    this.nav.prev.disabled = this.pos <= 0;
    this.nav.next.disabled = count === 0 || this.pos >= count - 1;
  }

  private showPager(): void {
    if (!this.pager) return;
    const count = this.rendering.pages.length;
    this.pager.box.hidden = count <= 1;
    this.pager.label.textContent = `Стр ${this.page + 1} из ${Math.max(count, 1)}`;
    this.pager.prev.disabled = this.page <= 0;
    this.pager.next.disabled = this.page >= count - 1;
  }

  // ---- scrolling, navigation, pages ----

  private ownScroll(to: ScrollToOptions): void {
    const scroller = this.scroller;
    if (!scroller) return;
    this.ownScrollUntil = performance.now() + 1000;
    const max = scroller.scrollHeight - scroller.clientHeight;
    this.ownScrollTop = Math.max(0, Math.min(max, to.top ?? scroller.scrollTop));
    // The area sits below the slots: bring all of it into the window first.
    scroller.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
    scroller.scrollTo({ ...to, behavior: 'smooth' });
  }

  private flash(el: HTMLElement, cls: string): void {
    el.classList.remove(cls);
    void el.offsetWidth; // restarts the animation when the same anchor flashes again
    el.classList.add(cls);
    this.scope.later(() => el.classList.remove(cls), FLASH_MS);
  }

  private goChange(delta: number): void {
    const scroller = this.scroller;
    if (!scroller) return;
    const anchors = this.rendering.anchors;
    if (anchors.length === 0) return;
    this.pos = Math.min(anchors.length - 1, Math.max(0, this.pos + delta));
    const el = anchors[this.pos];
    const area = scroller.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const top = scroller.scrollTop + (box.top - area.top) - (scroller.clientHeight - box.height) / 2;
    if (this.book) {
      const left = scroller.scrollLeft + (box.left - area.left) - (scroller.clientWidth - box.width) / 2;
      this.ownScroll({ top, left });
      this.flash(el, 'cmp-outline');
    } else {
      this.ownScroll({ top });
      this.flash(el, 'cmp-flash');
      const page = this.rendering.pages.findIndex((p) => p.contains(el));
      if (page >= 0) this.page = page;
      this.showPager();
    }
    this.showNav();
  }

  private goPage(delta: number): void {
    const scroller = this.scroller;
    if (!scroller) return;
    const pages = this.rendering.pages;
    if (pages.length === 0) return;
    this.page = Math.min(pages.length - 1, Math.max(0, this.page + delta));
    const area = scroller.getBoundingClientRect();
    const top = scroller.scrollTop + (pages[this.page].getBoundingClientRect().top - area.top) - PAGE_TOP_GAP;
    this.ownScroll({ top });
    this.showPager();
  }

  private followScroll(): void {
    if (!this.scroller || performance.now() < this.ownScrollUntil) return;
    const areaTop = this.scroller.getBoundingClientRect().top;
    let current = 0;
    this.rendering.pages.forEach((p, i) => {
      if (p.getBoundingClientRect().top - areaTop <= PAGE_FOLLOW_GAP) current = i;
    });
    if (current !== this.page) {
      this.page = current;
      this.showPager();
    }
  }

  private onKey(ev: KeyboardEvent): void {
    if (ev.key === 'Escape' && this.exports && !this.exports.menu.hidden) {
      this.exports.setOpen(false);
      this.exports.button.focus();
      return;
    }
    if (!ev.altKey || (ev.key !== 'ArrowDown' && ev.key !== 'ArrowUp')) return;
    if (!(this.doc || this.book) || this.rendering.anchors.length === 0) return;
    ev.preventDefault();
    this.goChange(ev.key === 'ArrowDown' ? 1 : -1);
  }

  private scrollArea(cls: string): HTMLElement {
    const el = h('div', { class: `cmp-scroll ${cls}` });
    el.addEventListener('scroll', () => this.followScroll(), { passive: true });
    el.addEventListener('scrollend', () => {
      if (this.ownScrollTop === null || Math.abs(el.scrollTop - this.ownScrollTop) <= 2) {
        this.ownScrollUntil = 0;
        this.ownScrollTop = null;
      }
    });
    return el;
  }

  // ---- saving ----

  /** Waits for a save (its button, when given, held down meanwhile) and says where the file
   * went; a cancelled dialog says nothing. */
  private async saved(call: () => Promise<string>, done: string, button?: HTMLButtonElement): Promise<void> {
    if (button) button.disabled = true;
    try {
      const path = await this.scope.guard(call());
      if (typeof path !== 'string' || path === '') return;
      say(done, {
        label: 'Открыть папку',
        run: () => void openInExplorer(path).catch((err) => sayError(err)),
      });
    } catch (err) {
      sayError(err);
    } finally {
      if (button) button.disabled = false;
    }
  }

  private saveWord(): void {
    if (!this.doc) return;
    let host = this.scroller;
    if (!host || !host.querySelector('.cmp-page')) {
      // Identical documents show no pages: the accepted text is then the document itself.
      host = h('div');
      renderWord(this.doc.rows, host);
    }
    void this.saved(() => saveText(readAcceptedText(host)), 'Документ сохранён');
  }

  private saveSide(side: 'left' | 'right'): void {
    if (!this.doc) return;
    const rows = this.doc.rows;
    void this.saved(() => saveText(sideText(rows, side)), 'Текст сохранён');
  }

  // ---- results ----

  private showResult(): void {
    this.resetRendering();
    if (this.doc) this.showDocument(this.doc);
    else if (this.book) this.showWorkbook(this.book);
    this.showNav();
    this.showPager();
  }

  private showDocument(doc: DocResult): void {
    const nav = this.navigator();
    const pager = stepper('cmp-pager', ['‹', 'Предыдущая страница'], ['›', 'Следующая страница'], (d) =>
      this.goPage(d),
    );
    this.nav = nav;
    this.pager = pager;

    const viewBtn = (view: View, label: string) => {
      const b = h('button', {
        type: 'button',
        class: `cmp-switch__btn${doc.view === view ? ' active' : ''}`,
        text: label,
      });
      b.addEventListener('click', () => {
        if (doc.view === view) return;
        doc.view = view;
        this.showResult();
      });
      return b;
    };
    const exports = exportMenu(DOCX_EXPORTS, (i) => {
      const { kind, done } = DOCX_EXPORTS[i];
      void this.saved(() => exportComparisonDOCX(doc.left, doc.right, doc.options, kind), done, exports.button);
    });
    this.exports = exports;
    const saves =
      doc.view === 'word'
        ? [
            h('button', {
              type: 'button',
              class: 'btn btn--primary cmp-save',
              title: 'Сохранить итоговый документ (с принятыми изменениями)',
              text: 'Сохранить',
              onclick: () => this.saveWord(),
            }),
          ]
        : [
            h('button', {
              type: 'button',
              class: 'btn cmp-save',
              text: 'Сохранить A',
              onclick: () => this.saveSide('left'),
            }),
            h('button', {
              type: 'button',
              class: 'btn cmp-save',
              text: 'Сохранить B',
              onclick: () => this.saveSide('right'),
            }),
          ];
    const toolbar = h(
      'div',
      { class: 'cmp-toolbar' },
      totalsView(doc.stats),
      namesView(doc.nameA, doc.nameB),
      h(
        'div',
        { class: 'cmp-switch', role: 'group' },
        viewBtn('word', 'Как в Word'),
        viewBtn('columns', 'Две колонки'),
      ),
      nav.box,
      pager.box,
      h('div', { class: 'cmp-toolbar__saves' }, exports.box, saves),
    );
    const parts: HTMLElement[] = [toolbar];
    const { added, removed, changed } = doc.stats;
    if (doc.rows.length === 0 || added + removed + changed === 0) {
      parts.push(h('p', { class: 'cmp-message', text: 'Документы идентичны (по тексту)' }));
    } else if (doc.view === 'word') {
      const area = this.scrollArea('cmp-word');
      area.setAttribute('contenteditable', 'true');
      area.spellcheck = false;
      keepTypingOutOfDeletions(area);
      this.rendering = renderWord(doc.rows, area);
      this.scroller = area;
      parts.push(area);
    } else {
      const head = h(
        'div',
        { class: 'cmp-cols-head' },
        h('div', { class: 'cmp-cols-head__a' }, h('b', { text: 'A (старая)' }), h('span', { text: doc.nameA })),
        h('div', { class: 'cmp-cols-head__b' }, h('b', { text: 'B (новая)' }), h('span', { text: doc.nameB })),
      );
      const area = this.scrollArea('cmp-columns');
      this.rendering = renderColumns(doc.rows, area);
      this.scroller = area;
      parts.push(h('div', { class: 'cmp-cols' }, head, area));
    }
    this.result.replaceChildren(...parts);
  }

  private showWorkbook(book: BookResult): void {
    const nav = this.navigator();
    this.nav = nav;
    const exportBtn = h('button', {
      type: 'button',
      class: 'btn btn--primary cmp-export-xlsx',
      title: 'Сохранить сравнение книгой Excel: изменённые ячейки выделены, прежние значения в примечаниях',
      text: 'Экспорт в Excel',
      onclick: () =>
        void this.saved(() => exportExcelComparison(book.left, book.right), 'Сравнение сохранено в Excel', exportBtn),
    });
    const parts: HTMLElement[] = [
      h(
        'div',
        { class: 'cmp-toolbar' },
        totalsView(book.stats),
        namesView(book.nameA, book.nameB),
        nav.box,
        h('div', { class: 'cmp-toolbar__saves' }, exportBtn),
      ),
    ];
    if (book.sheets.length === 0) {
      parts.push(h('p', { class: 'cmp-message', text: 'Нет данных для отображения.' }));
      this.result.replaceChildren(...parts);
      return;
    }
    if (book.sheets.length > 1) {
      const tabs = h('div', { class: 'cmp-sheets', role: 'tablist' });
      book.sheets.forEach((sh, i) => {
        const tab = h(
          'button',
          {
            type: 'button',
            role: 'tab',
            class: `cmp-sheet${i === book.sheet ? ' active' : ''}`,
            'aria-selected': i === book.sheet ? 'true' : 'false',
          },
          h('span', { text: sheetLabel(sh, i) }),
          sheetHasChanges(sh) ? h('span', { class: 'cmp-sheet__dot', 'aria-hidden': 'true' }) : null,
        );
        tab.addEventListener('click', () => {
          book.sheet = i;
          this.showResult();
        });
        tabs.append(tab);
      });
      parts.push(tabs);
    }
    const { added, removed, changed } = book.stats;
    if (added + removed + changed === 0) {
      parts.push(h('p', { class: 'cmp-message', text: 'Книги идентичны (по значениям ячеек)' }));
    }
    const area = this.scrollArea('cmp-gridwrap');
    this.rendering = renderSheet(book.sheets[Math.min(book.sheet, book.sheets.length - 1)], area);
    this.scroller = area;
    parts.push(area);
    this.result.replaceChildren(...parts);
  }
}

export const compareModule = screenModule('compare', (container, scope) => void new CompareScreen(container, scope));
