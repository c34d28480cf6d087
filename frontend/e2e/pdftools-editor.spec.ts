import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from '@playwright/test';
import { test, expect, screenshot, type Orvek } from './fixtures';
import { a4PdfOf, pixelsWhere, renderPage } from './builders';

const WORK = mkdtempSync(join(tmpdir(), 'orvek-editor-e2e-'));

/** A PDF of A4 pages; page n has a black block 100 pt square whose top left is at blocks[n]
 * (points from the top left of the page). */
const blocksPdf = (blocks: [number, number][]) =>
  a4PdfOf(blocks.map(([x, y]) => `0 0 0 rg ${x} ${842 - y - 100} 100 100 re f`));

const BLOCKS: [number, number][] = [
  [60, 60],
  [250, 600],
  [430, 700],
];
const DOC = join(WORK, 'три страницы.pdf');
writeFileSync(DOC, blocksPdf(BLOCKS));

const render = renderPage;
const where = pixelsWhere;

const dark = (r: number, g: number, b: number) => r < 60 && g < 60 && b < 60;
const red = (r: number, g: number, b: number) => r > 170 && g < 90 && b < 90;
const blue = (r: number, g: number, b: number) => b > 170 && r < 90 && g < 140;
const green = (r: number, g: number, b: number) => g > 120 && r < 80 && b < 110;
const coloured = (r: number, g: number, b: number) => Math.max(r, g, b) - Math.min(r, g, b) > 60;

/** Surface pixels (132 dpi) to points (72 dpi). */
const PT = 72 / 132;

async function openEditor(page: Page): Promise<Locator> {
  await page.getByRole('button', { name: 'PDF-инструменты' }).click();
  await page
    .getByRole('navigation', { name: 'Инструменты' })
    .getByRole('button', { name: 'Редактировать PDF' })
    .click();
  return page.locator('#tab-pdf-edit');
}

const said = (page: Page, text: string) => expect(page.locator('.pt-message', { hasText: text }).first()).toBeVisible();

async function dialogsAsked(orvek: Orvek): Promise<number> {
  const res = await fetch(new URL('/api/test/dialogs', orvek.url), { headers: { 'X-Orvek-Token': orvek.token } });
  return ((await res.json()) as { asked: unknown[] }).asked.length;
}

/** A drag over the surface between two surface pixels, in steps. */
async function drag(page: Page, surface: Locator, from: [number, number], to: [number, number]): Promise<void> {
  const box = (await surface.boundingBox())!;
  const bitmap = await surface.evaluate((c: HTMLCanvasElement) => ({ w: c.width, h: c.height }));
  const at = ([x, y]: [number, number]) => [box.x + (x * box.width) / bitmap.w, box.y + (y * box.height) / bitmap.h];
  const [x1, y1] = at(from);
  const [x2, y2] = at(to);
  await page.mouse.move(x1, y1);
  await page.mouse.down();
  await page.mouse.move(x2, y2, { steps: 8 });
  await page.mouse.up();
}

/** The surface's pixel at a surface point: [r, g, b, a]. */
const pixel = (surface: Locator, x: number, y: number) =>
  surface.evaluate(
    (c: HTMLCanvasElement, [px, py]) => Array.from(c.getContext('2d')!.getImageData(px, py, 1, 1).data),
    [x, y],
  );

async function zoomBy(page: Page, surface: Locator, notches: number): Promise<void> {
  const box = (await surface.boundingBox())!;
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.keyboard.down('Control');
  for (let i = 0; i < Math.abs(notches); i++) await page.mouse.wheel(0, notches < 0 ? 100 : -100);
  await page.keyboard.up('Control');
}

