import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test, expect, screenshot, type Orvek } from './fixtures';
import type { Page } from '@playwright/test';

const TESTDATA = resolve('../testdata');
const DATE = /^\d\d\.\d\d\.\d{4}, \d\d:\d\d$/;

async function theme(page: Page, id: string): Promise<void> {
  await page.getByLabel('Тема оформления').selectOption(id);
}

async function openHistory(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Журнал операций' }).click();
}

const rows = (page: Page) => page.locator('.history__table tr.history__row');
const opNames = (page: Page) => page.locator('.history__table tbody .history__op-name');

test('history lists records with labels, badges and open buttons', async ({ home: page, orvek }) => {
  await openHistory(page);
  await expect(page.getByText('Журнал пуст')).toBeVisible();

  await orvek.call(
    'App',
    'LogOperation',
    'pdftools',
    'compress',
    ['/data/a.pdf', '/data/b.pdf', '/data/c.pdf'],
    '/tmp/pdfcomp_out_1',
    'ok',
    '',
  );
  await orvek.call('App', 'LogOperation', 'ocr', 'split', ['C:\\scans\\скан.png'], '', 'error', 'сбой');
  await orvek.call('App', 'LogOperation', 'stamps', 'stamp', null, '/out/signed.pdf', 'OK', 'scan');
  await page.getByRole('button', { name: 'Обновить' }).click();

  await expect(rows(page)).toHaveCount(3);
  await expect(page.locator('.history__table th')).toHaveText([
    'Время',
    'Модуль',
    'Операция',
    'Исходники',
    'Результат',
    'Статус',
    '',
  ]);
  // Newest first.
  const stamp = rows(page).nth(0).locator('td');
  await expect(stamp.nth(1)).toHaveText('Штампы');
  await expect(stamp.nth(2).locator('.history__op-name')).toHaveText('Штамп');
  await expect(stamp.nth(2).locator('.history__note')).toHaveText('вид скана');
  await expect(stamp.nth(3)).toHaveText('—');
  await expect(stamp.nth(4)).toHaveText('signed.pdf');
  await expect(stamp.nth(4)).toHaveAttribute('title', '/out/signed.pdf');
  await expect(stamp.nth(5).locator('.badge')).toHaveClass(/badge--ok/);
  await expect(stamp.nth(5)).toHaveText('Выполнено');
  await expect(rows(page).nth(0).getByRole('button', { name: 'Открыть исходник' })).toBeDisabled();
  await expect(rows(page).nth(0).getByRole('button', { name: 'Открыть результат' })).toBeEnabled();

  const ocr = rows(page).nth(1).locator('td');
  await expect(ocr.nth(1)).toHaveText('OCR и сканы');
  await expect(ocr.nth(2).locator('.history__op-name')).toHaveText('Разделение');
  await expect(ocr.nth(2)).toHaveText('Разделение');
  await expect(page.locator('.history__error-row')).toHaveText(['сбой']);
  await expect(ocr.nth(3)).toHaveText('скан.png');
  await expect(ocr.nth(4)).toHaveText('—');
  await expect(ocr.nth(5).locator('.badge')).toHaveClass(/badge--warn/);
  await expect(ocr.nth(5)).toHaveText('Ошибка');
  await expect(rows(page).nth(1).getByRole('button', { name: 'Открыть результат' })).toBeDisabled();
  await expect(rows(page).nth(1).getByRole('button', { name: 'Открыть результат' })).toHaveAttribute(
    'title',
    'Результат отсутствует',
  );

  const comp = rows(page).nth(2).locator('td');
  await expect(comp.nth(1)).toHaveText('PDF-инструменты');
  await expect(comp.nth(2)).toHaveText('Сжатие');
  await expect(comp.nth(3)).toHaveText('3 файл(ов)');
  await expect(comp.nth(3)).toHaveAttribute('title', '/data/a.pdf\n/data/b.pdf\n/data/c.pdf');
  await expect(comp.nth(0)).toHaveText(DATE);
  await screenshot(page, 'history-table');
});

/** A day of work: a merge, OCR page views of two files, real crop previews, a real failed
 * password removal, a QR code and a compression with long paths. Returns the failure's note. */
