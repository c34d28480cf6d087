import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { test, expect, screenshot } from './fixtures';
import { a4PdfOf, rgbaPng } from './builders';

const SIZES = resolve('../testdata/pdf/sizes.pdf'); // 612 × 792, 649 × 323 and 792 × 612 points
const WORK = mkdtempSync(join(tmpdir(), 'orvek-crop-e2e-'));

/** An RGB PNG whose left half is one colour and right half another. */
const twoColourPng = (width: number, height: number) =>
  rgbaPng(width, height, (x) => (x < width / 2 ? [40, 120, 220, 255] : [240, 180, 40, 255]));

const pngSize = (file: string) => {
  const b = readFileSync(file);
  return { w: b.readUInt32BE(16), h: b.readUInt32BE(20) };
};

/** Media and crop boxes of every page, as [llx, lly, urx, ury]. */
function boxes(pdf: string): { media: number[]; crop: number[] }[] {
  const out = execFileSync('pdfinfo', ['-box', '-f', '1', '-l', '99', pdf], { encoding: 'utf8' });
  const pages: { media: number[]; crop: number[] }[] = [];
  for (const m of out.matchAll(/^Page\s+(\d+) (MediaBox|CropBox):\s+(.*)$/gm)) {
    const i = Number(m[1]) - 1;
    pages[i] ??= { media: [], crop: [] };
    pages[i][m[2] === 'MediaBox' ? 'media' : 'crop'] = m[3].trim().split(/\s+/).map(Number);
  }
  return pages;
}

async function openCrop(page: Page) {
  await page.getByRole('button', { name: 'PDF-инструменты' }).click();
  await page.getByRole('navigation', { name: 'Инструменты' }).getByRole('button', { name: 'Обрезать' }).click();
}

const said = (page: Page, text: string) => expect(page.locator('.pt-message', { hasText: text }).first()).toBeVisible();

/** The selection frame relative to the preview, in display pixels, and the preview's size. */
async function selection(tab: Locator) {
  const c = (await tab.locator('.crop-canvas').boundingBox())!;
  const s = (await tab.locator('.crop-sel').boundingBox())!;
  return { x: s.x - c.x, y: s.y - c.y, w: s.width, h: s.height, dw: c.width, dh: c.height };
}

/** A point of the preview given as shares of its size, in page coordinates. */
async function at(tab: Locator, fx: number, fy: number) {
  const c = (await tab.locator('.crop-canvas').boundingBox())!;
  return { x: c.x + fx * c.width, y: c.y + fy * c.height };
}

async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
}