test('the editor: marks on page 2 of three, undo and redo, and a saved copy with only that page changed', async ({
  home: page,
  orvek,
}) => {
  test.slow(); // two working copies are made, and pages are rendered again for saving
  const tab = await openEditor(page);
  const surface = tab.locator('canvas.pe-surface');
  const save = tab.getByRole('button', { name: 'Сохранить PDF…' });
  const undo = tab.getByRole('button', { name: 'Отменить (Ctrl+Z)' });
  const redo = tab.getByRole('button', { name: 'Вернуть (Ctrl+Y)' });
  await expect(tab.locator('.pe-status')).toHaveText(
    'Откройте документ. Страница показывается в масштабе 100%. Ctrl + колёсико мыши — масштаб.',
  );
  await expect(tab.locator('.pe-page-label')).toHaveText('—');
  for (const b of [save, undo, redo, tab.getByRole('button', { name: 'Следующая страница' })])
    await expect(b).toBeDisabled();

  await screenshot(page, 'pdftools-editor-empty');

  await orvek.queueDialogs([DOC]);
  await tab.getByRole('button', { name: 'Открыть PDF…' }).click();
  await expect(tab.locator('.pe-page-label')).toHaveText('Стр. 1 / 3', { timeout: 20_000 });
  await expect(tab.locator('.pe-status')).toHaveText(
    'Карандаш. Рисуйте мышью. Ctrl+Z — отменить, Ctrl+Y — вернуть. Ctrl + колёсико — масштаб.',
  );
  await expect(tab.getByRole('button', { name: 'Предыдущая страница' })).toBeDisabled();
  expect(await surface.evaluate((c: HTMLCanvasElement) => [c.width, c.height])).toEqual([1091, 1544]);

  // Nothing edited yet: the button is off, and pressing it anyway asks for no file.
  await expect(save).toBeDisabled();
  const asked = await dialogsAsked(orvek);
  await save.evaluate((b: HTMLButtonElement) => {
    b.disabled = false;
    b.click();
  });
  await said(page, 'Нет правок для сохранения');
  expect(await dialogsAsked(orvek)).toBe(asked);

  await tab.getByRole('button', { name: 'Следующая страница' }).click();
  await expect(tab.locator('.pe-page-label')).toHaveText('Стр. 2 / 3');
  await expect(tab.getByRole('button', { name: 'Следующая страница' })).toBeEnabled();
  await tab.locator('.pe-viewport').scrollIntoViewIfNeeded();
  // Drawing happens zoomed out: the marks must still land under the pointer.
  await zoomBy(page, surface, -7);
  await expect(tab.locator('.pe-stage')).toHaveAttribute('data-zoom', '0.44');

  // A red pencil stroke, 10 px.
  await tab.getByRole('button', { name: 'Красный' }).click();
  await tab.getByLabel('Толщина линии').evaluate((el: HTMLInputElement) => {
    el.value = '10';
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await expect(tab.locator('.pe-thickness__value')).toHaveText('10');
  await drag(page, surface, [200, 300], [500, 300]);
  await expect(undo).toBeEnabled();
  await expect(save).toBeEnabled();
  expect((await pixel(surface, 350, 300)).slice(0, 4)).toEqual([220, 38, 38, 255]);
  await screenshot(page, 'pdftools-editor-stroke');

  // A filled blue rectangle: drawn, undone, redone.
  await tab.getByRole('button', { name: 'Квадрат' }).click();
  await expect(tab.locator('.pe-status')).toHaveText(/^Квадрат\. Клик по фигуре — выбрать и перетащить\./);
  await tab.getByRole('button', { name: 'Синий' }).click();
  await tab.getByText('Заливка').click();
  await drag(page, surface, [600, 200], [800, 400]);
  await expect(tab.getByRole('button', { name: 'Удалить выбранную фигуру (Del)' })).toBeEnabled();
  expect(await pixel(surface, 700, 300)).toEqual([37, 99, 235, 255]);
  await page.keyboard.press('Control+z');
  expect((await pixel(surface, 700, 300))[3]).toBe(0);
  await expect(redo).toBeEnabled();
  await redo.click();
  expect(await pixel(surface, 700, 300)).toEqual([37, 99, 235, 255]);
  await undo.click();
  await page.keyboard.press('Control+y');
  expect(await pixel(surface, 700, 300)).toEqual([37, 99, 235, 255]);
  await expect(redo).toBeDisabled();

  // A green filled ellipse, then the rectangle selected again to show its handles.
  await tab.getByRole('button', { name: 'Эллипс' }).click();
  await tab.getByRole('button', { name: 'Зелёный' }).click();
  await drag(page, surface, [300, 700], [700, 1000]);
  await tab.getByRole('button', { name: 'Квадрат' }).click();
  await drag(page, surface, [700, 300], [700, 300]);
  await expect(tab.getByRole('switch')).toBeChecked();
  await screenshot(page, 'pdftools-editor-shapes-midnight');
  await page.getByLabel('Тема оформления').selectOption('light');
  await screenshot(page, 'pdftools-editor-shapes-light');
  await page.getByLabel('Тема оформления').selectOption('midnight');

  // Page 3 has its own (empty) history; page 2 keeps its marks.
  await tab.getByRole('button', { name: 'Следующая страница' }).click();
  await expect(tab.locator('.pe-page-label')).toHaveText('Стр. 3 / 3');
  await expect(undo).toBeDisabled();
  expect((await pixel(surface, 350, 300))[3]).toBe(0);
  await page.keyboard.press('Control+z');
  await tab.getByRole('button', { name: 'Предыдущая страница' }).click();
  await expect(tab.locator('.pe-page-label')).toHaveText('Стр. 2 / 3');
  await expect(undo).toBeEnabled();
  await expect.poll(() => pixel(surface, 350, 300)).toEqual([220, 38, 38, 255]);

  // The eraser takes the middle out of the red line (not the page under it).
  await tab.getByRole('button', { name: 'Ластик' }).click();
  await drag(page, surface, [350, 270], [350, 330]);
  await expect.poll(async () => (await pixel(surface, 350, 300))[3]).toBe(0);

  // What the screen shows of page 2 (the picture with the marks over it), kept to compare with
  // the saved page as the editor shows it next.
  const shown = (keep: boolean) =>
    tab.evaluate(async (t, keep) => {
      const img = t.querySelector('.pe-picture') as HTMLImageElement;
      await img.decode();
      const surf = t.querySelector('.pe-surface') as HTMLCanvasElement;
      const c = document.createElement('canvas');
      c.width = surf.width;
      c.height = surf.height;
      const g = c.getContext('2d')!;
      g.drawImage(img, 0, 0, c.width, c.height);
      g.drawImage(surf, 0, 0);
      const now = g.getImageData(0, 0, c.width, c.height).data;
      const w = window as unknown as { shownBefore?: Uint8ClampedArray };
      if (keep) {
        w.shownBefore = now;
        return { far: 0, mean: 0 };
      }
      const before = w.shownBefore!;
      let far = 0;
      let sum = 0;
      for (let i = 0; i < now.length; i += 4) {
        let most = 0;
        for (let k = 0; k < 3; k++) {
          const d = Math.abs(now[i + k] - before[i + k]);
          sum += d;
          most = Math.max(most, d);
        }
        if (most > 80) far++;
      }
      return { far: far / (now.length / 4), mean: sum / ((now.length / 4) * 3) };
    }, keep);
  await shown(true);

  const out = join(WORK, 'с правками.pdf');
  await orvek.queueDialogs([out]);
  await save.click();
  await said(page, `PDF сохранён: ${out}`);
  expect(existsSync(out)).toBe(true);
  // The editor goes on with the saved file (made anew into its working copy, which takes a
  // while), on the same page, with nothing left to save.
  await expect(save).toBeDisabled();
  await expect(undo).toBeDisabled();
  await expect(page.locator('.pt-overlay')).toHaveCount(0, { timeout: 20_000 });
  await expect(tab.locator('.pe-page-label')).toHaveText('Стр. 2 / 3');

  // The saved page looks as the screen did, and its marks are paths: the file has no picture.
  const look = await shown(false);
  expect(look.far).toBeLessThan(0.005);
  expect(look.mean).toBeLessThan(2);
  expect(execFileSync('pdfimages', ['-list', out]).toString().trim().split('\n')).toHaveLength(2);

  const pages = execFileSync('pdfinfo', [out]).toString();
  expect(pages).toMatch(/Pages:\s+3\n/);
  const source = [1, 2, 3].map((n) => render(DOC, n));
  const saved = [1, 2, 3].map((n) => render(out, n));
  for (const i of [0, 2]) {
    // The untouched pages: the block where it was, no colour anywhere.
    const block = where(saved[i], dark);
    const want = where(source[i], dark);
    expect(Math.abs(block.minX - want.minX)).toBeLessThanOrEqual(2);
    expect(Math.abs(block.minY - want.minY)).toBeLessThanOrEqual(2);
    expect(Math.abs(block.maxX - want.maxX)).toBeLessThanOrEqual(2);
    expect(where(saved[i], coloured).n).toBe(0);
  }
  const p2 = saved[1];
  expect(Math.abs(where(p2, dark).minX - where(source[1], dark).minX)).toBeLessThanOrEqual(2);
  // Where the marks were drawn (surface pixels, lines 10 px wide), within 3 points.
  const near = (got: number, surfacePx: number) => expect(Math.abs(got - surfacePx * PT)).toBeLessThanOrEqual(3);
  const stroke = where(p2, red);
  expect(stroke.n).toBeGreaterThan(100);
  // Erased in the middle, down to the page.
  const gap = (Math.round(300 * PT) * p2.w + Math.round(350 * PT)) * 3;
  expect(p2.px.slice(gap, gap + 3)).toEqual(Buffer.from([255, 255, 255]));
  near(stroke.minX, 195);
  near(stroke.maxX, 505);
  near((stroke.minY + stroke.maxY) / 2, 300);
  const rect = where(p2, blue);
  near(rect.minX, 595);
  near(rect.maxX, 805);
  near(rect.minY, 195);
  near(rect.maxY, 405);
  // Filled: the middle is blue too.
  const mid = (Math.round(300 * PT) * p2.w + Math.round(700 * PT)) * 3;
  expect(blue(p2.px[mid], p2.px[mid + 1], p2.px[mid + 2])).toBe(true);
  const ellipse = where(p2, green);
  near(ellipse.minX, 295);
  near(ellipse.maxX, 705);
  near(ellipse.minY, 695);
  near(ellipse.maxY, 1005);
});

test('the editor: zoom limits, the eraser, shape keys, and keys typed in another tab', async ({
  home: page,
  orvek,
}) => {
  const tab = await openEditor(page);
  const surface = tab.locator('canvas.pe-surface');
  const stage = tab.locator('.pe-stage');
  await orvek.drop([DOC]);
  await expect(tab.locator('.pe-page-label')).toHaveText('Стр. 1 / 3', { timeout: 20_000 });
  // The label comes before the picture has loaded; the surface takes its size after.
  await expect(surface).toBeVisible();
  await tab.locator('.pe-viewport').scrollIntoViewIfNeeded();

  await zoomBy(page, surface, -12);
  await expect(stage).toHaveAttribute('data-zoom', '0.35');
  expect((await stage.boundingBox())!.width).toBeCloseTo(1091 * 0.35, 0);
  await zoomBy(page, surface, 50);
  await expect(stage).toHaveAttribute('data-zoom', '4');
  await zoomBy(page, surface, -40); // 4 - 40 × 0.08 = 0.8
  await expect(stage).toHaveAttribute('data-zoom', '0.8');

  // A stroke, a rectangle over it; the eraser takes the stroke and leaves the rectangle.
  await drag(page, surface, [100, 500], [700, 500]);
  await tab.getByRole('button', { name: 'Квадрат' }).click();
  await drag(page, surface, [300, 450], [400, 550]);
  await tab.getByRole('button', { name: 'Ластик' }).click();
  await expect(tab.locator('.pe-status')).toHaveText(
    'Ластик. Ластик стирает линии карандаша. Фигуры удаляются кнопкой корзины или клавишей Del. Ctrl + колёсико — масштаб.',
  );
  await drag(page, surface, [90, 500], [710, 500]);
  expect((await pixel(surface, 150, 500))[3]).toBe(0);
  expect((await pixel(surface, 300, 500))[3]).toBe(255); // the rectangle's left side
  await page.keyboard.press('Control+z');
  await expect.poll(async () => (await pixel(surface, 150, 500))[3]).toBe(255);

  // Shape keys: three quick nudges are one undo step; Ctrl+D twice; Delete; Escape.
  await tab.getByRole('button', { name: 'Квадрат' }).click();
  await drag(page, surface, [350, 460], [350, 460]); // selects the rectangle
  for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowRight');
  expect((await pixel(surface, 330, 520))[3]).toBe(255); // the left side is now at 330
  expect((await pixel(surface, 300, 520))[3]).toBe(0);
  await page.keyboard.press('Control+z');
  await expect.poll(async () => (await pixel(surface, 330, 520))[3]).toBe(0);
  expect((await pixel(surface, 300, 520))[3]).toBe(255);
  await drag(page, surface, [350, 460], [350, 460]);
  await page.keyboard.press('Control+d');
  await page.keyboard.press('Control+d');
  expect((await pixel(surface, 336, 586))[3]).toBe(255); // the second copy's left side (300 + 36)
  await screenshot(page, 'pdftools-editor-copies');
  await page.keyboard.press('Delete');
  await expect.poll(async () => (await pixel(surface, 336, 586))[3]).toBe(0);
  await page.keyboard.press('Escape');
  await expect(tab.getByRole('button', { name: 'Дублировать выбранную фигуру (Ctrl+D)' })).toBeDisabled();

  // Ctrl+Z typed in the organiser's search field leaves the drawing alone, and coming back
  // to the tab keeps the edits.
  const undo = tab.getByRole('button', { name: 'Отменить (Ctrl+Z)' });
  await expect(undo).toBeEnabled();
  expect((await pixel(surface, 336, 586))[3]).toBe(0);
  await page.getByRole('navigation', { name: 'Инструменты' }).getByRole('button', { name: 'Редактор страниц' }).click();
  const search = page.getByPlaceholder('Поиск по имени файла…');
  await search.fill('abc');
  await search.press('Control+z');
  await page
    .getByRole('navigation', { name: 'Инструменты' })
    .getByRole('button', { name: 'Редактировать PDF' })
    .click();
  await expect(tab.locator('.pe-page-label')).toHaveText('Стр. 1 / 3');
  expect((await pixel(surface, 336, 586))[3]).toBe(0);
  // A list box that has the focus while the editor shows takes its keys too.
  await page.getByLabel('Тема оформления').focus();
  await page.keyboard.press('Control+z');
  expect((await pixel(surface, 336, 586))[3]).toBe(0);
  await expect(undo).toBeEnabled();
  // Pressed on the surface's side, the same keys undo the deletion.
  await tab.locator('.pe-status').click();
  await page.keyboard.press('Control+z');
  await expect.poll(async () => (await pixel(surface, 336, 586))[3]).toBe(255);
});
