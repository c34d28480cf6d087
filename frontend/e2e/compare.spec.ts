import { test, expect, screenshot, type Orvek } from './fixtures';
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';

const DATA = resolve('../testdata/compare');
const fixture = (name: string) => join(DATA, name);
// Saved files and scratch inputs; made in the worker only.
let OUT = '';
test.beforeAll(() => {
  OUT = mkdtempSync(join(tmpdir(), 'orvek-compare-e2e-'));
});
test.afterAll(() => rmSync(OUT, { recursive: true, force: true }));

async function openCompare(page: Page): Promise<void> {
  await page.locator('.tile[data-module="compare"]').click();
  await expect(page.getByText('A · старая версия')).toBeVisible();
}

async function choose(page: Page, orvek: Orvek, a: string, b: string): Promise<void> {
  await orvek.queueDialogs([a]);
  await page.locator('.cmp-slot--a .cmp-zone').click();
  await expect(page.locator('.cmp-slot--a .cmp-zone__file')).toHaveText(basename(a));
  await orvek.queueDialogs([b]);
  await page.locator('.cmp-slot--b').getByRole('button', { name: 'Выбрать файл…' }).click();
  await expect(page.locator('.cmp-slot--b .cmp-zone__file')).toHaveText(basename(b));
}

async function compare(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Сравнить', exact: true }).click();
  await expect(page.locator('.cmp-toolbar')).toBeVisible();
}

async function theme(page: Page, id: string): Promise<void> {
  await page.getByLabel('Тема оформления').selectOption(id);
}

const navLabel = (page: Page) => page.locator('.cmp-nav__label');

