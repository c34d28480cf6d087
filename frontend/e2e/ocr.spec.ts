import { test, expect, screenshot, type Orvek } from './fixtures';
import type { Page } from '@playwright/test';
import { existsSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';

const DATA = resolve('../testdata/ocr');
const SCAN = join(DATA, 'scan_two_pages.pdf');
const OUT = mkdtempSync(join(tmpdir(), 'orvek-ocr-e2e-'));

async function openOcr(page: Page): Promise<void> {
  await page.locator('.tile[data-module="ocr"]').click();
  await expect(page.locator('#module-content .module__title')).toHaveText('OCR и сканы');
  await expect(page.getByRole('navigation', { name: 'Инструменты' }).locator('.side-nav__item')).toHaveText([
    'Распознать в текст',
    'PDF с поиском',
  ]);
}

/** The text a PDF carries, read back through the comparison's document reader. */
async function textLayer(orvek: Orvek, pdf: string): Promise<string> {
  const cmp = await orvek.call<{ rows: { leftText: string }[] }>('Compare', 'CompareDocuments', pdf, pdf);
  return cmp.rows.map((r) => r.leftText).join('\n');
}

const recPanel = (page: Page) => page.locator('#ocr-panel-recognize');
const srchPanel = (page: Page) => page.locator('#ocr-panel-searchable');
const toast = (page: Page, text: string) => page.locator('.ocr-toast', { hasText: text });

async function theme(page: Page, id: string): Promise<void> {
  await page.getByLabel('Тема оформления').selectOption(id);
}

/** The first word box and the picture, as the window shows them. */
async function boxGeometry(page: Page): Promise<{ left: number; width: number; imgWidth: number }> {
  const img = (await page.locator('.ocr-page__img').boundingBox())!;
  const box = (await page.locator('.ocr-box').first().boundingBox())!;
  return { left: (box.x - img.x) / img.width, width: box.width / img.width, imgWidth: img.width };
}

/** Records every state of the progress block as it changes: "shown|hidden width message". */
async function recordProgress(page: Page): Promise<void> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { seen: string[] }).seen = seen;
    const block = document.querySelector<HTMLElement>('#ocr-panel-searchable .ocr-progress')!;
    new MutationObserver(() => {
      const fill = block.querySelector<HTMLElement>('.ocr-progress__fill')!.style.width;
      const msg = block.querySelector('.ocr-progress__msg')!.textContent;
      const entry = `${block.hidden ? 'hidden' : 'shown'} ${fill} ${msg}`;
      if (seen.at(-1) !== entry) seen.push(entry);
    }).observe(block, { subtree: true, attributes: true, childList: true, characterData: true });
  });
}

const recorded = (page: Page) => page.evaluate(() => (window as unknown as { seen: string[] }).seen);

