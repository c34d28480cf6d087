// The three renderings of a comparison: the Word-like document, the two columns and the
// workbook grid, plus the reader that takes the accepted text back out of the Word-like one.
import { h } from '../../ui/dom';
import { dropZone } from '../../ui/dropzone';
import type { CompareOptions } from '../../api/compare';
import {
  columnLetters,
  formatSide,
  gridColumns,
  isGapRow,
  looksLikeListItem,
  OPTION_LABELS,
  rowCells,
  rowKind,
  segsToCells,
  shownText,
  splitPages,
  textOnFill,
  type FmtRun,
  type Row,
  type Seg,
  type Side,
  type Stats,
  type XCell,
  type XSheet,
} from './model';

/** What navigation needs of a rendering: its change anchors and its pages, in order. */
export interface Rendering {
  anchors: HTMLElement[];
  pages: HTMLElement[];
}

const NBSP = '\u00a0';

function pageLabel(i: number, count: number): HTMLElement {
  return h('div', { class: 'cmp-page-label', contenteditable: 'false', text: `— Страница ${i + 1} из ${count} —` });
}

function ins(text: string): HTMLElement {
  return h('ins', { class: 'cmp-ins', text });
}

function del(text: string): HTMLElement {
  return h('del', { class: 'cmp-del', text });
}

/** Deleted text is not part of the result, so text typed inside a deletion is put beside it
 * (before it when the caret is at its start, else after it). */
export function keepTypingOutOfDeletions(area: HTMLElement): void {
  area.addEventListener('beforeinput', (ev) => {
    if (ev.inputType !== 'insertText' || !ev.data) return;
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return;
    const range = sel.getRangeAt(0);
    const node = range.startContainer;
    const owner = (node instanceof Element ? node : node.parentElement)?.closest('del');
    if (!owner || !area.contains(owner)) return;
    ev.preventDefault();
    const before = document.createRange();
    before.selectNodeContents(owner);
    before.setEnd(range.startContainer, range.startOffset);
    const text = document.createTextNode(ev.data);
    if (before.toString() === '') owner.before(text);
    else owner.after(text);
    sel.collapse(text, text.length);
  });
}

/** One piece of a changed line: insertions and deletions marked, equal text plain. */
function segNode(s: Seg): Node {
  if (s.op === 'ins') return ins(s.text);
  if (s.op === 'del') return del(s.text);
  return document.createTextNode(s.text);
}

function runNode(r: FmtRun): Node {
  let node: Node = document.createTextNode(r.text);
  if (r.underline) node = h('u', {}, node);
  if (r.italic) node = h('em', {}, node);
  if (r.bold) node = h('strong', {}, node);
  return node;
}

/** An unchanged line with its runs' formatting, or its text when no run has text. */
function runsOrText(runs: FmtRun[] | null, text: string): Node[] {
  const withText = (runs ?? []).filter((r) => r.text !== '');
  if (withText.length === 0) return [document.createTextNode(text)];
  return withText.map(runNode);
}

function side<
  K extends 'Align' | 'Bold' | 'Heading' | 'Num' | 'NumLevel' | 'Runs' | 'Text' | 'Type' | 'Segs' | 'Cells',
>(r: Row, s: Side, key: K): Row[`left${K}`] {
  return (r as unknown as Record<string, unknown>)[`${s}${key}`] as Row[`left${K}`];
}

function headingClass(level: number): string | null {
  if (level >= 3) return 'cmp-h3';
  if (level === 2) return 'cmp-h2';
  if (level === 1) return 'cmp-h1';
  return null;
}

function applyAlign(el: HTMLElement, align: string): void {
  if (align === 'center' || align === 'right' || align === 'justify') el.style.textAlign = align;
}

function marker(text: string): HTMLElement {
  return h('span', { class: 'cmp-marker', contenteditable: 'false', text: text + NBSP });
}