test('documents in the Word-like view: changes, navigation, pages and the accepted text', async ({
  home: page,
  orvek,
}) => {
  await openCompare(page);
  await expect(page.getByText('Выберите два документа и нажмите «Сравнить», чтобы увидеть различия.')).toBeVisible();
  await expect(page.locator('.cmp-zone__file')).toHaveText(['Файл не выбран', 'Файл не выбран']);
  await expect(page.getByRole('button', { name: 'Сравнить', exact: true })).toBeDisabled();
  await screenshot(page, 'compare-empty');

  // A cancelled dialog leaves the slot empty.
  await orvek.queueDialogs(['']);
  await page.locator('.cmp-slot--a .cmp-zone').click();
  await expect(page.locator('.cmp-slot--a .cmp-zone__file')).toHaveText('Файл не выбран');

  await choose(page, orvek, fixture('contract_a.docx'), fixture('contract_b.docx'));
  await expect(page.locator('.cmp-slot--a .cmp-zone__file')).toHaveAttribute('title', fixture('contract_a.docx'));
  await expect(page.locator('.cmp-slot--a .cmp-zone')).toHaveClass(/cmp-zone--filled/);
  await compare(page);

  await expect(page.locator('.cmp-chip')).toHaveText(['+2', '−1', '~5']);
  await expect(page.locator('.cmp-names')).toHaveText('A:contract_a.docx→B:contract_b.docx');
  await expect(page.locator('.cmp-switch__btn.active')).toHaveText('Как в Word');
  await expect(page.getByRole('button', { name: 'Сохранить', exact: true })).toHaveAttribute(
    'title',
    'Сохранить итоговый документ (с принятыми изменениями)',
  );

  const word = page.locator('.cmp-word');
  await expect(word).toHaveAttribute('contenteditable', 'true');
  await expect(word.locator('.cmp-page-label')).toHaveText(['— Страница 1 из 2 —', '— Страница 2 из 2 —']);
  const title = word.locator('.cmp-h1');
  await expect(title.locator('del')).toHaveText('5');
  await expect(title.locator('ins')).toHaveText('6');
  await expect(word.locator('.cmp-marker')).toContainText(['1.', '2.', '2.1.', '3.', '4.', '•', '•']);
  await expect(word.locator('p', { hasText: 'Разгрузка за счёт Покупателя.' })).toHaveClass(/cmp-bar--add/);
  await expect(word.locator('p.cmp-bar--del del')).toHaveText('Этот абзац в новой редакции исключён.');
  await expect(word.locator('.cmp-table tr')).toHaveCount(4);
  await expect(word.locator('.cmp-table tr.cmp-tr--add td')).toHaveText(['Картридж', '2', '5 100']);
  await expect(word.locator('.cmp-table tr.cmp-tr--change td').nth(1).locator('ins')).toHaveText('2');
  await expect(word.locator('p', { hasText: '1) Срок действия' })).toHaveClass(/cmp-p--hang/);
  await expect(word.locator('p', { hasText: 'Срок: 1)' })).not.toHaveClass(/cmp-p--hang/);

  // Navigation: ▶ chooses the first change, ◀ stays there, Alt+↓ moves on.
  await expect(navLabel(page)).toHaveText('Различий: 8');
  const prev = page.getByRole('button', { name: 'Предыдущее изменение (Alt+↑)' });
  const next = page.getByRole('button', { name: 'Следующее изменение (Alt+↓)' });
  await expect(prev).toBeDisabled();
  await next.click();
  await expect(navLabel(page)).toHaveText('Изменение 1 из 8');
  await expect(title).toHaveClass(/cmp-flash/);
  await expect(prev).toBeDisabled();
  await page.keyboard.press('Alt+ArrowDown');
  await expect(navLabel(page)).toHaveText('Изменение 2 из 8');
  await prev.click();
  await expect(navLabel(page)).toHaveText('Изменение 1 из 8');
  await page.keyboard.press('Alt+ArrowUp');
  await expect(navLabel(page)).toHaveText('Изменение 1 из 8');
  await screenshot(page, 'compare-word-midnight');

  // The pager follows the last change, which sits on page 2, and pages both ways.
  const pager = page.locator('.cmp-pager__label');
  await expect(pager).toHaveText('Стр 1 из 2');
  for (let i = 0; i < 7; i++) await page.keyboard.press('Alt+ArrowDown');
  await expect(navLabel(page)).toHaveText('Изменение 8 из 8');
  await expect(next).toBeDisabled();
  await expect(pager).toHaveText('Стр 2 из 2');
  await page.getByRole('button', { name: 'Предыдущая страница' }).click();
  await expect(pager).toHaveText('Стр 1 из 2');
  await page.getByRole('button', { name: 'Следующая страница' }).click();
  await expect(pager).toHaveText('Стр 2 из 2');
  // Scrolling by hand back to the top brings the pager back to page 1.
  await page.waitForTimeout(1100);
  await word.evaluate((el) => el.scrollTo({ top: 0 }));
  await expect(pager).toHaveText('Стр 1 из 2');

  // Deleting the inserted "6" by hand leaves it out of the saved document.
  await title.locator('ins').evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const sel = window.getSelection()!;
    sel.removeAllRanges();
    sel.addRange(range);
  });
  await page.keyboard.press('Delete');
  await expect(title).toHaveText('Договор поставки № 15');
  // Typing after the deletion lands outside it.
  await title.click();
  await page.keyboard.press('End');
  await page.keyboard.type('7');
  await expect(title).toHaveText('Договор поставки № 157');

  const out = join(OUT, 'итог');
  await orvek.queueDialogs([out]);
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  const toast = page.locator('.cmp-toast', { hasText: 'Документ сохранён' });
  await expect(toast).toBeVisible();
  await expect(toast.getByRole('button')).toHaveText('Открыть папку');
  const saved = readFileSync(out + '.txt', 'utf8').split('\n');
  expect(saved[0]).toBe('Договор поставки № 17');
  expect(saved).toContain('2. Срок поставки — 15 рабочих дней.');
  expect(saved).toContain('4. Разгрузка за счёт Покупателя.');
  expect(saved).toContain('Бумага А4\t120\t350');
  expect(saved).toContain('\f');
  expect(saved.join('\n')).not.toContain('исключён');
  expect(saved.join('\n')).not.toContain('100 000');

  await theme(page, 'light');
  await page.keyboard.press('Alt+ArrowUp');
  await expect(navLabel(page)).toHaveText('Изменение 7 из 8');
  // The seventh change is the added table row; the view scrolls to it.
  await expect(word.locator('.cmp-table tr.cmp-tr--add')).toBeInViewport({ ratio: 1 });
  await screenshot(page, 'compare-word-light');
});