async function dayOfWork(orvek: Orvek, work: string): Promise<string> {
  const log = (module: string, operation: string, sources: string[] | null, output: string, note = '') =>
    orvek.call('App', 'LogOperation', module, operation, sources, output, 'ok', note);
  await log('pdftools', 'merge', ['/docs/a.pdf', '/docs/b.pdf'], '/docs/merged.pdf');
  for (let i = 0; i < 5; i++) await log('ocr', 'view-page', ['/scans/отчёт за квартал.pdf'], '', 'rus');
  await log('ocr', 'view-page', ['/scans/договор.pdf'], '', 'rus');
  for (let i = 0; i < 2; i++) await log('ocr', 'view-page', ['/scans/отчёт за квартал.pdf'], '', 'rus+eng');

  const pdf = join(TESTDATA, 'pdf', 'sizes.pdf');
  for (let i = 0; i < 3; i++) await orvek.call('PDFTools', 'PageImageForCrop', pdf, 0);

  await orvek.queueDialogs([join(work, 'open.pdf')]);
  await expect(
    orvek.call('PDFTools', 'DecryptPdfTo', join(TESTDATA, 'pdf-damaged', 'bad1.pdf'), 'x'),
  ).rejects.toThrow();

  await log('stamps', 'qr', null, '', 'https://example.org');
  const deep = '/home/user/Документы/Бухгалтерия/2026/Квартальные отчёты/Четвёртый квартал/Черновики';
  await log(
    'pdftools',
    'compress',
    [`${deep}/сводный отчёт по всем подразделениям компании.pdf`, `${deep}/приложение.pdf`],
    `${deep}/сжатые файлы в папке результатов`,
  );
  const listed = await orvek.call<{ operation: string; status: string; note: string }[]>('App', 'ListOperations', 200);
  const failed = listed.find((e) => e.operation === 'decrypt')!;
  expect(failed.status).toBe('error');
  expect(failed.note).not.toBe('');
  return failed.note;
}