function wordParagraph(r: Row, anchors: HTMLElement[]): HTMLElement {
  if (isGapRow(r)) return h('div', { class: 'cmp-gap' });
  const s = formatSide(r);
  const text = shownText(r);
  const kind = rowKind(r);
  const p = h('p', { class: 'cmp-p' });
  if (looksLikeListItem(text)) p.classList.add('cmp-p--hang');
  applyAlign(p, side(r, s, 'Align'));
  if (side(r, s, 'Bold')) p.classList.add('cmp-bold');
  const hc = headingClass(side(r, s, 'Heading'));
  if (hc) p.classList.add(hc);
  const num = side(r, s, 'Num');
  if (num !== '') {
    p.append(marker(num));
    const level = side(r, s, 'NumLevel');
    if (level > 0) p.style.marginLeft = `${level * 22}px`;
  }
  if (kind === 'add') {
    p.append(ins(r.rightText));
  } else if (kind === 'del') {
    p.append(del(r.leftText));
  } else if (kind === 'change') {
    if (r.segs && r.segs.length > 0) p.append(...r.segs.map(segNode));
    else p.append(del(r.leftText), ins(r.rightText));
  } else {
    p.append(...runsOrText(side(r, s, 'Runs'), text));
  }
  if (kind !== 'equal') {
    p.classList.add(`cmp-bar--${kind}`);
    p.dataset.change = kind;
    anchors.push(p);
  }
  return p;
}

function wordTableRow(r: Row, anchors: HTMLElement[]): HTMLTableRowElement {
  const kind = rowKind(r);
  const tr = h('tr', { class: `cmp-tr cmp-tr--${kind}` });
  let cells: Node[][];
  if (kind === 'add') cells = (r.rightCells ?? []).map((c) => [ins(c)]);
  else if (kind === 'del') cells = (r.leftCells ?? []).map((c) => [del(c)]);
  else if (kind === 'change' && r.segs && r.segs.length > 0) cells = segsToCells(r.segs).map((c) => c.map(segNode));
  else if (kind === 'change') cells = (r.rightCells ?? rowCells(r) ?? []).map((c) => [document.createTextNode(c)]);
  else cells = (rowCells(r) ?? []).map((c) => [document.createTextNode(c)]);
  for (const c of cells) tr.append(h('td', {}, c));
  if (kind !== 'equal') {
    tr.dataset.change = kind;
    anchors.push(tr);
  }
  return tr;
}

/** The Word-like view: pages as sheets of paper with the new document's text, changes marked. */
export function renderWord(rows: Row[], host: HTMLElement): Rendering {
  const anchors: HTMLElement[] = [];
  const pages: HTMLElement[] = [];
  const split = splitPages(rows);
  split.forEach((pageRows, i) => {
    // The box holds the label and the sheet, so paging shows the label too.
    const box = h('div', { class: 'cmp-pagebox' });
    if (split.length > 1) box.append(pageLabel(i, split.length));
    const page = h('div', { class: 'cmp-page' });
    let table: HTMLTableSectionElement | null = null;
    for (const r of pageRows) {
      if (rowCells(r)) {
        if (!table) {
          table = h('tbody');
          page.append(h('table', { class: 'cmp-table' }, table));
        }
        table.append(wordTableRow(r, anchors));
      } else {
        table = null;
        page.append(wordParagraph(r, anchors));
      }
    }
    box.append(page);
    host.append(box);
    pages.push(box);
  });
  return { anchors, pages };
}

/** Text of a node without its deletions (and without list markers when asked); line breaks and
 * inner blocks give line feeds. */
export function visibleText(node: Node, skipMarkers = false): string {
  let out = '';
  const walk = (n: Node) => {
    for (const c of n.childNodes) {
      if (c.nodeType === Node.TEXT_NODE) {
        out += c.textContent ?? '';
      } else if (c instanceof HTMLElement) {
        if (c.tagName === 'DEL' || c.classList.contains('cmp-page-label')) continue;
        if (skipMarkers && c.classList.contains('cmp-marker')) continue;
        if (c.tagName === 'BR') {
          out += '\n';
          continue;
        }
        const block = c.tagName === 'DIV' || c.tagName === 'P';
        if (block && out !== '' && !out.endsWith('\n')) out += '\n';
        walk(c);
      }
    }
  };
  walk(node);
  return out.replace(/\u00a0/g, ' ');
}