test('documents in two columns: tints, edited cells and saving either side', async ({ home: page, orvek }) => {
  await openCompare(page);
  await choose(page, orvek, fixture('contract_a.docx'), fixture('contract_b.docx'));
  await compare(page);
  await page.getByRole('button', { name: 'Две колонки' }).click();
  await expect(page.locator('.cmp-switch__btn.active')).toHaveText('Две колонки');
  await expect(page.locator('.cmp-cols-head')).toContainText('A (старая)');
  await expect(page.locator('.cmp-cols-head')).toContainText('B (новая)');
  await expect(page.getByRole('button', { name: 'Сохранить', exact: true })).toHaveCount(0);
  await expect(navLabel(page)).toHaveText('Различий: 8');

  const rows = page.locator('.cmp-crow');
  const removed = rows.filter({ hasText: 'Этот абзац в новой редакции исключён.' });
  await expect(removed.locator('.cmp-cell').nth(0)).toHaveClass(/cmp-cell--del/);
  await expect(removed.locator('.cmp-cell').nth(1)).toHaveClass(/cmp-cell--empty/);
  const table = rows.filter({ hasText: 'Бумага А4' });
  await expect(table.locator('.cmp-cell').nth(1).locator('.cmp-subcell')).toHaveText(['Бумага А4', '120', '350']);
  await expect(table.locator('.cmp-cell').nth(0).locator('.cmp-hl--del')).toHaveText('0');

  await page.keyboard.press('Alt+ArrowDown');
  await expect(navLabel(page)).toHaveText('Изменение 1 из 8');
  await expect(page.locator('.cmp-pager__label')).toHaveText('Стр 1 из 2');
  await screenshot(page, 'compare-columns-midnight');

  const price = rows.filter({ hasText: 'Общая сумма договора' }).locator('.cmp-cell').nth(1).locator('.cmp-edit');
  await expect(price.locator('.cmp-hl--ins')).toHaveText('2');
  await price.fill('Цена. Общая сумма договора составляет 150 000 рублей.');

  const outB = join(OUT, 'b.txt');
  await orvek.queueDialogs([outB]);
  await page.getByRole('button', { name: 'Сохранить B' }).click();
  await expect(page.locator('.cmp-toast', { hasText: 'Текст сохранён' })).toBeVisible();
  const b = readFileSync(outB, 'utf8').split('\n');
  expect(b).toContain('Цена. Общая сумма договора составляет 150 000 рублей.');
  expect(b).toContain('4. Разгрузка за счёт Покупателя.');
  expect(b).toContain('2.1. Партия сопровождается накладной.');
  expect(b).toContain('• паспорт качества');
  expect(b).toContain('Картридж\t2\t5 100');
  expect(b.join('\n')).not.toContain('исключён');

  const outA = join(OUT, 'a.txt');
  await orvek.queueDialogs([outA]);
  await page.getByRole('button', { name: 'Сохранить A' }).click();
  await expect(page.locator('.cmp-toast', { hasText: 'Текст сохранён' })).toHaveCount(2);
  const a = readFileSync(outA, 'utf8').split('\n');
  expect(a).toContain('Этот абзац в новой редакции исключён.');
  expect(a).toContain('2. Срок поставки — 10 рабочих дней.');
  expect(a.join('\n')).not.toContain('Картридж');

  // The edit survives switching views.
  await page.getByRole('button', { name: 'Как в Word' }).click();
  await page.getByRole('button', { name: 'Две колонки' }).click();
  await expect(rows.filter({ hasText: 'Общая сумма договора' }).locator('.cmp-cell').nth(1)).toHaveText(
    'Цена. Общая сумма договора составляет 150 000 рублей.',
  );
  await theme(page, 'ember');
  await screenshot(page, 'compare-columns-ember');
});

/** Saves through the button and reads the file back as lines. */
async function saveLines(page: Page, orvek: Orvek, button: string, name: string): Promise<string[]> {
  const out = join(OUT, name);
  await orvek.queueDialogs([out]);
  const toasts = page.locator('.cmp-toast');
  const before = await toasts.count();
  await page.getByRole('button', { name: button, exact: true }).click();
  await expect(toasts).toHaveCount(before + 1);
  return readFileSync(out, 'utf8').split('\n');
}