test('recognises a two-page scan: boxes, paging, copying and saving all text', async ({
  home: page,
  orvek,
  context,
}) => {
  await openOcr(page);
  const run = recPanel(page).getByRole('button', { name: 'Распознать', exact: true });
  const save = recPanel(page).getByRole('button', { name: 'Сохранить текст' });
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('Файл не выбран');
  await expect(run).toBeDisabled();
  await expect(save).toBeDisabled();
  await expect(page.locator('.ocr-viewer')).toBeHidden();
  await expect(recPanel(page).getByLabel('Язык распознавания')).toHaveValue('rus+eng');

  await orvek.queueDialogs([SCAN]);
  await recPanel(page).locator('.ocr-zone').click();
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('scan_two_pages.pdf');
  await expect(recPanel(page).locator('.ocr-file')).toHaveAttribute('title', SCAN);

  await run.click();
  await expect(page.locator('.ocr-spinner')).toBeVisible();
  await expect(page.locator('.ocr-spinner')).toBeHidden({ timeout: 20_000 });
  const text = page.locator('.ocr-text');
  await expect(text).toHaveValue(/Invoice number 2024 paid/);
  await expect(text).toHaveValue(/договор поставки/);
  await expect(page.locator('.ocr-pager__label')).toHaveText('Страница 1 из 2');
  await expect(page.getByRole('button', { name: 'Предыдущая страница' })).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Следующая страница' })).toBeEnabled();
  await expect(page.locator('.ocr-page__img')).toHaveAttribute('alt', 'Страница документа');
  expect(await page.locator('.ocr-page__img').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
  // One box per word, each with its word as tooltip.
  const boxes = page.locator('.ocr-box');
  expect(await boxes.count()).toBeGreaterThanOrEqual(10);
  await expect(page.locator('.ocr-box[title="Invoice"]')).toHaveCount(1);
  await screenshot(page, 'ocr-viewer-midnight');

  // The boxes keep their place on the picture at another display size.
  const normal = await boxGeometry(page);
  await page.setViewportSize({ width: 1700, height: 840 });
  const wide = await boxGeometry(page);
  expect(wide.imgWidth).toBeGreaterThan(normal.imgWidth + 100);
  expect(wide.left).toBeCloseTo(normal.left, 2);
  expect(wide.width).toBeCloseTo(normal.width, 2);
  await screenshot(page, 'ocr-viewer-wide');
  await page.setViewportSize({ width: 1280, height: 840 });

  const sw = page.getByRole('button', { name: 'Подсветка распознанного' });
  await expect(sw).toHaveAttribute('aria-pressed', 'true');
  await expect(sw).toHaveAttribute('title', 'Подсветить распознанные слова');
  await sw.click();
  await expect(sw).toHaveAttribute('aria-pressed', 'false');
  await expect(boxes.first()).toBeHidden();
  await sw.click();
  await expect(boxes.first()).toBeVisible();

  // Copying puts the page's text on the clipboard.
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.getByRole('button', { name: 'Копировать' }).click();
  await expect(toast(page, 'Текст страницы скопирован')).toBeVisible();
  const page1 = await text.inputValue();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(page1);

  // Saving before page 2 was viewed recognises it for the file.
  const out = join(OUT, 'текст');
  await orvek.queueDialogs([out]);
  await save.click();
  const saved = toast(page, `Сохранено: ${out}.txt`);
  await expect(saved).toBeVisible({ timeout: 20_000 });
  await expect(saved.getByRole('button')).toHaveText('Открыть папку');
  const file = readFileSync(out + '.txt', 'utf8');
  expect(file.startsWith(page1 + '\n\n')).toBe(true);
  expect(file).toContain('Tesseract.js');
  await saved.getByRole('button').click();
  await expect(saved).toHaveCount(0);

  // Page 2 now comes from the page cache, with the same text the file got.
  await page.getByRole('button', { name: 'Следующая страница' }).click();
  await expect(page.locator('.ocr-pager__label')).toHaveText('Страница 2 из 2');
  await expect(text).toHaveValue(/Tesseract\.js/);
  expect(file.endsWith(await text.inputValue())).toBe(true);
  await expect(page.getByRole('button', { name: 'Следующая страница' })).toBeDisabled();
  await expect(page.locator('.ocr-box[title="Tesseract.js"]')).toHaveCount(1);
  await screenshot(page, 'ocr-viewer-page2');
  await page.getByRole('button', { name: 'Предыдущая страница' }).click();
  await expect(page.locator('.ocr-pager__label')).toHaveText('Страница 1 из 2');
  await expect(text).toHaveValue(page1);

  const views = (await orvek.call<{ operation: string }[]>('App', 'ListOperations', 200)).filter(
    (e) => e.operation === 'view-page',
  );
  expect(views).toHaveLength(2);

  await theme(page, 'light');
  await screenshot(page, 'ocr-viewer-light');
  await theme(page, 'midnight');
});

test('makes a searchable PDF with progress and the text inside it', async ({ home: page, orvek }) => {
  await openOcr(page);
  await page.getByRole('navigation', { name: 'Инструменты' }).getByText('PDF с поиском').click();
  await expect(srchPanel(page)).toBeVisible();
  await expect(recPanel(page)).toBeHidden();
  const make = srchPanel(page).getByRole('button', { name: 'Создать PDF с поиском' });
  await expect(make).toBeDisabled();

  await orvek.queueDialogs([SCAN]);
  await srchPanel(page).getByRole('button', { name: 'Выбрать файл…' }).click();
  await expect(srchPanel(page).locator('.ocr-file')).toHaveText('scan_two_pages.pdf');

  await recordProgress(page);

  // A cancelled save dialog starts nothing.
  await orvek.queueDialogs(['']);
  await make.click();
  await expect(make).toBeEnabled();

  const out = join(OUT, 'с поиском');
  await orvek.queueDialogs([out]);
  await make.click();
  const progress = srchPanel(page).locator('.ocr-progress');
  // For a person to look at; the recorded states below are what the test checks.
  await screenshot(page, 'ocr-progress-midnight');
  const done = toast(page, `PDF с поиском готов: ${out}.pdf`);
  await expect(done).toBeVisible({ timeout: 30_000 });
  await expect(done.getByRole('button')).toHaveText('Открыть папку');
  await expect(progress).toBeHidden();
  await expect(make).toBeEnabled();

  const seen = await recorded(page);
  expect(seen[0]).toBe('shown 0% Подготовка…');
  expect(seen).toContain('shown 100% Страница 2 из 2… Обработка страницы 2/2…');
  expect(seen.at(-1)).toMatch(/^hidden /);

  // The written PDF has two pages and carries the recognised text.
  expect(existsSync(out + '.pdf')).toBe(true);
  expect(await orvek.call('OCR', 'OCRDocPageCount', out + '.pdf')).toBe(2);
  const layer = await textLayer(orvek, out + '.pdf');
  expect(layer).toContain('Invoice number 2024 paid');
  expect(layer).toContain('Tesseract.js');

  const ops = await orvek.call<{ operation: string; output: string }[]>('App', 'ListOperations', 200);
  expect(ops.find((e) => e.operation === 'searchable-pdf')?.output).toBe(out + '.pdf');
});

test('a searchable job stopped half way leaves no file and says so', async ({ home: page, orvek }) => {
  await openOcr(page);
  await page.getByRole('navigation', { name: 'Инструменты' }).getByText('PDF с поиском').click();
  await orvek.drop([SCAN]);
  await expect(srchPanel(page).locator('.ocr-file')).toHaveText('scan_two_pages.pdf');
  const out = join(OUT, 'отменённый.pdf');
  await orvek.queueDialogs([out]);
  await srchPanel(page).getByRole('button', { name: 'Создать PDF с поиском' }).click();
  const progress = srchPanel(page).locator('.ocr-progress');
  const stop = progress.getByRole('button', { name: 'Отменить' });
  await expect(stop).toBeVisible();
  await screenshot(page, 'ocr-progress-cancel');
  await stop.click();
  await expect(toast(page, 'Создание PDF отменено')).toBeVisible({ timeout: 20_000 });
  await expect(progress).toBeHidden();
  await expect(srchPanel(page).getByRole('button', { name: 'Создать PDF с поиском' })).toBeEnabled();
  expect(existsSync(out)).toBe(false);
  const ops = await orvek.call<{ operation: string; output: string }[]>('App', 'ListOperations', 200);
  expect(ops.some((e) => e.output === out)).toBe(false);
});

test('a searchable PDF from a dropped image, in the light theme', async ({ home: page, orvek }) => {
  // An image source: one recognition, and its own progress messages.
  await theme(page, 'light');
  await openOcr(page);
  await page.getByRole('navigation', { name: 'Инструменты' }).getByText('PDF с поиском').click();
  await orvek.drop([join(DATA, 'notes.docx'), join(DATA, 'tjs_simple.png')]);
  await expect(srchPanel(page).locator('.ocr-file')).toHaveText('tjs_simple.png');
  await recordProgress(page);
  const out = join(OUT, 'картинка.pdf');
  await orvek.queueDialogs([out]);
  await srchPanel(page).getByRole('button', { name: 'Создать PDF с поиском' }).click();
  await screenshot(page, 'ocr-progress-light');
  await expect(toast(page, `PDF с поиском готов: ${out}`)).toBeVisible({ timeout: 20_000 });
  // Without a page number the backend's message stands alone.
  expect(await recorded(page)).toEqual([
    'shown 0% Подготовка…',
    'shown 0% Распознавание изображения…',
    'shown 100% Страница 1 из 1… Готово',
    'hidden 100% Страница 1 из 1… Готово',
  ]);
  expect(await orvek.call('OCR', 'OCRDocPageCount', out)).toBe(1);
  await theme(page, 'midnight');
});

test('a dropped two-page TIFF is recognised page by page and made searchable', async ({ home: page, orvek }) => {
  const tif = join(DATA, 'scan_two_pages.tif');
  await openOcr(page);
  await orvek.drop([join(DATA, 'notes.docx'), tif]);
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('scan_two_pages.tif');
  await expect(page.locator('.ocr-toast')).toHaveCount(0);
  await recPanel(page).getByRole('button', { name: 'Распознать', exact: true }).click();
  const text = page.locator('.ocr-text');
  await expect(text).toHaveValue(/Invoice number 2024 paid/, { timeout: 20_000 });
  await expect(page.locator('.ocr-pager__label')).toHaveText('Страница 1 из 2');
  // The page shows the scan's own picture size, with the words' boxes over it.
  expect(
    await page.locator('.ocr-page__img').evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]),
  ).toEqual([1100, 260]);
  await expect(page.locator('.ocr-box[title="Invoice"]')).toHaveCount(1);
  await screenshot(page, 'ocr-tiff-page1');
  await page.getByRole('button', { name: 'Следующая страница' }).click();
  await expect(page.locator('.ocr-pager__label')).toHaveText('Страница 2 из 2');
  await expect(text).toHaveValue(/Tesseract\.js/);
  await screenshot(page, 'ocr-tiff-page2');

  // A damaged TIFF is said by its cause with the file's name, the library's words behind «Подробнее».
  const broken = join(OUT, 'испорчен.tif');
  writeFileSync(broken, readFileSync(tif).subarray(0, 8));
  await orvek.drop([broken]);
  await recPanel(page).getByRole('button', { name: 'Распознать', exact: true }).click();
  const failure = toast(page, 'Файл «испорчен.tif» повреждён или имеет другой формат.');
  await expect(failure).toBeVisible();
  await failure.getByRole('button', { name: 'Подробнее' }).click();
  await expect(failure.locator('.notice-detail__text')).toHaveText(
    'не удалось прочитать изображение: повреждённый TIFF: не удалось прочитать заголовок',
  );

  await page.getByRole('navigation', { name: 'Инструменты' }).getByText('PDF с поиском').click();
  await orvek.drop([tif]);
  await expect(srchPanel(page).locator('.ocr-file')).toHaveText('scan_two_pages.tif');
  const out = join(OUT, 'тифф');
  await orvek.queueDialogs([out]);
  await srchPanel(page).getByRole('button', { name: 'Создать PDF с поиском' }).click();
  await expect(toast(page, `PDF с поиском готов: ${out}.pdf`)).toBeVisible({ timeout: 30_000 });
  expect(await orvek.call('OCR', 'OCRDocPageCount', out + '.pdf')).toBe(2);
  const layer = await textLayer(orvek, out + '.pdf');
  expect(layer).toContain('Invoice number 2024 paid');
  expect(layer).toContain('Tesseract.js');
});

