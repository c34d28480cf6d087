import * as runtime from '../../runtime';
import { clearOperations, listOperations, openInExplorer, type OperationEntry } from '../../api/app';
import { h, ICONS } from '../../ui/dom';
import { baseName } from '../../ui/text';
import { button } from '../../ui/button';
import { confirmDialog } from '../../ui/confirm';
import { notify } from '../../ui/notify';
import { screenModule, type ScreenScope } from '../../launcher/screen';

const MODULE_LABELS: Record<string, string> = {
  pdftools: 'PDF-инструменты',
  stamps: 'Штампы',
};

const OPERATION_LABELS: Record<string, string> = {
  compress: 'Сжатие',
  merge: 'Объединение',
  edit: 'Редактирование',
  scan: 'Скан',
  stamp: 'Штамп',
};

export function moduleLabel(id: string): string {
  return id ? (MODULE_LABELS[id] ?? id) : '—';
}

export function operationLabel(id: string): string {
  return id ? (OPERATION_LABELS[id] ?? id) : '—';
}

export function formatTime(ts: number, locale?: string): string {
  if (!ts) return '—';
  return new Date(ts * 1000).toLocaleString(locale);
}

/** Sources cell: text and tooltip. */
export function sourcesCell(sources: string[] | null): { text: string; title: string; muted: boolean } {
  const list = (sources ?? []).filter((s) => typeof s === 'string' && s !== '');
  if (list.length === 0) return { text: '—', title: '', muted: true };
  const text = list.length <= 2 ? list.map(baseName).join(', ') : `${list.length} файл(ов)`;
  return { text, title: list.join('\n'), muted: false };
}

function cell(text: string, title = '', cls = ''): HTMLTableCellElement {
  return h('td', { class: cls, title: title || undefined, text });
}

function row(e: OperationEntry): HTMLTableRowElement {
  const src = sourcesCell(e.sources);
  const firstSource = (e.sources ?? []).find((s) => typeof s === 'string' && s !== '') ?? '';
  const ok = (e.status ?? '').toLowerCase() === 'ok';
  const open = (path: string) => void openInExplorer(path).catch(() => undefined);
  return h(
    'tr',
    {},
    cell(formatTime(e.ts), '', 'nowrap'),
    cell(moduleLabel(e.module)),
    cell(operationLabel(e.operation)),
    cell(src.text, src.title, src.muted ? 'muted' : ''),
    cell(e.output ? baseName(e.output) : '—', e.output, e.output ? '' : 'muted'),
    h('td', {}, h('span', { class: `badge ${ok ? 'badge--ok' : 'badge--warn'}`, text: e.status || '—' })),
    h(
      'td',
      { class: 'actions' },
      button('Открыть результат', {
        kind: 'ghost',
        title: e.output || 'Результат отсутствует',
        disabled: !e.output,
        onClick: () => open(e.output),
      }),
      button('Открыть исходник', {
        kind: 'ghost',
        title: firstSource || 'Исходник отсутствует',
        disabled: !firstSource,
        onClick: () => open(firstSource),
      }),
    ),
  );
}

async function load(scope: ScreenScope, status: HTMLElement, tableHost: HTMLElement): Promise<void> {
  status.textContent = 'Загрузка…';
  let entries: OperationEntry[];
  try {
    const got = await scope.guard(listOperations(200));
    entries = Array.isArray(got) ? (got as OperationEntry[]) : [];
  } catch (err) {
    status.textContent = '';
    tableHost.replaceChildren(h('p', { class: 'history__message', text: 'Не удалось загрузить журнал.' }));
    console.error('ListOperations failed', err);
    return;
  }
  status.textContent = '';
  tableHost.replaceChildren();
  if (entries.length === 0) {
    tableHost.append(h('p', { class: 'history__message', text: 'Журнал пуст' }));
    return;
  }
  const head = ['Время', 'Модуль', 'Операция', 'Исходники', 'Результат', 'Статус', ''];
  tableHost.append(
    h(
      'table',
      { class: 'history__table' },
      h(
        'thead',
        {},
        h(
          'tr',
          {},
          head.map((t) => h('th', { text: t })),
        ),
      ),
      h('tbody', {}, entries.map(row)),
    ),
  );
}

async function clearLog(btn: HTMLButtonElement, reload: () => Promise<void>): Promise<void> {
  if (!(await confirmDialog('Очистить весь журнал операций?'))) return;
  if (!runtime.available()) {
    notify('Журнал недоступен', { kind: 'error' });
    return;
  }
  btn.disabled = true;
  try {
    await clearOperations();
    await reload();
    notify('Журнал очищен', { kind: 'ok' });
  } catch (err) {
    console.error('ClearOperations failed', err);
    notify('Не удалось очистить журнал', { kind: 'error' });
  } finally {
    btn.disabled = false;
  }
}

export const historyModule = screenModule('history', (container, scope) => {
  const status = h('span', { class: 'history__status muted' });
  const tableHost = h('div', { class: 'history__host' });
  const reload = () => load(scope, status, tableHost);
  const clearBtn = button('Очистить журнал', {
    kind: 'ghost',
    icon: ICONS.trash,
    title: 'Очистить весь журнал операций',
  });
  clearBtn.addEventListener('click', () => void clearLog(clearBtn, reload));
  const refresh = button('Обновить', { kind: 'primary', onClick: () => void reload() });
  container.append(
    h(
      'section',
      { class: 'panel history' },
      h(
        'div',
        { class: 'history__head' },
        h('h2', { text: 'Журнал операций' }),
        h('div', { class: 'history__tools' }, status, clearBtn, refresh),
      ),
      tableHost,
    ),
  );
  return reload();
});