test('saved texts keep list numbering; a removed list item leaves no marker behind', async ({ home: page, orvek }) => {
  await openCompare(page);
  await choose(page, orvek, fixture('lists_a.docx'), fixture('lists_b.docx'));
  await compare(page);
  await expect(page.locator('.cmp-chip')).toHaveText(['+0', '−1', '~1']);
  await expect(page.locator('.cmp-word p.cmp-bar--del')).toHaveText('в)\u00a0упаковку.');
  const accepted = await saveLines(page, orvek, 'Сохранить', 'lists-word.txt');
  expect(accepted).toEqual([
    'Порядок приёмки',
    '1. Приёмка товара',
    '1.1. Покупатель проверяет:',
    'а) количество;',
    'б) качество;',
    '2. Оплата',
    '2.1. Срок оплаты — 15 дней.',
  ]);

  // Side B from two columns is the same text as the accepted document; side A keeps its item.
  await page.getByRole('button', { name: 'Две колонки' }).click();
  expect(await saveLines(page, orvek, 'Сохранить B', 'lists-b.txt')).toEqual(accepted);
  const a = await saveLines(page, orvek, 'Сохранить A', 'lists-a.txt');
  expect(a.slice(3, 6)).toEqual(['а) количество;', 'б) качество;', 'в) упаковку.']);
  expect(a).toContain('2.1. Срок оплаты — 10 дней.');

  // The contract too: side B is the unedited accepted document, but for the page marks.
  await choose(page, orvek, fixture('contract_a.docx'), fixture('contract_b.docx'));
  await compare(page);
  const word = await saveLines(page, orvek, 'Сохранить', 'contract-word.txt');
  await page.getByRole('button', { name: 'Две колонки' }).click();
  const right = await saveLines(page, orvek, 'Сохранить B', 'contract-b.txt');
  expect(right).toContain('2.1. Партия сопровождается накладной.');
  expect(right).toEqual(word.filter((line) => line !== '\f'));
});

test('options leave quotes and dashes, ё and spaces out of the comparison, not out of the text', async ({
  home: page,
  orvek,
}) => {
  await openCompare(page);
  const boxes = page.locator('.cmp-option');
  await expect(boxes).toHaveText(['Не учитывать кавычки и тире', 'Не учитывать ё/е', 'Не учитывать пробелы']);
  for (const box of await boxes.locator('input').all()) await expect(box).not.toBeChecked();
  await choose(page, orvek, fixture('typography_a.docx'), fixture('typography_b.docx'));
  await compare(page);
  await expect(page.locator('.cmp-chip')).toHaveText(['+0', '−0', '~4']);

  await page.getByLabel('Не учитывать кавычки и тире').check();
  await compare(page);
  await expect(page.locator('.cmp-chip')).toHaveText(['+0', '−0', '~3']);
  await page.getByLabel('Не учитывать ё/е').check();
  await page.getByLabel('Не учитывать пробелы').check();
  await compare(page);
  await expect(page.locator('.cmp-chip')).toHaveText(['+0', '−0', '~1']);
  await expect(navLabel(page)).toHaveText('Различий: 1');
  // The Word-like view shows the new text as it is written.
  await expect(page.locator('.cmp-word p').first()).toHaveText('Поставщик "Север" - сторона договора.');
  await expect(page.locator('.cmp-word ins')).toHaveText('6');

  await page.getByRole('button', { name: 'Две колонки' }).click();
  const cells = (i: number) => page.locator('.cmp-crow').nth(i).locator('.cmp-cell');
  const text = (i: number, side: number) =>
    cells(i)
      .nth(side)
      .evaluate((el) => el.textContent);
  expect([await text(0, 0), await text(0, 1)]).toEqual([
    'Поставщик «Север» — сторона договора.',
    'Поставщик "Север" - сторона договора.',
  ]);
  expect([await text(1, 0), await text(1, 1)]).toEqual([
    'Все расчёты ведутся в рублях.',
    'Все расчеты ведутся в рублях.',
  ]);
  expect([await text(2, 0), await text(2, 1)]).toEqual([
    'Цена — 10 000 руб., №15',
    'Цена\u00a0— 10\u00a0000 руб.,  № 15',
  ]);
  await expect(cells(2).nth(1)).toHaveClass(/cmp-cell--equal/);
  await expect(cells(3).nth(1)).toHaveClass(/cmp-cell--change/);
  await screenshot(page, 'compare-options');

  expect(await saveLines(page, orvek, 'Сохранить B', 'typography-b.txt')).toEqual([
    'Поставщик "Север" - сторона договора.',
    'Все расчеты ведутся в рублях.',
    'Цена\u00a0— 10\u00a0000 руб.,  № 15',
    'Договор подписан в 2026 году.',
  ]);
});

