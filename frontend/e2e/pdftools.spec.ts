import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test, expect, screenshot } from './fixtures';

const TESTDATA = resolve('../testdata');

test('compression: files from a drop, a run with one failure, saving to a folder and as ZIP', async ({
  home: page,
  orvek,
}) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-compress-'));
  const broken = join(work, 'broken.pdf');
  writeFileSync(broken, '%PDF-1.4\nnot a real document');
  const good = join(TESTDATA, 'pdf', 'rotation.pdf');

  await orvek.drop([good, join(work, 'notes.txt'), broken]);
  await expect(page.locator('#module-content .module__title')).toHaveText('PDF-инструменты');
  const rows = page.locator('#tab-compress tbody tr');
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0).locator('td').first()).toHaveText('rotation.pdf');
  await expect(rows.nth(0).locator('td').first()).toHaveAttribute('title', good);
  await expect(page.getByText('Добавлено файлов: 2 — можно ещё')).toBeVisible();
  // The damaged file does not keep the good one out of the organiser; it is named with its reason.
  await expect(page.locator('#tab-organizer .org-card')).toHaveCount(2);
  await expect(page.locator('.pt-message--error').last()).toHaveText(
    /^Не удалось загрузить файлов: 1 из 2\.\nФайл «broken\.pdf» повреждён или это не PDF\./,
  );
  // The same file again adds no second row; the organiser shows its pages once more, although
  // the drop reaches the screen twice (from the window and from the backend).
  await orvek.drop([good]);
  await expect(page.locator('#tab-organizer .org-card')).toHaveCount(4);
  await expect(rows).toHaveCount(2);

  await page.locator('#compress-level').selectOption('maximum');
  await page.getByRole('button', { name: 'Сжать' }).click();
  await expect(rows.nth(1).locator('td').nth(2)).toHaveText('Ошибка: файл не в формате PDF или повреждён', {
    timeout: 20_000,
  });
  await expect(rows.nth(1).locator('td').nth(4)).toHaveText('копия оригинала');
  await expect(rows.nth(1).locator('.pt-bar')).toHaveClass(/pt-bar--failed/);
  await expect(rows.nth(0).locator('.pt-bar')).not.toHaveClass(/pt-bar--failed/);
  // A small text page does not shrink as a picture: the result is the source itself.
  await expect(rows.nth(0).locator('td').nth(2)).toHaveText('уже сжат — оставлен как есть');
  await expect(rows.nth(0).locator('.pt-bar')).toHaveAttribute('aria-valuenow', '100');
  await expect(page.getByText('Сжато: 0, без изменений: 1, ошибок: 1')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Сжать' })).toBeEnabled();
  await expect(page.locator('.pt-totals')).not.toContainText('Всего после сжатия: —');
  await screenshot(page, 'pdftools-compress');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await screenshot(page, 'pdftools-compress-light');

  const folder = join(work, 'saved');
  await orvek.queueDialogs([folder]);
  await page.getByRole('button', { name: 'Сохранить в папку' }).click();
  await expect(page.getByText(`Сохранено файлов: 1 → ${folder}`)).toBeVisible();
  expect(readFileSync(join(folder, 'compressed_rotation.pdf'))).toEqual(readFileSync(good));
  expect(existsSync(join(folder, 'compressed_broken.pdf'))).toBe(false);

  const zip = join(work, 'all.zip');
  await orvek.queueDialogs([zip]);
  await page.getByRole('button', { name: 'ZIP архив' }).click();
  await expect(page.getByText(`Архив: ${zip}`)).toBeVisible();
  const names = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
  expect(names).toEqual(['compressed_rotation.pdf', 'compressed_broken.pdf']);

  // A cancelled dialog changes nothing and says nothing.
  await orvek.queueDialogs(['']);
  await page.getByRole('button', { name: 'Сохранить в папку' }).click();
  await page.getByRole('button', { name: 'Очистить' }).click();
  await expect(rows).toHaveCount(0);
  await expect(page.getByText('Перетащите PDF в окно или сюда · нажмите для выбора')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Сжать' })).toBeDisabled();
});

test('compression: the text-keeping mode is remembered and a form keeps its fields', async ({ home: page, orvek }) => {
  const form = join(TESTDATA, 'pdf', 'field-types.pdf');
  await orvek.drop([form]);
  const keep = page.getByLabel('Сохранить текст и поля (сжимать только изображения)');
  await expect(keep).not.toBeChecked();
  await expect(page.getByText('Текст станет частью изображения', { exact: false })).toBeVisible();
  await keep.check();
  await expect(page.getByText('поля формы остаются как есть', { exact: false })).toBeVisible();
  await page.locator('#compress-target').fill('5');
  await page.getByRole('button', { name: 'Сжать' }).click();
  const row = page.locator('#tab-compress tbody tr').first();
  await expect(row.locator('td').nth(2)).toHaveText('Готово · «Сбалансированный»', { timeout: 20_000 });
  await expect(row.locator('td').nth(4)).toContainText('%');
  await expect(page.getByText('Сжато: 1, без изменений: 0, ошибок: 0')).toBeVisible();
  await screenshot(page, 'pdftools-compress-keep-text');

  // The choice outlives the page.
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('data-events', 'open');
  await page.locator('.tile[data-module="pdftools"]').click();
  await expect(page.getByLabel('Сохранить текст и поля (сжимать только изображения)')).toBeChecked();
});
