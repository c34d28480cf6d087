import { describe, expect, it, vi } from 'vitest';
import type { OperationEntry } from '../../api/app';
import { historyRows } from './model';
import { HEAD, historyTable } from './views';

function rec(id: number, module: string, operation: string, more: Partial<OperationEntry> = {}): OperationEntry {
  return { id, ts: 1_800_000_000 - id, module, operation, sources: null, output: '', status: 'ok', note: '', ...more };
}

/** A row as its module, operation, note, sources, result and status texts. */
function texts(tr: Element): string[] {
  const td = tr.querySelectorAll('td');
  const q = (sel: string) => tr.querySelector(sel)?.textContent ?? '';
  return [
    td[1].textContent!,
    q('.history__op-name'),
    q('.history__note') || (tr.nextElementSibling?.querySelector('.history__note--error')?.textContent ?? ''),
    td[3].textContent!,
    td[4].textContent!,
    q('.badge'),
  ];
}

function buttons(tr: Element): HTMLButtonElement[] {
  return [...tr.querySelectorAll('button')];
}

describe('history table', () => {
  const entries = [
    rec(1, 'pdftools', 'encrypt', {
      sources: ['/in/отчёт.pdf'],
      output: '/out/отчёт_protected.pdf',
      status: 'error',
      note: 'не удалось зашифровать: файл повреждён',
    }),
    rec(2, 'ocr', 'view-page', { sources: ['/in/скан.pdf'], note: 'rus' }),
    rec(3, 'ocr', 'view-page', { sources: ['/in/скан.pdf'], note: 'rus' }),
    rec(4, 'ocr', 'view-page', { sources: ['/in/скан.pdf'], note: 'rus' }),
    rec(5, 'stamps', 'qr', { note: 'https://example.org' }),
  ];

  it('draws a row per record or folded run, with the error note in the failed row', () => {
    const table = historyTable(historyRows(entries), () => undefined);
    expect([...table.querySelectorAll('th')].map((th) => th.textContent)).toEqual(HEAD);
    const rows = [...table.querySelectorAll('tbody tr.history__row')];
    expect(rows.map(texts)).toEqual([
      [
        'PDF-инструменты',
        'Установка пароля',
        'не удалось зашифровать: файл повреждён',
        'отчёт.pdf',
        'отчёт_protected.pdf',
        'Ошибка',
      ],
      ['OCR и сканы', 'Просмотр страниц: 3', 'rus', 'скан.pdf', '—', 'Выполнено'],
      ['Штампы', 'QR-код', 'https://example.org', '—', '—', 'Выполнено'],
    ]);
    // The error text runs across the table on a line of its own under the failed row.
    const error = rows[0].nextElementSibling!;
    expect([error.className, error.textContent, error.parentElement]).toEqual([
      'history__error-row',
      'не удалось зашифровать: файл повреждён',
      rows[0].parentElement,
    ]);
    expect(table.querySelectorAll('.history__error-row')).toHaveLength(1);
    expect(rows[0].querySelector('.badge')!.classList.contains('badge--warn')).toBe(true);
    expect(rows[1].classList.contains('history__row--folded')).toBe(true);
    expect(rows[0].querySelectorAll('td')[3].getAttribute('title')).toBe('/in/отчёт.pdf');
    expect(rows[0].querySelectorAll('td')[4].getAttribute('title')).toBe('/out/отчёт_protected.pdf');
  });

  it('opens the result and the first source, and disables what a record lacks', () => {
    const open = vi.fn();
    const rows = [...historyTable(historyRows(entries), open).querySelectorAll('tbody tr.history__row')];
    const [result, source] = buttons(rows[0]);
    expect([result.getAttribute('aria-label'), source.getAttribute('aria-label')]).toEqual([
      'Открыть результат',
      'Открыть исходник',
    ]);
    result.click();
    source.click();
    expect(open.mock.calls).toEqual([['/out/отчёт_protected.pdf'], ['/in/отчёт.pdf']]);

    expect(buttons(rows[1]).map((b) => [b.disabled, b.title])).toEqual([
      [true, 'Результат отсутствует'],
      [false, '/in/скан.pdf'],
    ]);
    expect(buttons(rows[2]).map((b) => [b.disabled, b.title])).toEqual([
      [true, 'Результат отсутствует'],
      [true, 'Исходник отсутствует'],
    ]);
  });
});