test('identical documents say so and still save', async ({ home: page, orvek }) => {
  await openCompare(page);
  await choose(page, orvek, fixture('contract_a.docx'), fixture('contract_a.docx'));
  await compare(page);
  await expect(page.getByText('Документы идентичны (по тексту)')).toBeVisible();
  await expect(page.locator('.cmp-nav')).toBeHidden();
  await expect(page.locator('.cmp-pager')).toBeHidden();
  await expect(page.locator('.cmp-chip')).toHaveText(['+0', '−0', '~0']);
  const out = join(OUT, 'same.txt');
  await orvek.queueDialogs([out]);
  await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
  await expect(page.locator('.cmp-toast', { hasText: 'Документ сохранён' })).toBeVisible();
  const saved = readFileSync(out, 'utf8');
  expect(saved.split('\n')[0]).toBe('Договор поставки № 15');
  expect(saved).toContain('Этот абзац в новой редакции исключён.');
});

test('PDFs dropped on the window: only documents fill the slots, pages get a pager', async ({ home: page, orvek }) => {
  await openCompare(page);
  const notes = join(OUT, 'notes.txt');
  writeFileSync(notes, 'x');
  await orvek.drop([notes, fixture('contract_a.pdf')]);
  await expect(page.locator('.cmp-slot--a .cmp-zone__file')).toHaveText('contract_a.pdf');
  await expect(page.locator('.cmp-slot--b .cmp-zone__file')).toHaveText('Файл не выбран');
  await orvek.drop([notes]);
  await orvek.drop([fixture('contract_b.pdf')]);
  await expect(page.locator('.cmp-slot--b .cmp-zone__file')).toHaveText('contract_b.pdf');
  await compare(page);
  await expect(page.locator('.cmp-word .cmp-page-label')).toHaveText(['— Страница 1 из 2 —', '— Страница 2 из 2 —']);
  await expect(page.locator('.cmp-pager__label')).toHaveText('Стр 1 из 2');
  await expect(page.locator('.cmp-word ins').first()).toBeVisible();
  await page.keyboard.press('Alt+ArrowDown');
  await expect(navLabel(page)).toHaveText(/^Изменение 1 из \d+$/);
  await screenshot(page, 'compare-pdf-word');
});

