import { test, expect, screenshot } from './fixtures';

test('history lists records with labels, badges and open buttons', async ({ home: page, orvek }) => {
  await page.getByRole('button', { name: 'Журнал операций' }).click();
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

  const rows = page.locator('.history__table tbody tr');
  await expect(rows).toHaveCount(3);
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
  const stamp = rows.nth(0).locator('td');
  await expect(stamp.nth(1)).toHaveText('Штампы');
  await expect(stamp.nth(2)).toHaveText('Штамп');
  await expect(stamp.nth(3)).toHaveText('—');
  await expect(stamp.nth(4)).toHaveText('signed.pdf');
  await expect(stamp.nth(4)).toHaveAttribute('title', '/out/signed.pdf');
  await expect(stamp.nth(5).locator('.badge')).toHaveClass(/badge--ok/);
  await expect(rows.nth(0).getByRole('button', { name: 'Открыть исходник' })).toBeDisabled();
  await expect(rows.nth(0).getByRole('button', { name: 'Открыть результат' })).toBeEnabled();

  const ocr = rows.nth(1).locator('td');
  await expect(ocr.nth(1)).toHaveText('ocr');
  await expect(ocr.nth(2)).toHaveText('split');
  await expect(ocr.nth(3)).toHaveText('скан.png');
  await expect(ocr.nth(4)).toHaveText('—');
  await expect(ocr.nth(5).locator('.badge')).toHaveClass(/badge--warn/);
  await expect(rows.nth(1).getByRole('button', { name: 'Открыть результат' })).toBeDisabled();
  await expect(rows.nth(1).getByRole('button', { name: 'Открыть результат' })).toHaveAttribute(
    'title',
    'Результат отсутствует',
  );

  const comp = rows.nth(2).locator('td');
  await expect(comp.nth(1)).toHaveText('PDF-инструменты');
  await expect(comp.nth(2)).toHaveText('Сжатие');
  await expect(comp.nth(3)).toHaveText('3 файл(ов)');
  await expect(comp.nth(3)).toHaveAttribute('title', '/data/a.pdf\n/data/b.pdf\n/data/c.pdf');
  await expect(comp.nth(0)).not.toHaveText('—');
  await screenshot(page, 'history-table');
});

test('clearing asks first and declining keeps the log', async ({ home: page, orvek }) => {
  await orvek.call('App', 'LogOperation', 'pdftools', 'merge', ['/a.pdf'], '/m.pdf', 'ok', '');
  await page.getByRole('button', { name: 'Журнал операций' }).click();
  await expect(page.locator('.history__table tbody tr')).toHaveCount(1);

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