async function centreOf(l: Locator) {
  const b = (await l.boundingBox())!;
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

/** Expects the default selection: 70 % of the preview, centred. */
async function expectDefault(tab: Locator) {
  const s = await selection(tab);
  expect(s.w).toBeCloseTo(0.7 * s.dw, -0.5);
  expect(s.h).toBeCloseTo(0.7 * s.dh, -0.5);
  expect(s.x).toBeCloseTo(0.15 * s.dw, -0.5);
  expect(s.y).toBeCloseTo(0.15 * s.dh, -0.5);
}

test('a PDF page: pages, zoom, a drawn and adjusted selection, one page and all pages saved', async ({
  home: page,
  orvek,
}) => {
  await openCrop(page);
  const tab = page.locator('#tab-crop');
  await expect(tab.getByRole('button', { name: 'Обрезать', exact: true })).toBeDisabled();
  await expect(tab.locator('.crop-stage')).toBeHidden();
  await tab.getByRole('button', { name: 'Обрезать', exact: true }).dispatchEvent('click');
  await said(page, 'Сначала выберите файл и область');

  await orvek.drop([SIZES]);
  await expect(tab.locator('.pt-file')).toHaveText('sizes.pdf');
  await expect(tab.locator('.crop-pages__label')).toHaveText('Стр 1 / 3');
  await expect(tab.getByTitle('Предыдущая страница')).toBeDisabled();
  await expect(tab.getByText('Обрезать все страницы по этой рамке')).toBeVisible();
  await expect(tab.locator('.crop-zoom__label')).toHaveText('100%');
  await expect(tab.getByRole('button', { name: 'Сохранить…' })).toBeDisabled();
  await expectDefault(tab);

  // A cut-out of page 1, then the next page: the cut-out goes and the selection is the default.
  await tab.getByRole('button', { name: 'Обрезать', exact: true }).click();
  await said(page, 'Предпросмотр готов — нажмите «Сохранить»');
  await expect(tab.locator('.crop-result')).toBeVisible();
  await expect(tab.getByRole('button', { name: 'Сохранить…' })).toBeEnabled();
  await tab.getByTitle('Следующая страница').click();
  await expect(tab.locator('.crop-pages__label')).toHaveText('Стр 2 / 3');
  await expect(tab.locator('.crop-result')).toBeHidden();
  await expect(tab.getByRole('button', { name: 'Сохранить…' })).toBeDisabled();
  await tab.getByRole('button', { name: 'Сохранить…' }).dispatchEvent('click');
  await said(page, 'Сначала нажмите «Обрезать»');
  await tab.getByTitle('Следующая страница').click();
  await expect(tab.locator('.crop-pages__label')).toHaveText('Стр 3 / 3');
  await expect(tab.getByTitle('Следующая страница')).toBeDisabled();
  await expectDefault(tab);

  // Ctrl and the wheel zoom around the pointer; the buttons step by 1.25; "По размеру" fits.
  const viewport = tab.locator('.crop-viewport');
  await viewport.scrollIntoViewIfNeeded();
  const vb = (await viewport.boundingBox())!;
  const pointer = { x: vb.x + vb.width * 0.6, y: vb.y + 120 };
  const before = (await tab.locator('.crop-canvas').boundingBox())!;
  await page.mouse.move(pointer.x, pointer.y);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await expect(tab.locator('.crop-zoom__label')).toHaveText('115%');
  const after = (await tab.locator('.crop-canvas').boundingBox())!;
  expect(pointer.x - after.x).toBeCloseTo((pointer.x - before.x) * 1.15, -0.5);
  expect(pointer.y - after.y).toBeCloseTo((pointer.y - before.y) * 1.15, -0.5);
  await tab.getByTitle('Увеличить').click();
  await expect(tab.locator('.crop-zoom__label')).toHaveText('144%');
  await tab.getByRole('button', { name: 'По размеру' }).click();
  await expect(tab.locator('.crop-zoom__label')).toHaveText('100%');
  await expectDefault(tab);

  // Panning with Space held moves the view, not the selection.
  await tab.getByTitle('Увеличить').click();
  await tab.getByTitle('Увеличить').click();
  const selBefore = await selection(tab);
  const scrollBefore = await viewport.evaluate((el) => el.scrollLeft);
  await page.keyboard.down('Space');
  await expect(viewport).toHaveClass(/crop-viewport--pan/);
  await drag(page, { x: vb.x + 400, y: vb.y + 100 }, { x: vb.x + 250, y: vb.y + 100 });
  await page.keyboard.up('Space');
  await expect(viewport).not.toHaveClass(/crop-viewport--pan/);
  expect(await viewport.evaluate((el) => el.scrollLeft)).toBeCloseTo(scrollBefore + 150, -0.5);
  expect(await selection(tab)).toEqual(selBefore);

  // Small enough to see the whole page, then a selection drawn and widened to the right edge.
  for (let i = 0; i < 4; i++) await tab.getByTitle('Уменьшить').click();
  await expect(tab.locator('.crop-zoom__label')).toHaveText('64%');
  await viewport.scrollIntoViewIfNeeded();
  // Drawn from below the selection up to the right, so the press is on an empty spot.
  await drag(page, await at(tab, 0.1, 0.9), await at(tab, 0.6, 0.4));
  let s = await selection(tab);
  expect(s.x / s.dw).toBeCloseTo(0.1, 2);
  expect(s.y / s.dh).toBeCloseTo(0.4, 2);
  expect(s.w / s.dw).toBeCloseTo(0.5, 2);
  expect(s.h / s.dh).toBeCloseTo(0.5, 2);
  const east = await centreOf(tab.locator('.crop-handle--e'));
  await drag(page, east, { x: east.x + s.dw, y: east.y + 40 });
  s = await selection(tab);
  expect(s.x / s.dw).toBeCloseTo(0.1, 2);
  expect(s.x + s.w).toBeCloseTo(s.dw, 0);
  expect(s.h / s.dh).toBeCloseTo(0.5, 2);
  await screenshot(page, 'pdftools-crop');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await screenshot(page, 'pdftools-crop-light');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('midnight');

  await tab.getByRole('button', { name: 'Обрезать', exact: true }).click();
  await said(page, 'Предпросмотр готов — нажмите «Сохранить»');
  // Page 3 is previewed at 140 dpi: 1540 × 1190 pixels.
  const cut = await tab.locator('.crop-result__canvas').evaluate((c: HTMLCanvasElement) => [c.width, c.height]);
  expect(cut[0]).toBeCloseTo(1386, -1);
  expect(cut[1]).toBeCloseTo(595, -1);

  // One page: a one-page file with the box of the selection in points.
  const one = join(WORK, 'page3');
  await orvek.queueDialogs([one]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await said(page, 'Готово');
  await expect(tab.locator('.pt-result')).toContainText(`Сохранено: ${one}.pdf`);
  const want = [79.2, 61.2, 792, 367.2];
  const onePages = boxes(`${one}.pdf`);
  expect(onePages).toHaveLength(1);
  onePages[0].media.forEach((v, i) => expect(v).toBeCloseTo(want[i], -1));
  expect(onePages[0].crop).toEqual(onePages[0].media);

  // All pages: the rectangle mapped with page 3's size on every page (the PDF library keeps
  // each box within its own page).
  await tab.getByText('Обрезать все страницы по этой рамке').click();
  const all = join(WORK, 'all.pdf');
  await orvek.queueDialogs([all]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await expect(tab.locator('.pt-result')).toContainText(`Сохранено: ${all}`);
  const [llx, lly, urx, ury] = onePages[0].media;
  expect(boxes(all)).toEqual(
    boxes(SIZES).map(({ media: [, , w, h] }) => {
      const box = [llx, lly, Math.min(urx, w), Math.min(ury, h)];
      return { media: box, crop: box };
    }),
  );

  // A cancelled dialog changes nothing.
  await orvek.queueDialogs(['']);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await expect(tab.locator('.pt-result')).toContainText(`Сохранено: ${all}`);
});

/** The page content of a PDF as qpdf writes it out uncompressed. */
const contentOf = (pdf: string) =>
  execFileSync('qpdf', ['--qdf', '--object-streams=disable', pdf, '-'], { encoding: 'latin1' });

test('a PDF cropped to its upper half: what is outside leaves the file unless unticked', async ({
  home: page,
  orvek,
}) => {
  const pdf = join(WORK, 'two-lines.pdf');
  writeFileSync(
    pdf,
    a4PdfOf([
      'BT /F1 24 Tf 72 760 Td (Upper words) Tj ET 0 0 1 rg 72 80 450 200 re f BT /F1 24 Tf 72 40 Td (Lower words) Tj ET',
    ]),
  );
  await openCrop(page);
  const tab = page.locator('#tab-crop');
  await orvek.drop([pdf]);
  await expect(tab.locator('.pt-file')).toHaveText('two-lines.pdf');
  const remove = tab.getByRole('checkbox', { name: 'Удалить содержимое за рамкой' });
  await expect(remove).toBeVisible();
  await expect(remove).toBeChecked();
  // Small enough for the whole page to be in view.
  for (let i = 0; i < 5; i++) await tab.getByTitle('Уменьшить').click();
  await expect(tab.locator('.crop-zoom__label')).toHaveText('33%');
  await tab.locator('.crop-viewport').scrollIntoViewIfNeeded();
  await drag(page, await at(tab, 0.02, 0.02), await at(tab, 0.98, 0.5));
  await tab.getByRole('button', { name: 'Обрезать', exact: true }).click();
  await said(page, 'Предпросмотр готов — нажмите «Сохранить»');
  await tab.locator('.crop-remove').scrollIntoViewIfNeeded();
  await screenshot(page, 'pdftools-crop-remove');

  const trimmed = join(WORK, 'upper.pdf');
  await orvek.queueDialogs([trimmed]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await expect(tab.locator('.pt-result')).toContainText(`Сохранено: ${trimmed}`);
  expect(contentOf(trimmed)).toContain('(Upper words)');
  expect(contentOf(trimmed)).not.toContain('(Lower words)');
  expect(contentOf(trimmed)).not.toContain('450 200 re');

  await remove.uncheck();
  const hidden = join(WORK, 'upper-hidden.pdf');
  await orvek.queueDialogs([hidden]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await expect(tab.locator('.pt-result')).toContainText(`Сохранено: ${hidden}`);
  expect(contentOf(hidden)).toContain('(Lower words)');
  expect(boxes(hidden)).toEqual(boxes(trimmed));
});

test('an image: a moved and resized selection saved as a PNG of that size; bad files', async ({
  home: page,
  orvek,
}) => {
  const png = join(WORK, 'Фото.png');
  writeFileSync(png, twoColourPng(600, 200));
  await openCrop(page);
  const tab = page.locator('#tab-crop');
  await orvek.queueDialogs([png]);
  await tab.getByRole('button', { name: 'Выбрать файл…' }).click();
  await expect(tab.locator('.pt-file')).toHaveText('Фото.png');
  await expect(tab.locator('.crop-pages')).toBeHidden();
  await expect(tab.locator('.crop-all')).toBeHidden();
  // A picture has nothing hidden outside its cut-out.
  await expect(tab.locator('.crop-remove')).toBeHidden();
  await tab.locator('.crop-viewport').scrollIntoViewIfNeeded();
  await expectDefault(tab);

  // Moved to the top left corner (and no further), then its top left handle dragged across the
  // bottom right one: the rectangle turns round instead of getting a negative size.
  let s = await selection(tab);
  const frame = await at(tab, 0.5, 0.5);
  await drag(page, frame, { x: frame.x - s.dw, y: frame.y - s.dh });
  s = await selection(tab);
  expect(s.x).toBeCloseTo(0, 1);
  expect(s.y).toBeCloseTo(0, 1);
  expect(s.w / s.dw).toBeCloseTo(0.7, 2);
  const nw = await centreOf(tab.locator('.crop-handle--nw'));
  await drag(page, nw, { x: nw.x + 0.9 * s.dw, y: nw.y + 0.9 * s.dh });
  s = await selection(tab);
  expect(s.x / s.dw).toBeCloseTo(0.7, 2);
  expect(s.y / s.dh).toBeCloseTo(0.7, 2);
  expect(s.w / s.dw).toBeCloseTo(0.2, 2);
  expect(s.h / s.dh).toBeCloseTo(0.2, 2);

  await tab.getByRole('button', { name: 'Обрезать', exact: true }).click();
  await said(page, 'Предпросмотр готов — нажмите «Сохранить»');
  const cut = await tab.locator('.crop-result__canvas').evaluate((el: HTMLCanvasElement) => ({
    w: el.width,
    h: el.height,
  }));
  expect(cut.w).toBeCloseTo(120, -0.5);
  expect(cut.h).toBeCloseTo(40, -0.5);
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await tab.locator('.crop-result').scrollIntoViewIfNeeded();
  await screenshot(page, 'pdftools-crop-image-light');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('midnight');

  // The user types a name without an extension: the source's is added.
  const out = join(WORK, 'кусок');
  await orvek.queueDialogs([out]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await said(page, 'Готово');
  await expect(tab.locator('.pt-result')).toContainText(`${out}.png`);
  expect(pngSize(`${out}.png`)).toEqual(cut);
  await expect(tab.locator('.pt-result').getByRole('button', { name: 'Открыть папку' })).toBeVisible();

  // Changing the selection makes the cut-out stale; a click on an empty spot gives the default.
  const empty = await at(tab, 0.3, 0.3);
  await page.mouse.click(empty.x, empty.y);
  await expect(tab.locator('.crop-result')).toBeHidden();
  await expect(tab.getByRole('button', { name: 'Сохранить…' })).toBeDisabled();
  await expectDefault(tab);

  // Files that cannot be shown keep the open one and its selection usable.
  const broken = join(WORK, 'broken.png');
  writeFileSync(broken, 'not a picture at all');
  await orvek.drop([broken]);
  await said(page, 'декодирование изображения');
  const brokenPdf = join(WORK, 'broken.pdf');
  writeFileSync(brokenPdf, '%PDF-1.7 nothing');
  await orvek.drop([brokenPdf]);
  await said(page, 'размеры страницы');
  await orvek.queueDialogs([join(WORK, 'notes.txt')]);
  await tab.locator('.pt-drop').click();
  await said(page, 'Поддерживаются PDF, PNG и JPEG');
  await expect(tab.locator('.pt-file')).toHaveText('Фото.png');
  await expect(page.locator('.pt-overlay')).toHaveCount(0);
  await expectDefault(tab);
  await tab.getByRole('button', { name: 'Обрезать', exact: true }).click();
  const again = join(WORK, 'again.png');
  await orvek.queueDialogs([again]);
  await tab.getByRole('button', { name: 'Сохранить…' }).click();
  await expect.poll(() => existsSync(again)).toBe(true);
  const size = pngSize(again);
  expect(size.w).toBeCloseTo(420, -0.5);
  expect(size.h).toBeCloseTo(140, -0.5);
});