test('dropped files go to the active tab, the first supported one only', async ({ home: page, orvek }) => {
  await openOcr(page);
  await orvek.drop([join(DATA, 'notes.docx'), join(DATA, 'tjs_simple.png'), SCAN]);
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('tjs_simple.png');
  await expect(recPanel(page).getByRole('button', { name: 'Распознать', exact: true })).toBeEnabled();
  // Nothing usable in the drop: the file stays, and the message says what would do.
  await orvek.drop([join(DATA, 'notes.docx'), join(DATA, 'tjs_simple.txt')]);
  await expect(
    toast(page, 'Эти файлы не поддерживаются: «notes.docx» и ещё 1. Подойдут PDF, PNG и JPEG, а также TIFF и BMP.'),
  ).toBeVisible();
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('tjs_simple.png');
  await orvek.drop([join(DATA, 'notes.docx')]);
  await expect(
    toast(page, 'Этот тип файла не поддерживается: «notes.docx». Подойдут PDF, PNG и JPEG, а также TIFF и BMP.'),
  ).toBeVisible();
  await screenshot(page, 'ocr-drop-unsupported');
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('tjs_simple.png');

  await page.getByRole('navigation', { name: 'Инструменты' }).getByText('PDF с поиском').click();
  await orvek.drop([join(DATA, 'SCAN.JPG'), SCAN]);
  await expect(srchPanel(page).locator('.ocr-file')).toHaveText('SCAN.JPG');
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('tjs_simple.png');

  // A damaged PDF: the backend's own text, and no viewer left behind.
  await page.getByRole('navigation', { name: 'Инструменты' }).getByText('Распознать в текст').click();
  const bad = resolve('../testdata/pdf-damaged/bad1.pdf');
  await orvek.drop([bad]);
  await expect(recPanel(page).locator('.ocr-file')).toHaveText('bad1.pdf');
  await recPanel(page).getByRole('button', { name: 'Распознать', exact: true }).click();
  // Said by its cause with the file's name; the engine's own words behind «Подробнее».
  const failure = page.locator('.ocr-toast', { hasText: 'Файл «bad1.pdf» повреждён или это не PDF.' });
  await expect(failure).toBeVisible();
  await failure.getByRole('button', { name: 'Подробнее' }).click();
  await expect(failure.locator('.notice-detail__text')).toHaveText(/^не удалось прочитать PDF: /);
  await expect(page.locator('.ocr-viewer')).toBeHidden();
  await expect(recPanel(page).getByRole('button', { name: 'Сохранить текст' })).toBeDisabled();
});