function pageLines(page: HTMLElement): string[] {
  const lines: string[] = [];
  for (const c of page.childNodes) {
    if (c.nodeType === Node.TEXT_NODE) {
      if ((c.textContent ?? '').trim() !== '') lines.push((c.textContent ?? '').replace(/\u00a0/g, ' '));
    } else if (c instanceof HTMLElement) {
      if (c.classList.contains('cmp-gap')) {
        lines.push('');
      } else if (c.tagName === 'TABLE') {
        for (const tr of c.querySelectorAll('tr')) {
          if (tr.classList.contains('cmp-tr--del')) continue;
          const cells = [...tr.querySelectorAll('td')].map((td) => visibleText(td).replace(/\n/g, ' '));
          lines.push(cells.join('\t'));
        }
      } else {
        // A removed paragraph leaves no line behind, not even its list marker, unless something
        // was typed into it.
        if (c.dataset.change === 'del' && visibleText(c, true).trim() === '') continue;
        lines.push(visibleText(c));
      }
    }
  }
  return lines;
}

/** The accepted document read from the rendered (and possibly edited) pages. */
export function readAcceptedText(host: HTMLElement): string {
  const pages = [...host.querySelectorAll<HTMLElement>('.cmp-page')];
  const lines: string[] = [];
  pages.forEach((p, i) => {
    if (i > 0) lines.push('\f');
    lines.push(...pageLines(p));
  });
  return lines.join('\n');
}

function cellTint(type: string): string {
  return `cmp-cell cmp-cell--${type}`;
}

/** Segments of one side of a changed row: equal text plainly, this side's pieces marked. */
function sideSegNodes(segs: Seg[], s: Side): Node[] {
  return segs.map((g) => {
    if (g.op === 'eq') return document.createTextNode(g.text);
    return h('span', { class: s === 'left' ? 'cmp-hl cmp-hl--del' : 'cmp-hl cmp-hl--ins', text: g.text });
  });
}

function columnCell(r: Row, s: Side): HTMLElement {
  const type = side(r, s, 'Type');
  if (type === 'empty') return h('div', { class: cellTint('empty') });
  const cell = h('div', { class: cellTint(type) });
  applyAlign(cell, side(r, s, 'Align'));
  if (side(r, s, 'Bold')) cell.classList.add('cmp-bold');
  const segs = side(r, s, 'Segs');
  const cells = side(r, s, 'Cells');
  if (cells && cells.length > 0) {
    const parts =
      type === 'change' && segs && segs.length > 0
        ? segsToCells(segs).map((c) => sideSegNodes(c, s))
        : cells.map((c) => [document.createTextNode(c)]);
    cell.classList.add('cmp-cell--table');
    for (const p of parts) cell.append(h('div', { class: 'cmp-subcell' }, p));
    return cell;
  }
  const hc = headingClass(side(r, s, 'Heading'));
  if (hc) cell.classList.add(hc);
  const num = side(r, s, 'Num');
  const body = h('div', { class: 'cmp-edit', contenteditable: 'true', spellcheck: 'false' });
  if (num !== '') body.append(marker(num));
  const edited = s === 'left' ? r.leftEdited : r.rightEdited;
  const text = side(r, s, 'Text');
  if (edited) body.append(text);
  else if (type === 'change' && segs && segs.length > 0) body.append(...sideSegNodes(segs, s));
  else if (type === 'equal') body.append(...runsOrText(side(r, s, 'Runs'), text));
  else body.append(text);
  body.addEventListener('input', () => {
    const now = visibleText(body, true);
    if (s === 'left') {
      r.leftText = now;
      r.leftEdited = true;
    } else {
      r.rightText = now;
      r.rightEdited = true;
    }
  });
  cell.append(body);
  return cell;
}

