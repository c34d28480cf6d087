import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Page } from '@playwright/test';
import { test, expect, screenshot } from './fixtures';

const TESTDATA = resolve('../testdata');
const SIZES = join(TESTDATA, 'pdf', 'sizes.pdf'); // 3 pages
const ROTATION = join(TESTDATA, 'pdf', 'rotation.pdf'); // 2 pages
const JPG = join(TESTDATA, 'images', 'tjs_simple-90.jpg');

async function openTab(page: Page, label: string) {
  await page.getByRole('navigation', { name: 'Инструменты' }).getByRole('button', { name: label }).click();
}

const said = (page: Page, text: string) => expect(page.locator('.pt-message', { hasText: text }).first()).toBeVisible();

const pageCount = (pdf: string) =>
  Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))![1]);

/** Page numbers of every picture in the file (one entry per picture). */
function picturePages(pdf: string): number[] {
  const lines = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).trim().split('\n').slice(2);
  return lines.map((l) => Number(l.trim().split(/\s+/)[0]));
}

test('scan look: the organiser pages of two files, in their order, after a deletion', async ({ home: page, orvek }) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-scan-'));
  await orvek.drop([SIZES, ROTATION]);
  await expect(page.locator('#tab-organizer .org-card')).toHaveCount(5);
  await openTab(page, 'Скан');
  const tab = page.locator('#tab-scan');
  // The scan works on a merged copy of the organiser's cards, not on either file.
  await expect(tab.locator('.pt-file')).not.toHaveText('Файл не выбран');
  await expect(tab.locator('.pt-file')).not.toHaveText(/^(sizes|rotation)\.pdf$/);
  await expect(tab.getByRole('slider', { name: 'Разрешение (DPI)' })).toHaveValue('200');
  await expect(tab.getByRole('slider', { name: 'Качество JPEG' })).toHaveValue('82');
  await tab.getByRole('slider', { name: 'Разрешение (DPI)' }).fill('120');
  await expect(tab.locator('.pt-range__value').first()).toHaveText('120');
  await screenshot(page, 'pdftools-scan');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await screenshot(page, 'pdftools-scan-light');

  const all = join(work, 'all_scan.pdf');
  await orvek.queueDialogs([all]);
  await tab.getByRole('button', { name: 'Сохранить как скан…' }).click();
  await said(page, `Сохранено: ${all}`);
  expect(pageCount(all)).toBe(5);
  expect(picturePages(all)).toEqual([1, 2, 3, 4, 5]);
  expect(execFileSync('pdftotext', [all, '-'], { encoding: 'utf8' }).trim()).toBe('');

  // Deleting the first card makes a new merged copy for the next save.
  await openTab(page, 'Редактор страниц');
  await page.locator('#tab-organizer .org-card__check').first().check();
  await page.getByRole('button', { name: 'Удалить выбранные' }).click();
  await expect(page.locator('#tab-organizer .org-card')).toHaveCount(4);
  await openTab(page, 'Скан');
  const four = join(work, 'four_scan');
  await orvek.queueDialogs([four]);
  await tab.getByRole('button', { name: 'Сохранить как скан…' }).click();
  await said(page, `Сохранено: ${four}.pdf`);
  expect(pageCount(`${four}.pdf`)).toBe(4);
  expect(picturePages(`${four}.pdf`)).toEqual([1, 2, 3, 4]);

  // A damaged file dropped here: the cause in Russian with the file's name, the library's own
  // words behind «Подробнее»; the organiser keeps its cards.
  const broken = join(work, 'broken.pdf');
  writeFileSync(broken, '%PDF-1.4 broken');
  await orvek.drop([broken]);
  const failure = page.locator('.pt-message--error').last();
  await expect(failure).toContainText('Файл «broken.pdf» повреждён или это не PDF.');
  await failure.getByRole('button', { name: 'Подробнее' }).click();
  await expect(failure.locator('.notice-detail__text')).toContainText(broken);
  await screenshot(page, 'pdftools-error-detail');
  await expect(page.locator('#tab-organizer .org-card')).toHaveCount(4);
});