test('without the engine the notice shows and the tools stay off', async ({ home: page, orvek }) => {
  const engine = join(orvek.dataDir, 'runtime', 'tesseract', 'tesseract');
  renameSync(engine, engine + '.off');
  try {
    await openOcr(page);
    const notice = page.locator('.ocr-notice');
    await expect(notice).toHaveText(
      'OCR недоступен Не найден движок распознавания (Tesseract). Инструменты распознавания отключены.',
    );
    await expect(notice.locator('b')).toHaveText('OCR недоступен');
    const nav = page.getByRole('navigation', { name: 'Инструменты' });
    for (const [tab, panel, file, names] of [
      [
        'Распознать в текст',
        recPanel(page),
        join(DATA, 'tjs_simple.png'),
        ['Выбрать файл…', 'Распознать', 'Сохранить текст'],
      ],
      ['PDF с поиском', srchPanel(page), SCAN, ['Выбрать файл…', 'Создать PDF с поиском']],
    ] as const) {
      await nav.getByText(tab).click();
      await orvek.drop([file]);
      await expect(panel.locator('.ocr-file')).toHaveText(basename(file));
      for (const name of names) await expect(panel.getByRole('button', { name, exact: true })).toBeDisabled();
      const zone = panel.locator('.ocr-zone');
      expect(await zone.evaluate((z) => [getComputedStyle(z).opacity, getComputedStyle(z).pointerEvents])).toEqual([
        '0.55',
        'none',
      ]);
    }
    await screenshot(page, 'ocr-unavailable-midnight');
    await theme(page, 'light');
    await page.getByRole('navigation', { name: 'Инструменты' }).getByText('Распознать в текст').click();
    await screenshot(page, 'ocr-unavailable-light');
    await theme(page, 'midnight');
  } finally {
    renameSync(engine + '.off', engine);
  }
});