/** The two-column view: old and new side by side, row by row. */
export function renderColumns(rows: Row[], host: HTMLElement): Rendering {
  const anchors: HTMLElement[] = [];
  const pages: HTMLElement[] = [];
  const split = splitPages(rows);
  split.forEach((pageRows, i) => {
    const page = h('div', { class: 'cmp-cpage' });
    if (split.length > 1) page.append(pageLabel(i, split.length));
    for (const r of pageRows) {
      const line = h('div', { class: 'cmp-crow' }, columnCell(r, 'left'), columnCell(r, 'right'));
      const kinds = [r.leftType, r.rightType];
      if (kinds.some((t) => t === 'add' || t === 'del' || t === 'change')) {
        line.dataset.change = rowKind(r);
        anchors.push(line);
      }
      page.append(line);
    }
    host.append(page);
    pages.push(page);
  });
  return { anchors, pages };
}

function gridCell(c: XCell | undefined, anchors: HTMLElement[]): HTMLTableCellElement {
  const cell = c ?? { value: '', old: '', type: 'empty', bold: false, italic: false, align: '', fill: '' };
  const td = h('td', { class: `cmp-xc cmp-xc--${cell.type}` });
  if (cell.fill !== '') {
    td.style.backgroundColor = cell.fill;
    const ink = textOnFill(cell.fill);
    if (ink) td.style.color = ink;
    td.classList.add('cmp-xc--filled');
  }
  if (cell.bold) td.style.fontWeight = '700';
  if (cell.italic) td.style.fontStyle = 'italic';
  if (cell.align === 'left' || cell.align === 'center' || cell.align === 'right') td.style.textAlign = cell.align;
  if (cell.type === 'empty') {
    td.textContent = NBSP;
  } else if (cell.type === 'change') {
    td.title = `Было: ${cell.old}`;
    td.append(
      h('div', { class: 'cmp-xc__value', text: cell.value }),
      h('div', { class: 'cmp-xc__old', text: cell.old }),
    );
  } else if (cell.type === 'del') {
    td.append(h('s', { text: cell.value }));
  } else {
    td.textContent = cell.value;
  }
  if (cell.type === 'add' || cell.type === 'del' || cell.type === 'change') anchors.push(td);
  return td;
}

/** One sheet as a grid with column letters and row numbers. */
export function renderSheet(sheet: XSheet, host: HTMLElement): Rendering {
  const anchors: HTMLElement[] = [];
  const cols = gridColumns(sheet);
  const head = h('tr', {}, h('th', { class: 'cmp-grid__corner' }));
  for (let k = 0; k < cols; k++) head.append(h('th', { class: 'cmp-grid__col', text: columnLetters(k) }));
  const body = h('tbody');
  sheet.rows.forEach((row, j) => {
    const tr = h('tr', {}, h('th', { class: 'cmp-grid__row', text: String(j + 1) }));
    for (let k = 0; k < cols; k++) tr.append(gridCell(row[k], anchors));
    body.append(tr);
  });
  host.append(h('table', { class: 'cmp-grid' }, h('thead', {}, head), body));
  return { anchors, pages: [] };
}

// ---- the screen's frame: slots, totals, names and steppers ----

export interface SlotView {
  el: HTMLElement;
  zone: HTMLElement;
  file: HTMLElement;
  pick: HTMLButtonElement;
}

/** One file slot: a caption, a drop zone showing the chosen file and a pick button. */
export function slotView(caption: string, cls: string, title: string, onPick: () => void): SlotView {
  const zone = dropZone({ title, hint: 'Перетащите файл сюда · или выберите', onPick });
  zone.classList.add('cmp-zone');
  const file = h('div', { class: 'cmp-zone__file', text: 'Файл не выбран' });
  zone.append(file);
  const pick = h('button', { type: 'button', class: 'btn btn--ghost cmp-pick', text: 'Выбрать файл…' });
  pick.addEventListener('click', onPick);
  const el = h(
    'div',
    { class: `cmp-slot ${cls}` },
    h('div', { class: 'cmp-slot__caption', text: caption }),
    zone,
    pick,
  );
  return { el, zone, file, pick };
}