test('page views fold, the switch hides them, a failure shows its note', async ({ home: page, orvek }) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-history-'));
  try {
    const note = await dayOfWork(orvek, work);
    await openHistory(page);
    await expect(opNames(page)).toHaveText([
      'Сжатие',
      'QR-код',
      'Снятие пароля',
      'Просмотр страниц для обрезки: 3',
      'Просмотр страниц: 2',
      'Просмотр страницы',
      'Просмотр страниц: 5',
      'Объединение',
    ]);
    const folded = rows(page).nth(6);
    await expect(folded.locator('td').nth(3)).toHaveText('отчёт за квартал.pdf');
    await expect(folded.locator('.history__note')).toHaveText('rus');
    await expect(folded.getByRole('button', { name: 'Открыть исходник' })).toHaveAttribute(
      'title',
      '/scans/отчёт за квартал.pdf',
    );
    await expect(rows(page).nth(4).locator('.history__note')).toHaveText('rus+eng');
    for (const time of await page.locator('.history__time').allTextContents()) expect(time).toMatch(DATE);

    const failed = rows(page).nth(2);
    await expect(failed.locator('.badge')).toHaveText('Ошибка');
    // Its error text is on the line under it, within the same record.
    const error = failed.locator('xpath=following-sibling::tr[1]');
    await expect(error).toHaveClass('history__error-row');
    // Said by its cause; the record's own text is the tooltip.
    await expect(error).toHaveText('Файл «bad1.pdf» повреждён или это не PDF.');
    await expect(error.locator('.history__note--error')).toHaveAttribute('title', note);
    await expect(error).toBeVisible();

    const filesOnly = page.getByRole('switch', { name: 'Только операции с файлами' });
    await expect(filesOnly).not.toBeChecked();
    await page.getByText('Только операции с файлами', { exact: true }).click();
    await expect(filesOnly).toBeChecked();
    await expect(opNames(page)).toHaveText(['Сжатие', 'Снятие пароля', 'Объединение']);
    await screenshot(page, 'history-files-only');
    await page.getByText('Только операции с файлами', { exact: true }).click();
    await expect(opNames(page)).toHaveCount(8);
    // The records themselves stay as they were written.
    expect(await orvek.call<unknown[]>('App', 'ListOperations', 200)).toHaveLength(15);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('with only page views the switch leaves a hint instead of an empty table', async ({ home: page, orvek }) => {
  for (let i = 0; i < 2; i++) {
    await orvek.call('App', 'LogOperation', 'ocr', 'view-page', ['/scans/a.pdf'], '', 'ok', 'rus');
  }
  await openHistory(page);
  await expect(opNames(page)).toHaveText(['Просмотр страниц: 2']);
  await page.getByText('Только операции с файлами', { exact: true }).click();
  await expect(page.locator('.history__table')).toHaveCount(0);
  await expect(page.locator('.history__message')).toHaveText(
    'Операций с файлами нет. Выключите «Только операции с файлами», чтобы увидеть все записи.',
  );
  // Reloading keeps the switch as it was.
  await page.getByRole('button', { name: 'Обновить' }).click();
  await expect(page.getByRole('switch', { name: 'Только операции с файлами' })).toBeChecked();
  await expect(page.locator('.history__message')).toBeVisible();
  await page.getByText('Только операции с файлами', { exact: true }).click();
  await expect(opNames(page)).toHaveText(['Просмотр страниц: 2']);
});

/** Nothing overflows sideways, and every row button lies whole inside the table and the window
 * once scrolled to vertically. */
async function expectAllButtonsReachable(page: Page, width: number): Promise<void> {
  const overflow = await page.evaluate(() =>
    ['.history__host', '.module', 'html'].map((sel) => {
      const el = document.querySelector(sel)!;
      return { sel, over: el.scrollWidth - el.clientWidth };
    }),
  );
  expect(overflow.filter((o) => o.over > 0)).toEqual([]);

  const buttons = page.locator('.history__table button');
  await expect(buttons).toHaveCount(16);
  for (const b of await buttons.all()) {
    await b.scrollIntoViewIfNeeded();
    const box = (await b.boundingBox())!;
    const cell = (await b.locator('xpath=ancestor::td[1]').boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(cell.x);
    expect(box.x + box.width).toBeLessThanOrEqual(Math.min(cell.x + cell.width, width));
    await expect(b).toBeInViewport({ ratio: 0.9 });
  }
  // Sideways nothing moved: only vertical scrolling brought buttons into view.
  expect(await page.locator('.module').evaluate((el) => el.scrollLeft)).toBe(0);
  expect(await page.evaluate(() => window.scrollX)).toBe(0);
}

test('at 1024 × 640 every button is in reach without scrolling sideways', async ({ home: page, orvek }) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-history-'));
  try {
    await dayOfWork(orvek, work);
    await page.setViewportSize({ width: 1024, height: 640 });
    await openHistory(page);
    await expect(rows(page)).toHaveCount(8);

    for (const [id, name] of [
      ['midnight', 'history-1024-dark'],
      ['light', 'history-1024-light'],
    ]) {
      await theme(page, id);
      await page.evaluate(() => {
        window.scrollTo(0, 0);
        document.querySelector('.module')!.scrollTo(0, 0);
      });
      await screenshot(page, name);
      await expectAllButtonsReachable(page, 1024);
    }

    // Long paths are cut with an ellipsis and kept whole in the tooltip.
    const src = rows(page).nth(0).locator('td').nth(3);
    await expect(src).toHaveAttribute('title', /сводный отчёт по всем подразделениям компании\.pdf\n/);
    expect(await src.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
    expect(await src.evaluate((el) => getComputedStyle(el).textOverflow)).toBe('ellipsis');

    // Short visible labels in a narrow window, the full ones where there is room.
    const open = rows(page).nth(0).getByRole('button', { name: 'Открыть исходник' });
    await expect.poll(() => open.innerText()).toBe('Исходник');
    await page.setViewportSize({ width: 1600, height: 900 });
    await expect.poll(() => open.innerText()).toBe('Открыть исходник');
    await expectAllButtonsReachable(page, 1600);
    await page.evaluate(() => window.scrollTo(0, 0));
    await screenshot(page, 'history-wide-light');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('clearing asks first and declining keeps the log', async ({ home: page, orvek }) => {
  await orvek.call('App', 'LogOperation', 'pdftools', 'merge', ['/a.pdf'], '/m.pdf', 'ok', '');
  await openHistory(page);
  await expect(rows(page)).toHaveCount(1);

  await page.getByRole('button', { name: 'Очистить журнал' }).click();
  await expect(page.getByText('Очистить весь журнал операций?')).toBeVisible();
  await screenshot(page, 'history-confirm');
  await page.keyboard.press('Escape');
  await expect(page.locator('.confirm-overlay')).toHaveCount(0);
  expect(await orvek.call<unknown[]>('App', 'ListOperations', 200)).toHaveLength(1);

  await page.getByRole('button', { name: 'Очистить журнал' }).click();
  await page.getByRole('button', { name: 'Отмена' }).click();
  expect(await orvek.call<unknown[]>('App', 'ListOperations', 200)).toHaveLength(1);

  await page.getByRole('button', { name: 'Очистить журнал' }).click();
  await expect(page.getByRole('button', { name: 'Очистить', exact: true })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.getByText('Журнал очищен')).toBeVisible();
  await expect(page.getByText('Журнал пуст')).toBeVisible();
  expect(await orvek.call<unknown[]>('App', 'ListOperations', 200)).toHaveLength(0);
});
