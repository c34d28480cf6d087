import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect, screenshot } from './fixtures';

const PASSWORD = 'Тайна-2026';
const SIZES = resolve('../testdata/pdf/sizes.pdf'); // 3 pages

/** Every file under dir, recursively. */
function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? filesUnder(p) : [p];
  });
}

const question = (page: Page) => page.getByRole('dialog', { name: 'Введите пароль для файла «договор.pdf»' });

async function home(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Все модули' }).click();
  await expect(page.getByRole('heading', { name: 'С чего начнём?' })).toBeVisible();
}

test('a protected PDF: the password asked once, then every tool opens the file; it is kept nowhere', async ({
  home: page,
  orvek,
}) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-pw-'));
  const locked = join(work, 'договор.pdf');
  execFileSync('qpdf', ['--encrypt', PASSWORD, PASSWORD, '256', '--', SIZES, locked]);

  // The organiser meets it first: a wrong password is said in the question, which stays.
  await orvek.drop([locked]);
  await expect(question(page)).toBeVisible();
  await question(page).getByLabel('Пароль').fill('не тот');
  await question(page).getByRole('button', { name: 'OK' }).click();
  await expect(question(page).getByText('Неверный пароль. Попробуйте ещё раз.')).toBeVisible();
  await screenshot(page, 'password-question');
  await question(page).getByLabel('Пароль').fill(PASSWORD);
  await question(page).getByRole('button', { name: 'OK' }).click();
  await expect(question(page)).toBeHidden();
  await expect(page.locator('#tab-organizer .org-card')).toHaveCount(3);

  // Compression runs in the background with the password given.
  await page.getByRole('button', { name: 'Сжать' }).click();
  const row = page.locator('#tab-compress tbody tr').first();
  await expect(row.locator('.pt-bar')).toHaveAttribute('aria-valuenow', '100', { timeout: 30_000 });
  await expect(row.locator('td').nth(2)).not.toHaveText(/Ошибка/);
  // Its result keeps the protection, and its row says so.
  await expect(row.locator('td').nth(2)).toContainText('Защита сохранена');

  // Split and rotate load it without asking again.
  const nav = page.getByRole('navigation', { name: 'Инструменты' });
  // (Lists that differ from the first drop, which would be taken for its echo.)
  await nav.getByRole('button', { name: 'Разделить' }).click();
  await orvek.drop([locked, join(work, 'a.txt')]);
  await expect(page.locator('#tab-split .pg-cell')).toHaveCount(3);
  await nav.getByRole('button', { name: 'Повернуть' }).click();
  await orvek.drop([locked, join(work, 'b.txt')]);
  await expect(page.locator('#tab-rotate .pg-cell')).toHaveCount(3);
  // A turned copy is protected as its source: the result line says so, and qpdf agrees.
  const turned = join(work, 'повёрнутый.pdf');
  await page.locator('#tab-rotate').getByRole('button', { name: '↻ все' }).click();
  await orvek.queueDialogs([turned]);
  await page.locator('#tab-rotate').getByRole('button', { name: 'Применить' }).click();
  await expect(page.locator('#tab-rotate .pt-result')).toContainText('Защита сохранена');
  await screenshot(page, 'password-kept');
  const shown = execFileSync('qpdf', ['--show-encryption', `--password=${PASSWORD}`, turned]).toString();
  expect(shown).toContain('stream encryption method: AESv3');
  // Ticked, the next result is written without it; the choice is the same on every tab.
  await page.locator('#tab-rotate').getByLabel('Снять защиту в результате').check();
  await expect(page.locator('#tab-split').getByLabel('Снять защиту в результате')).toBeChecked();
  const open = join(work, 'открытый.pdf');
  await orvek.queueDialogs([open]);
  await page.locator('#tab-rotate').getByRole('button', { name: 'Применить' }).click();
  await expect(page.locator('#tab-rotate .pt-result')).toContainText('Защита снята');
  expect(execFileSync('qpdf', ['--show-encryption', open]).toString()).toContain('File is not encrypted');
  await page.locator('#tab-rotate').getByLabel('Снять защиту в результате').uncheck();

  // Stamps: the document opens and shows its first page.
  await home(page);
  await page.locator('.tile[data-module="stamps"]').click();
  await orvek.drop([locked]);
  await expect(page.locator('.st-left').first().locator('.st-file')).toHaveText('договор.pdf');
  await expect
    .poll(() => page.locator('.st-page').evaluate((i: HTMLImageElement) => i.naturalWidth))
    .toBeGreaterThan(0);

  // Comparison reads its text against the open original.
  await home(page);
  await page.locator('.tile[data-module="compare"]').click();
  await orvek.queueDialogs([locked]);
  await page.locator('.cmp-slot--a .cmp-zone').click();
  await expect(page.locator('.cmp-slot--a .cmp-zone__file')).toHaveText('договор.pdf');
  await orvek.queueDialogs([SIZES]);
  await page.locator('.cmp-slot--b').getByRole('button', { name: 'Выбрать файл…' }).click();
  await expect(page.locator('.cmp-slot--b .cmp-zone__file')).toHaveText('sizes.pdf');
  await page.getByRole('button', { name: 'Сравнить', exact: true }).click();
  await expect(page.locator('.cmp-toolbar')).toBeVisible();
  await expect(page.getByText('Документы идентичны (по тексту)')).toBeVisible();
  await expect(question(page)).toHaveCount(0);

  // The password is in no file the program keeps and in nothing the page stores.
  const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
  expect(stored).not.toContain(PASSWORD);
  for (const f of filesUnder(orvek.dataDir)) {
    if (f.endsWith('/orvek') || f.endsWith('.so') || f.endsWith('orvek-pdfium')) continue;
    expect(readFileSync(f).includes(Buffer.from(PASSWORD)), f).toBe(false);
  }
});

test('declining the question says the file is protected and leaves the screen as it was', async ({
  home: page,
  orvek,
}) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-pw-'));
  // Another password: the one given in an earlier test of this run would open it.
  const locked = join(work, 'смета.pdf');
  execFileSync('qpdf', ['--encrypt', 'другой', 'другой', '256', '--', SIZES, locked]);
  await orvek.drop([locked]);
  const asked = page.getByRole('dialog', { name: 'Введите пароль для файла «смета.pdf»' });
  await expect(asked).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(asked).toBeHidden();
  await expect(page.locator('.pt-message--error').last()).toHaveText(/^Файл «смета\.pdf» защищён паролем\./);
  await expect(page.locator('#tab-organizer .org-card')).toHaveCount(0);
});
