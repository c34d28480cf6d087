// Drawing of the history screen: the head with its switch, and the table of rows.
import { h, ICONS } from '../../ui/dom';
import { button } from '../../ui/button';
import type { HistoryRow } from './model';
import { rowText } from './model';

export const HEAD = ['Время', 'Модуль', 'Операция', 'Исходники', 'Результат', 'Статус', ''];

export interface HeadParts {
  panel: HTMLElement;
  status: HTMLElement;
  clear: HTMLButtonElement;
  filesOnly: HTMLInputElement;
  host: HTMLElement;
}

export function historyPanel(act: { clear: () => void; reload: () => void; filesOnly: () => void }): HeadParts {
  const status = h('span', { class: 'history__status muted', 'aria-live': 'polite' });
  const clear = button('Очистить журнал', {
    kind: 'ghost',
    icon: ICONS.trash,
    title: 'Очистить весь журнал операций',
    onClick: act.clear,
  });
  const refresh = button('Обновить', { kind: 'primary', onClick: act.reload });
  const filesOnly = h('input', { type: 'checkbox', role: 'switch', class: 'history__switch-input' });
  filesOnly.addEventListener('change', act.filesOnly);
  const host = h('div', { class: 'history__host' });
  const panel = h(
    'section',
    { class: 'panel history' },
    h(
      'div',
      { class: 'history__head' },
      h('h2', { text: 'Журнал операций' }),
      h('div', { class: 'history__tools' }, status, clear, refresh),
    ),
    h(
      'div',
      { class: 'history__filters' },
      h(
        'label',
        { class: 'history__switch', title: 'Скрыть просмотры страниц и записи без файлов' },
        filesOnly,
        h('span', { class: 'history__switch-track', 'aria-hidden': 'true' }),
        h('span', { text: 'Только операции с файлами' }),
      ),
    ),
    host,
  );
  return { panel, status, clear, filesOnly, host };
}

export function message(text: string): HTMLElement {
  return h('p', { class: 'history__message', text });
}

function cell(text: string, title: string, cls: string): HTMLTableCellElement {
  return h('td', { class: cls, title: title || undefined, text });
}

/** An action button: the full label where the window is wide, a short one where it is not;
 * the full label is always its name. */
function action(long: string, short: string, icon: string, path: string, missing: string, open: () => void) {
  const b = button('', {
    kind: 'ghost',
    icon,
    title: path || missing,
    disabled: !path,
    ariaLabel: long,
    onClick: open,
  });
  b.append(
    h('span', { class: 'history__btn-long', text: long }),
    h('span', { class: 'history__btn-short', 'aria-hidden': 'true', text: short }),
  );
  return b;
}

/** The rows of one record or folded run: the row itself, and under a failed one its error text
 * across the table beside the buttons. */
function recordRows(row: HistoryRow, open: (path: string) => void): HTMLTableRowElement[] {
  const t = rowText(row);
  const error = t.failed && t.note ? t.note : '';
  const op = h('td', { class: 'history__op' }, h('div', { class: 'history__op-name', text: t.operation }));
  if (t.note && !t.failed) op.append(h('div', { class: 'history__note', title: t.note, text: t.note }));
  const main = h(
    'tr',
    { class: row.count > 1 ? 'history__row history__row--folded' : 'history__row' },
    cell(t.time, t.timeTitle, 'history__time'),
    cell(t.module, '', 'history__module'),
    op,
    cell(t.sources.text, t.sources.title, t.sources.muted ? 'history__path muted' : 'history__path'),
    cell(t.result.text, t.result.title, t.result.muted ? 'history__path muted' : 'history__path'),
    h('td', {}, h('span', { class: `badge badge--${t.status.kind}`, text: t.status.text })),
    h(
      'td',
      { class: 'history__actions-cell', rowspan: error ? 2 : undefined },
      h(
        'div',
        { class: 'history__actions' },
        action('Открыть результат', 'Результат', ICONS.folder, t.output, 'Результат отсутствует', () => open(t.output)),
        action('Открыть исходник', 'Исходник', ICONS.file, t.firstSource, 'Исходник отсутствует', () =>
          open(t.firstSource),
        ),
      ),
    ),
  );
  if (!error) return [main];
  main.classList.add('history__row--failed');
  return [
    main,
    h(
      'tr',
      { class: 'history__error-row' },
      h('td'),
      h('td', {
        class: 'history__note history__note--error',
        colspan: HEAD.length - 2,
        text: error,
        title: t.noteDetail || null,
      }),
    ),
  ];
}

const COLUMNS = ['time', 'module', 'op', 'path', 'path', 'status', 'actions'];

export function historyTable(rows: HistoryRow[], open: (path: string) => void): HTMLTableElement {
  return h(
    'table',
    { class: 'history__table' },
    h(
      'colgroup',
      {},
      COLUMNS.map((c) => h('col', { class: `history__col-${c}` })),
    ),
    h(
      'thead',
      {},
      h(
        'tr',
        {},
        HEAD.map((t) => h('th', { text: t })),
      ),
    ),
    rows.map((r) => h('tbody', { class: 'history__record' }, recordRows(r, open))),
  );
}