test('workbooks: sheet tabs, tinted cells, old values and navigation', async ({ home: page, orvek }) => {
  await openCompare(page);
  await choose(page, orvek, fixture('book_a.xlsx'), fixture('book_b.xlsx'));
  await compare(page);
  await expect(page.locator('.cmp-switch')).toHaveCount(0);
  await expect(page.locator('.cmp-pager')).toHaveCount(0);
  await expect(page.locator('.cmp-chip')).toHaveText(['+5', '−1', '~3']);
  const tabs = page.locator('.cmp-sheet');
  await expect(tabs).toHaveText(['Смета', 'Итоги']);
  await expect(tabs.locator('.cmp-sheet__dot')).toHaveCount(2);
  await expect(tabs.nth(0)).toHaveClass(/active/);

  const grid = page.locator('.cmp-grid');
  await expect(grid.locator('thead th')).toHaveText(['', 'A', 'B', 'C']);
  await expect(grid.locator('tbody th')).toHaveText(['1', '2', '3', '4', '5']);
  await expect(grid.locator('thead th').nth(1)).toHaveCSS('position', 'sticky');
  await expect(grid.locator('tbody th').first()).toHaveCSS('position', 'sticky');
  const cell = (r: number, c: number) => grid.locator('tbody tr').nth(r).locator('td').nth(c);
  await expect(cell(0, 0)).toHaveCSS('background-color', 'rgb(217, 225, 242)');
  await expect(cell(0, 0)).toHaveCSS('font-weight', '700');
  await expect(cell(1, 1)).toHaveClass(/cmp-xc--change/);
  await expect(cell(1, 1)).toHaveAttribute('title', 'Было: 100');
  await expect(cell(1, 1).locator('.cmp-xc__old')).toHaveText('100');
  await expect(cell(3, 2)).toHaveClass(/cmp-xc--del/);
  await expect(cell(3, 2).locator('s')).toHaveText('1500');
  await expect(cell(4, 0)).toHaveClass(/cmp-xc--add/);
  await expect(cell(2, 0)).toHaveClass(/cmp-xc--equal/);

  await expect(navLabel(page)).toHaveText('Различий: 5');
  await page.getByRole('button', { name: 'Следующее изменение (Alt+↓)' }).click();
  await expect(navLabel(page)).toHaveText('Изменение 1 из 5');
  await expect(cell(1, 1)).toHaveClass(/cmp-outline/);
  await page.keyboard.press('Alt+ArrowDown');
  await expect(navLabel(page)).toHaveText('Изменение 2 из 5');
  await screenshot(page, 'compare-grid-midnight');

  await tabs.nth(1).click();
  await expect(tabs.nth(1)).toHaveClass(/active/);
  await expect(navLabel(page)).toHaveText('Различий: 4');
  await expect(cell(2, 1)).toHaveClass(/cmp-xc--add/);
  await expect(cell(2, 1)).toHaveCSS('background-color', 'rgb(255, 242, 204)');
  await theme(page, 'light');
  await screenshot(page, 'compare-grid-light');

  // Identical workbooks: the message and the grid, no navigator.
  await choose(page, orvek, fixture('book_a.xlsx'), fixture('book_a.xlsx'));
  await compare(page);
  await expect(page.getByText('Книги идентичны (по значениям ячеек)')).toBeVisible();
  await expect(page.locator('.cmp-nav')).toBeHidden();
  await expect(page.locator('.cmp-grid')).toBeVisible();
});

test('a workbook comparison exported to Excel reads back with fills, old values and the summary', async ({
  home: page,
  orvek,
}) => {
  await openCompare(page);
  await choose(page, orvek, fixture('book_a.xlsx'), fixture('book_b.xlsx'));
  await compare(page);
  const exportBtn = page.locator('.cmp-toolbar').getByRole('button', { name: 'Экспорт в Excel' });
  await expect(exportBtn).toBeEnabled();

  // Without an extension the name gets one.
  await orvek.queueDialogs([join(OUT, 'сравнение книг')]);
  await exportBtn.click();
  const toast = page.locator('.cmp-toast', { hasText: 'Сравнение сохранено в Excel' });
  await expect(toast).toBeVisible();
  await expect(toast.getByRole('button')).toHaveText('Открыть папку');
  await screenshot(page, 'compare-grid-export-midnight');
  await theme(page, 'light');
  await screenshot(page, 'compare-grid-export-light');

  const saved = join(OUT, 'сравнение книг.xlsx');
  const part = (name: string) => execFileSync('unzip', ['-p', saved, name], { encoding: 'utf8' });
  expect(part('xl/workbook.xml')).toMatch(/name="Сводка".*name="Смета".*name="Итоги"/s);
  const strings = part('xl/sharedStrings.xml');
  for (const text of ['Лист', 'Ячейка', 'Было', 'Стало', 'Тип', 'изменено', 'удалено', 'добавлено', 'Картридж']) {
    expect(strings).toContain(`>${text}<`);
  }
  expect(part('xl/comments1.xml')).toContain('Было: 100');
  expect(part('xl/comments2.xml')).toMatch(/Было: 4900.*Было: 980/s);
  expect(part('xl/styles.xml')).toMatch(/rgb="FFFFEB9C".*rgb="FFFFC7CE"|rgb="FFFFC7CE".*rgb="FFFFEB9C"/s);

  // A cancelled dialog writes nothing and says nothing more.
  await orvek.queueDialogs(['']);
  await exportBtn.click();
  await expect(exportBtn).toBeEnabled();
  await expect(page.locator('.cmp-toast', { hasText: 'Сравнение сохранено в Excel' })).toHaveCount(1);
});