test('images to PDF: two pictures numbered, built, saved; a new choice forgets the build', async ({
  home: page,
  orvek,
}) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-img2pdf-'));
  const png = join(work, 'страница.png');
  execFileSync('pdftoppm', ['-png', '-r', '30', '-singlefile', '-f', '1', '-l', '1', ROTATION, png.slice(0, -4)]);
  await page.getByRole('button', { name: 'PDF-инструменты' }).click();
  await openTab(page, 'Картинки→PDF');
  const tab = page.locator('#tab-img2pdf');
  await expect(tab.locator('.pt-file')).toHaveText('Изображения не выбраны');
  await expect(tab.getByRole('button', { name: 'Создать PDF' })).toBeDisabled();

  await orvek.queueDialogs([[png, JPG]]);
  await tab.locator('.pt-drop').click();
  await expect(tab.locator('.pt-file')).toHaveText('1. страница.png   2. tjs_simple-90.jpg');
  // Both previews arrive, one after the other.
  await expect(tab.locator('.pg-cell img:not([hidden])')).toHaveCount(2);
  await expect(tab.locator('.pg-cell__wait')).toHaveCount(0);

  // The pages: the picture's own size by default, where orientation has nothing to choose.
  const size = tab.getByRole('combobox', { name: 'Размер страницы' });
  const turn = tab.getByRole('combobox', { name: 'Ориентация' });
  await expect(size).toHaveValue('image');
  await expect(turn).toBeDisabled();
  await expect(tab.getByRole('combobox', { name: 'Поля' })).toHaveValue('0');
  await size.selectOption('a4');
  await expect(turn).toBeEnabled();
  await turn.selectOption('landscape');
  await tab.getByRole('combobox', { name: 'Поля' }).selectOption('10');

  // The second picture dragged before the first.
  const cells = tab.locator('.pg-cell');
  const from = (await cells.nth(1).boundingBox())!;
  const to = (await cells.nth(0).boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 - 20, from.y + from.height / 2, { steps: 5 });
  await page.mouse.move(to.x + 10, to.y + to.height / 2, { steps: 15 });
  await page.mouse.up();
  await expect(tab.locator('.pt-file')).toHaveText('1. tjs_simple-90.jpg   2. страница.png');
  await expect(tab.locator('.pg-cell img:not([hidden])')).toHaveCount(2);
  await tab.getByRole('button', { name: 'Создать PDF' }).click();
  await said(page, 'PDF собран');
  await expect(tab.getByText('Готово к сохранению: PDF из 2 изобр. Нажмите «Сохранить».')).toBeVisible();
  await screenshot(page, 'pdftools-img2pdf');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await screenshot(page, 'pdftools-img2pdf-light');

  const out = join(work, 'images.pdf');
  await orvek.queueDialogs([out]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await said(page, 'Готово');
  await expect(tab.locator('.pt-result')).toContainText(out);
  expect(pageCount(out)).toBe(2);
  expect(picturePages(out)).toEqual([1, 2]);
  // Both on A4 lying, the photo first.
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', '2', out], { encoding: 'utf8' });
  expect(info.match(/size:\s+841\.89 x 595\.2\d* pts \(A4\)/g)).toHaveLength(2);
  const firstPicture = execFileSync('pdfimages', ['-list', out], { encoding: 'utf8' }).trim().split('\n')[2];
  expect(firstPicture.trim().split(/\s+/)[8]).toBe('jpeg');

  // A picture taken out of the list leaves the PDF built with it behind.
  await tab.getByRole('button', { name: 'Убрать 1. tjs_simple-90.jpg' }).click();
  await expect(tab.locator('.pt-file')).toHaveText('1. страница.png');
  await expect(tab.getByRole('button', { name: 'Сохранить…' })).toBeDisabled();

  // A drop replaces the list and forgets the PDF built from the old one.
  await orvek.drop([JPG, join(work, 'notes.txt')]);
  await expect(tab.locator('.pt-file')).toHaveText('1. tjs_simple-90.jpg');
  await expect(tab.getByRole('button', { name: 'Сохранить…' })).toBeDisabled();
  await expect(tab.locator('.pt-result')).toBeHidden();
});

test('PDF to images: thumbnails, JPEG at the right end of the slider, saved into a folder', async ({
  home: page,
  orvek,
}) => {
  const work = mkdtempSync(join(tmpdir(), 'orvek-pdf2img-'));
  await page.getByRole('button', { name: 'PDF-инструменты' }).click();
  await openTab(page, 'PDF→Картинки');
  const tab = page.locator('#tab-pdf2img');
  await orvek.drop([SIZES]);
  await expect(tab.locator('.pt-file')).toHaveText('sizes.pdf');
  await expect(tab.locator('.pg-cell img')).toHaveCount(3);

  await tab.getByRole('combobox', { name: 'Формат' }).selectOption('jpeg');
  const dpi = tab.getByRole('slider', { name: 'Разрешение (DPI)' });
  await expect(dpi).toHaveValue('150');
  await dpi.focus();
  await page.keyboard.press('End');
  await expect(dpi).toHaveValue('300');
  await dpi.fill('72');
  await tab.getByRole('button', { name: 'В изображения', exact: true }).click();
  await expect(
    tab.getByText('Готово к сохранению: изображения (JPEG). Нажмите «Сохранить» и выберите папку.'),
  ).toBeVisible();
  await screenshot(page, 'pdftools-pdf2img');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await screenshot(page, 'pdftools-pdf2img-light');

  const folder = join(work, 'картинки');
  await orvek.queueDialogs([folder]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await expect(tab.locator('.pt-result')).toContainText(`Сохранено изображений: 3: ${folder}`);
  expect(readdirSync(folder).sort()).toEqual(['page-0001.jpg', 'page-0002.jpg', 'page-0003.jpg']);

  // Another file forgets the conversion; a damaged one shows its error and no thumbnails.
  const broken = join(work, 'broken.pdf');
  writeFileSync(broken, '%PDF-1.4 broken');
  await orvek.drop([broken]);
  await expect(tab.locator('.pt-file')).toHaveText('broken.pdf');
  await expect(tab.getByRole('button', { name: 'Сохранить…' })).toBeDisabled();
  await expect(tab.locator('.pg-grid')).toBeHidden();
  await tab.getByRole('button', { name: 'В изображения', exact: true }).click();
  await expect(page.locator('.pt-message--error').last()).toContainText('Файл «broken.pdf» повреждён или это не PDF.');
  expect(existsSync(join(folder, 'page-0004.jpg'))).toBe(false);
});
