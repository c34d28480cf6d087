import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test, expect, screenshot } from './fixtures';

const TESTDATA = resolve('../testdata');
const sizes = join(TESTDATA, 'pdf', 'sizes.pdf'); // 3 pages
const rotation = join(TESTDATA, 'pdf', 'rotation.pdf'); // 2 pages

async function openTab(page: import('@playwright/test').Page, label: string) {
  await page.getByRole('button', { name: 'PDF-инструменты' }).click();
  await page.getByRole('navigation', { name: 'Инструменты' }).getByRole('button', { name: label }).click();
}

test('organiser: cards from two files, reorder by drag, delete, save in that order', async ({ home: page, orvek }) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-org-'));
  // Colours follow the files loaded in this program run; earlier tests loaded some.
  await orvek.call('PDFTools', 'ResetOrganizerColorCounter');
  await openTab(page, 'Редактор страниц');
  await orvek.drop([sizes, rotation]);
  const cards = page.locator('#tab-organizer .org-card');
  await expect(cards).toHaveCount(5);
  await expect(page.locator('.org-stats')).toContainText('2 документа · 5 страниц');
  await expect(page.locator('.org-stats')).toContainText('sizes.pdf — 3 стр. · rotation.pdf — 2 стр.');
  await expect(cards.nth(3)).toHaveCSS('border-top-color', 'rgb(22, 163, 74)'); // second colour group
  await screenshot(page, 'pdftools-organizer');

  // Drag the last card (rotation p.2) before the first.
  const from = await cards.nth(4).boundingBox();
  const to = await cards.nth(0).boundingBox();
  await page.mouse.move(from!.x + from!.width / 2, from!.y + from!.height / 2);
  await page.mouse.down();
  await page.mouse.move(from!.x + from!.width / 2 - 20, from!.y + from!.height / 2, { steps: 5 });
  await page.mouse.move(to!.x + 10, to!.y + to!.height / 2, { steps: 15 });
  await page.mouse.up();
  await expect(cards.nth(0).locator('.org-card__page')).toHaveText('стр. 2');
  await expect(cards.nth(0).locator('.org-card__name')).toHaveText('rotation.pdf');
  await expect(cards.nth(0).locator('.org-card__badge')).toHaveText('#1');

  // Tick sizes p.2 and delete it.
  await cards.nth(2).locator('.org-card__check').check();
  await page.getByRole('button', { name: 'Удалить выбранные' }).click();
  await expect(cards).toHaveCount(4);

  const out = join(work, 'merged.pdf');
  await orvek.queueDialogs([out]);
  await page.getByRole('button', { name: 'Сохранить PDF…' }).click();
  await expect(page.getByText(`PDF сохранён: ${out}`)).toBeVisible();
  // The result's pages are the cards in order: rotation p.2, sizes p.1, p.3, rotation p.1 —
  // each merged page renders exactly like its source page.
  type Thumb = { thumb: string };
  const thumbs = async (p: string) =>
    (await orvek.call<Thumb[]>('PDFTools', 'LoadPageThumbnails', p)).map((t) => t.thumb);
  const [merged, s, r] = [await thumbs(out), await thumbs(sizes), await thumbs(rotation)];
  expect(merged).toEqual([r[1], s[0], s[2], r[0]]);

  await page.getByRole('button', { name: 'Очистить всё' }).click();
  await expect(cards).toHaveCount(0);
  await expect(page.getByText('Загрузите PDF — миниатюры появятся ниже.')).toBeVisible();
});

test('split at cut points into a folder, and extract selected pages', async ({ home: page, orvek }) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-split-'));
  await openTab(page, 'Разделить');
  await orvek.drop(['/tmp/readme.txt', sizes, rotation]);
  await expect(page.locator('#tab-split .pt-file')).toHaveText('sizes.pdf');
  await expect(page.locator('#tab-split .pg-cell')).toHaveCount(3);
  await page.getByRole('button', { name: 'Переключить разрез после страницы 1' }).click();
  await expect(page.locator('#tab-split .pt-summary')).toHaveText(
    'Будет создано файлов: 2 (1, 2–3). Нажмите ✂ между страницами, чтобы поставить разрез.',
  );
  await screenshot(page, 'pdftools-split');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('ocean');
  await screenshot(page, 'pdftools-split-ocean');
  const folder = join(work, 'parts');
  await orvek.queueDialogs([folder]);
  await page.locator('#tab-split').getByRole('button', { name: 'Разделить', exact: true }).click();
  await expect(page.locator('#tab-split .pt-result')).toContainText(folder);
  expect(existsSync(join(folder, 'sizes_стр_1.pdf'))).toBe(true);
  expect(existsSync(join(folder, 'sizes_стр_2-3.pdf'))).toBe(true);

  await page.locator('#tab-split select').selectOption('extract');
  await page.getByRole('checkbox', { name: 'Страница 3' }).check();
  await page.getByRole('checkbox', { name: 'Страница 1' }).check();
  await expect(page.locator('#tab-split .pt-summary')).toHaveText('Выбрано страниц: 2 (1, 3) → один файл.');
  const out = join(work, 'picked');
  await orvek.queueDialogs([out]);
  await page.getByRole('button', { name: 'Извлечь в один файл' }).click();
  await expect(page.locator('#tab-split .pt-result')).toContainText(`${out}.pdf`);
  const asked = await (
    await fetch(new URL('/api/test/dialogs', orvek.url), { headers: { 'X-Orvek-Token': orvek.token } })
  ).json();
  expect(asked.asked.at(-1).defaultName).toBe('sizes_извлечено.pdf');
  const thumbs = (await orvek.call<unknown[]>('PDFTools', 'LoadPageThumbnails', `${out}.pdf`)).length;
  expect(thumbs).toBe(2);
});

test('rotate pages one by one and save', async ({ home: page, orvek }) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-rot-'));
  await openTab(page, 'Повернуть');
  await orvek.drop([rotation]);
  await expect(page.locator('#tab-rotate .pg-cell')).toHaveCount(2);
  await expect(page.getByRole('button', { name: 'Применить' })).toBeDisabled();
  await page.getByRole('button', { name: 'Повернуть страницу 1 против часовой' }).click();
  await expect(page.locator('#tab-rotate .pg-cell').first().locator('.pg-cell__badge')).toHaveText('270°');
  await page.getByRole('button', { name: 'Повернуть страницу 1 по часовой' }).click();
  await expect(page.locator('#tab-rotate .pg-cell__badge')).toHaveCount(0);
  await page.getByRole('button', { name: 'Повернуть страницу 2 по часовой' }).click();
  await expect(page.locator('#tab-rotate .pt-summary')).toHaveText(
    'Повёрнуто страниц: 1. Нажмите ↺/↻ на странице, чтобы повернуть.',
  );
  await screenshot(page, 'pdftools-rotate');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await screenshot(page, 'pdftools-rotate-light');
  const out = join(work, 'turned.pdf');
  await orvek.queueDialogs([out]);
  await page.getByRole('button', { name: 'Применить' }).click();
  await expect(page.locator('#tab-rotate .pt-result')).toContainText(out);
  expect(existsSync(out)).toBe(true);
});

test('a damaged PDF on the split tab shows its error and keeps the tab usable', async ({ home: page, orvek }) => {
  await openTab(page, 'Разделить');
  await orvek.drop([
    join(TESTDATA, 'pdf-damaged', (await import('node:fs')).readdirSync(join(TESTDATA, 'pdf-damaged'))[0]),
  ]);
  await expect(page.locator('.pt-message').first()).toBeVisible();
  await expect(page.locator('#tab-split .pt-toolbar')).toBeHidden();
});
