import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect, screenshot } from './fixtures';

const TESTDATA = resolve('../testdata');
const DOCX = join(TESTDATA, 'docx', 'Docx4j_Russian.docx');
const PDF = join(TESTDATA, 'pdf', 'sizes.pdf');

async function openTab(page: Page, label: string) {
  await page.getByRole('button', { name: 'PDF-инструменты' }).click();
  await page.getByRole('navigation', { name: 'Инструменты' }).getByRole('button', { name: label }).click();
}

const said = (page: Page, text: string) => expect(page.locator('.pt-message', { hasText: text }).first()).toBeVisible();

test('text export: a DOCX read into the area and saved as .txt', async ({ home: page, orvek }) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-text-'));
  await openTab(page, 'Вытащить текст');
  const tab = page.locator('#tab-extract-text');
  await expect(tab.getByRole('button', { name: 'Извлечь' })).toBeDisabled();
  await orvek.queueDialogs([DOCX]);
  await tab.locator('.pt-drop').click();
  await expect(tab.locator('.pt-file')).toHaveText('Docx4j_Russian.docx');
  await tab.getByRole('button', { name: 'Извлечь' }).click();
  await expect(tab.locator('textarea')).toHaveValue(/Введение в docx4j/);
  await said(page, 'Готово');
  await screenshot(page, 'pdftools-text');

  const out = join(work, 'текст');
  await orvek.queueDialogs([out]);
  await tab.getByRole('button', { name: 'Сохранить .txt' }).click();
  await expect.poll(() => existsSync(`${out}.txt`)).toBe(true);
  await expect(tab.locator('.pt-result')).toContainText(`${out}.txt`);
  expect(readFileSync(`${out}.txt`, 'utf8')).toContain('Введение в docx4j');
});

test('protection: a password to open, then removed; restrictions with their permissions', async ({
  home: page,
  orvek,
}) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-protect-'));
  await openTab(page, 'Защита');
  const tab = page.locator('#tab-protect');
  await orvek.drop([PDF]);
  await expect(tab.locator('.pt-file')).toHaveText('sizes.pdf');
  await expect(tab.locator('.pt-badge')).toHaveText('Без пароля');

  const fields = tab.locator(
    '.pt-protect-mode:not([hidden]) input[type="password"], .pt-protect-mode:not([hidden]) input[type="text"]',
  );
  await fields.nth(0).fill('secret');
  await fields.nth(1).fill('other');
  await tab.getByRole('button', { name: 'Зашифровать' }).click();
  await said(page, 'Пароли не совпадают');
  // Blanks round the password do not count.
  await fields.nth(1).fill(' secret ');
  const locked = join(work, 'locked.pdf');
  await orvek.queueDialogs([locked]);
  await tab.getByRole('button', { name: 'Зашифровать' }).click();
  await expect.poll(() => existsSync(locked)).toBe(true);
  await expect(fields.nth(0)).toHaveValue('');
  expect(spawnSync('qpdf', ['--requires-password', locked]).status).toBe(0);
  await screenshot(page, 'pdftools-protect');

  // Removing it: a wrong password keeps the field, the right one gives an open file.
  await orvek.drop([locked]);
  await expect(tab.locator('.pt-badge')).toHaveText('Зашифрован');
  await expect(tab.locator('.pt-badge svg')).toHaveCount(1);
  const current = tab.getByPlaceholder('Пароль файла');
  await current.fill('wrong');
  const open = join(work, 'open.pdf');
  await orvek.queueDialogs([open]);
  await tab.getByRole('button', { name: 'Снять защиту' }).click();
  await said(page, 'Неверный пароль');
  await expect(current).toHaveValue('wrong');
  await current.fill('secret');
  await orvek.queueDialogs([open]);
  await tab.getByRole('button', { name: 'Снять защиту' }).click();
  await said(page, 'Защита снята');
  await expect.poll(() => existsSync(open)).toBe(true);
  expect(spawnSync('qpdf', ['--requires-password', open]).status).toBe(2);

  // Restrictions: opens without a password; printing allowed, copying not.
  await orvek.drop([PDF]);
  await tab.getByRole('button', { name: 'Запрет печати/копирования' }).click();
  await expect(tab.getByRole('button', { name: 'Применить запрет' })).toBeVisible();
  await tab.getByText('Запретить печать').click();
  await fields.nth(0).fill('owner');
  await fields.nth(1).fill('owner');
  const restricted = join(work, 'restricted.pdf');
  await orvek.queueDialogs([restricted]);
  await tab.getByRole('button', { name: 'Применить запрет' }).click();
  await expect.poll(() => existsSync(restricted)).toBe(true);
  const shown = execFileSync('qpdf', ['--show-encryption', restricted]).toString();
  expect(shown).toContain('print high resolution: allowed');
  expect(shown).toContain('extract for any purpose: not allowed');
});