/** The comparison's options as check boxes; each change is reported with the new options. */
export function optionsView(options: CompareOptions, onChange: (o: CompareOptions) => void): HTMLElement {
  const box = h('div', { class: 'cmp-options', role: 'group', 'aria-label': 'Параметры сравнения' });
  const current = { ...options };
  for (const [key, label] of OPTION_LABELS) {
    const input = h('input', { type: 'checkbox', class: `cmp-option__input cmp-option--${key}` });
    input.checked = current[key];
    input.addEventListener('change', () => {
      current[key] = input.checked;
      onChange({ ...current });
    });
    box.append(h('label', { class: 'cmp-option' }, input, h('span', { text: label })));
  }
  return box;
}

export function totalsView(stats: Stats): HTMLElement {
  return h(
    'div',
    { class: 'cmp-totals' },
    h('span', { class: 'cmp-chip cmp-chip--add', text: `+${stats.added}` }),
    h('span', { class: 'cmp-chip cmp-chip--del', text: `\u2212${stats.removed}` }),
    h('span', { class: 'cmp-chip cmp-chip--change', text: `~${stats.changed}` }),
  );
}

export function namesView(a: string, b: string): HTMLElement {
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

export interface Stepper {
  box: HTMLElement;
  prev: HTMLButtonElement;
  next: HTMLButtonElement;
  label: HTMLElement;
}

/** Back and forward buttons around a label; each button's pair is its text and its title. */
export function stepper(
  cls: string,
  prev: [string, string],
  next: [string, string],
  onMove: (d: number) => void,
): Stepper {
  const p = h('button', { type: 'button', class: 'cmp-step', title: prev[1], 'aria-label': prev[1], text: prev[0] });
  const n = h('button', { type: 'button', class: 'cmp-step', title: next[1], 'aria-label': next[1], text: next[0] });
  const label = h('span', { class: `${cls}__label` });
  p.addEventListener('click', () => onMove(-1));
  n.addEventListener('click', () => onMove(1));
  return { box: h('div', { class: cls }, p, label, n), prev: p, next: n, label };
}

export interface ExportMenu {
  box: HTMLElement;
  button: HTMLButtonElement;
  menu: HTMLElement;
  setOpen(open: boolean): void;
}

/** A toolbar button «Экспорт» that opens a menu of the exports; choosing one closes the menu
 * and reports its index. Closing from outside (a click elsewhere, Escape) is the caller's. */
export function exportMenu(items: { label: string; title: string }[], onPick: (i: number) => void): ExportMenu {
  const button = h('button', {
    type: 'button',
    class: 'btn cmp-export__btn',
    'aria-haspopup': 'menu',
    'aria-expanded': 'false',
    text: 'Экспорт ▾',
  });
  const menu = h('div', { class: 'cmp-export__menu', role: 'menu' });
  menu.hidden = true;
  const setOpen = (open: boolean) => {
    menu.hidden = !open;
    button.setAttribute('aria-expanded', String(open));
  };
  items.forEach((item, i) => {
    const entry = h('button', { type: 'button', role: 'menuitem', class: 'cmp-export__item' });
    entry.append(
      h('span', { class: 'cmp-export__label', text: item.label }),
      h('span', { class: 'cmp-export__hint', text: item.title }),
    );
    entry.addEventListener('click', () => {
      setOpen(false);
      onPick(i);
    });
    menu.append(entry);
  });
  button.addEventListener('click', () => setOpen(menu.hidden));
  return { box: h('div', { class: 'cmp-export' }, button, menu), button, menu, setOpen };
}