test('a document comparison exported to Word: tracked changes and a table of differences', async ({
  home: page,
  orvek,
}) => {
  await openCompare(page);
  await choose(page, orvek, fixture('contract_a.docx'), fixture('contract_b.docx'));
  await compare(page);
  const exportBtn = page.locator('.cmp-toolbar').getByRole('button', { name: 'Экспорт' });
  const menu = page.getByRole('menu');
  const item = (name: string) => menu.getByRole('menuitem', { name });

  await exportBtn.click();
  await expect(menu).toBeVisible();
  await expect(menu.locator('.cmp-export__label')).toHaveText(['Word с исправлениями', 'Таблица различий (Word)']);
  await screenshot(page, 'compare-export-menu-midnight');
  await page.keyboard.press('Escape');
  await expect(menu).toBeHidden();
  await theme(page, 'light');
  await exportBtn.click();
  await expect(menu).toBeVisible();
  await screenshot(page, 'compare-export-menu-light');

  // Without an extension the name gets one.
  await orvek.queueDialogs([join(OUT, 'договор правки')]);
  await item('Word с исправлениями').click();
  await expect(menu).toBeHidden();
  await expect(page.locator('.cmp-toast', { hasText: 'Сравнение сохранено в Word' })).toBeVisible();
  const part = (file: string) =>
    execFileSync('unzip', ['-p', join(OUT, file), 'word/document.xml'], { encoding: 'utf8' });
  const changes = part('договор правки.docx');
  expect(changes).toMatch(/<w:del w:id="\d+" w:author="Orvek Toolkit" w:date="[\d-]+T[\d:]+Z">/);
  expect(changes).toContain('<w:delText xml:space="preserve">15</w:delText>');
  expect(changes).toContain('<w:t xml:space="preserve">16</w:t>');

  await orvek.queueDialogs([join(OUT, 'протокол.docx')]);
  await exportBtn.click();
  await item('Таблица различий (Word)').click();
  await expect(page.locator('.cmp-toast', { hasText: 'Таблица различий сохранена' })).toBeVisible();
  const table = part('протокол.docx');
  for (const text of [
    'Протокол разногласий',
    'contract_a.docx',
    'Было (документ A)',
    'Стало (документ B)',
    'Картридж',
  ]) {
    expect(table).toContain(text);
  }

  // A cancelled dialog writes nothing and says nothing more.
  await orvek.queueDialogs(['']);
  await exportBtn.click();
  await item('Таблица различий (Word)').click();
  await expect(exportBtn).toBeEnabled();
  await expect(page.locator('.cmp-toast', { hasText: 'Таблица различий сохранена' })).toHaveCount(1);
});

test('failures show in the result area and as a message; mixed kinds compare as documents', async ({
  home: page,
  orvek,
}) => {
  await openCompare(page);
  const a = join(OUT, 'старый.txt');
  const b = join(OUT, 'новый.txt');
  writeFileSync(a, 'один');
  writeFileSync(b, 'два');
  await choose(page, orvek, a, b);
  await page.getByRole('button', { name: 'Сравнить', exact: true }).click();
  const error = 'старый.txt: формат не поддерживается: .txt';
  await expect(page.locator('.cmp-message--error')).toHaveText(`Не удалось сравнить: ${error}`);
  await expect(page.locator('.cmp-toast')).toHaveText(error);
  await expect(page.getByRole('button', { name: 'Сравнить', exact: true })).toBeEnabled();
  await screenshot(page, 'compare-error');

  await choose(page, orvek, fixture('book_a.xlsx'), fixture('contract_a.docx'));
  await compare(page);
  await expect(page.locator('.cmp-word')).toBeVisible();
  await expect(page.locator('.cmp-switch')).toBeVisible();

  // A document without page marks: no page labels, no pager.
  await choose(page, orvek, fixture('memo_a.docx'), fixture('memo_b.docx'));
  await compare(page);
  await expect(page.locator('.cmp-word .cmp-page')).toHaveCount(1);
  await expect(page.locator('.cmp-page-label')).toHaveCount(0);
  await expect(page.locator('.cmp-pager')).toBeHidden();
  await expect(navLabel(page)).toHaveText('Различий: 1');
  await expect(page.locator('.cmp-word .cmp-h1')).toHaveText('Служебная записка');
  await expect(page.locator('.cmp-word ins')).toHaveText('март');
});
