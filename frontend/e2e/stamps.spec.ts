import { test, expect, screenshot, type Orvek } from './fixtures';
import type { Locator, Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { a4PdfOf, pixelsWhere, renderPage, rgbaPng } from './builders';

const WORK = mkdtempSync(join(tmpdir(), 'orvek-stamps-e2e-'));
const DOCX = resolve('../testdata/docx/Docx4j_Russian.docx');

// ---- fixtures made here ----

/** A PDF of A4 pages, each with one line of text near its top. */
const a4Pdf = (lines: string[]) => a4PdfOf(lines.map((line) => `BT /F1 14 Tf 72 780 Td (${line}) Tj ET`));
const png = (width: number, height: number, rgba: number[]) => rgbaPng(width, height, () => rgba);
const render = renderPage;
const centreOf = pixelsWhere;

const SEAL = join(WORK, 'seal.png');
const SIGN = join(WORK, 'sign.png');
const DOC = join(WORK, 'Договор.pdf');
writeFileSync(SEAL, png(200, 200, [220, 20, 20, 255]));
writeFileSync(SIGN, png(300, 100, [20, 40, 200, 255]));
writeFileSync(DOC, a4Pdf(['Contract page one', 'Contract page two']));

// ---- helpers ----

async function openStamps(page: Page): Promise<void> {
  await page.locator('.tile[data-module="stamps"]').click();
  await expect(page.locator('#module-content .module__title')).toHaveText('Штампы и оформление');
  await expect(page.getByRole('navigation', { name: 'Инструменты' }).locator('.side-nav__item')).toHaveText([
    'Документ',
    'QR-код',
    'Водяной знак',
  ]);
}

async function answer(page: Page, title: string, value: string | null): Promise<void> {
  const box = page.locator(`.st-ask[aria-label="${title}"]:not(.modal-backdrop--closing *)`);
  await expect(box).toBeVisible();
  if (value === null) {
    await box.getByRole('button', { name: 'Отмена' }).click();
  } else {
    await box.locator('input').fill(value);
    await box.locator('input').press('Enter');
  }
  await expect(box).toBeHidden();
}

/** The screen said text in a corner message (the newest such, whose text is all of it). */
async function said(page: Page, text: string | RegExp): Promise<void> {
  await expect(page.locator('.toasts .toast > span:first-child').filter({ hasText: text }).last()).toHaveText(text);
}

const section = (page: Page, name: string) =>
  page.locator('.st-sec', { has: page.locator('.st-sec-name', { hasText: name }) });

async function theme(page: Page, id: string): Promise<void> {
  await page.getByLabel('Тема оформления').selectOption(id);
}

/** A marker's centre as page points, the way the screen shows it. */
async function markerPoints(marker: Locator, frame: Locator): Promise<{ x: number; y: number }> {
  const m = (await marker.boundingBox())!;
  const f = (await frame.boundingBox())!;
  const cx = m.x + m.width / 2 - f.x;
  const cy = m.y + m.height / 2 - f.y;
  return { x: (cx / f.width) * 595, y: (cy / f.height) * 842 };
}

test('library, placing by drag and click, turning, resizing, applying and saving', async ({ home: page, orvek }) => {
  await openStamps(page);
  const left = page.locator('.st-left').first();
  await expect(left.locator('.st-file')).toHaveText('Файл не выбран');
  await expect(page.locator('.st-total')).toHaveText('/ —');
  await expect(page.locator('.st-db-warning')).toBeHidden();

  // A new section of signatures, then a seal and a signature added through the boxes.
  await page.getByRole('button', { name: 'Новый раздел' }).click();
  await answer(page, 'Название раздела', 'Подписи директора');
  await answer(page, 'Тип: stamp (печать) или signature (подпись/штамп)', 'signature');
  await expect(section(page, 'Подписи директора')).toBeVisible();

  await orvek.queueDialogs([SEAL]);
  await section(page, 'Печать').getByRole('button', { name: 'Добавить' }).click();
  await answer(page, 'Название', 'Круглая');
  await orvek.queueDialogs([SIGN]);
  await section(page, 'Подписи директора').getByRole('button', { name: 'Добавить' }).click();
  await answer(page, 'Название', 'Иванов');

  for (const name of ['Печать', 'Подписи директора']) await section(page, name).locator('.st-sec-head').click();
  await section(page, 'Печать').getByText('Круглая').click();
  await section(page, 'Подписи директора').getByText('Иванов').click();
  const thumbs = page.locator('.st-thumb');
  await expect(thumbs).toHaveCount(2);
  await expect(thumbs.nth(0).locator('.st-thumb-caption')).toHaveText('Круглая · Печать');
  await screenshot(page, 'stamps-library');

  // Saving before applying says what to do first: the button is only marked disabled for
  // assistive technology and still answers a click.
  await page.locator('.st-tool--save').click({ force: true });
  await said(page, 'Сначала нажмите «Применить ко всему документу», затем сохраните результат.');

  await orvek.queueDialogs([DOC]);
  await page.getByRole('button', { name: 'Открыть документ' }).click();
  await expect(left.locator('.st-file')).toHaveText('Договор.pdf');
  await expect(page.locator('.st-total')).toHaveText('/ 2');
  const frame = page.locator('.st-frame');
  await expect(frame).toBeVisible();
  const image = page.locator('.st-page');
  await expect.poll(() => image.evaluate((i: HTMLImageElement) => i.naturalWidth)).toBeGreaterThan(0);

  // The seal dragged onto the middle of page 1.
  const box = (await image.boundingBox())!;
  await thumbs.nth(0).dragTo(frame, { targetPosition: { x: box.width / 2, y: box.height / 2 } });
  const seal = page.locator('.st-marker--seal');
  await expect(seal).toHaveCount(1);
  await seal.locator('.st-turn[title="Поворот вправо"]').click();
  await expect(seal).toHaveAttribute('style', /rotate\(90deg\)/);

  // The signature armed and clicked onto page 2, then widened from its right handle.
  await page.locator('.st-page-btn[title="Следующая страница"]').click();
  await expect(page.locator('.st-page-input')).toHaveValue('2');
  await expect(page.locator('.st-marker')).toHaveCount(0);
  await thumbs.nth(1).click();
  await expect(thumbs.nth(1)).toHaveClass(/st-thumb--armed/);
  await frame.click({ position: { x: box.width * 0.3, y: box.height * 0.8 } });
  const sign = page.locator('.st-marker--other');
  await expect(sign).toHaveCount(1);
  await expect(thumbs.nth(1)).not.toHaveClass(/st-thumb--armed/);
  // The markers are drawn again when the page picture finishes loading: measure a settled one.
  await expect.poll(() => image.evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth > 0)).toBe(true);
  let before = (await sign.boundingBox())!;
  await expect.poll(async () => (before = (await sign.boundingBox())!) !== null).toBe(true);
  const handle = (await sign.locator('.st-handle--e').boundingBox())!;
  await page.mouse.move(handle.x + 5, handle.y + 5);
  await page.mouse.down();
  await page.mouse.move(handle.x + 105, handle.y + 5, { steps: 5 });
  await page.mouse.up();
  // The handle follows the pointer's 100 pixels; the left side stays where it was.
  await expect.poll(async () => (await sign.boundingBox())?.width ?? 0).toBeGreaterThan(before.width + 90);
  const after = (await sign.boundingBox())!;
  expect(Math.abs(after.width - before.width - 100)).toBeLessThan(3);
  expect(Math.abs(after.x - before.x)).toBeLessThan(2);
  const signAt = await markerPoints(sign, frame);
  const signWidthPt = (after.width / box.width) * 595;
  await screenshot(page, 'stamps-page-signature');

  await page.locator('.st-page-btn[title="Предыдущая страница"]').click();
  await expect(seal).toHaveCount(1);
  let sealAt = await markerPoints(seal, frame);
  // Dropped in the middle (the pointer lands on a whole pixel, 0.75 point).
  expect(Math.abs(sealAt.x - 297.5)).toBeLessThan(1.5);
  expect(Math.abs(sealAt.y - 421)).toBeLessThan(1.5);
  // An opaque picture is blended by multiplying, as the saved file draws it.
  await expect(seal).toHaveClass(/st-marker--multiply/);
  await screenshot(page, 'stamps-page-seal');

  await page.getByRole('button', { name: 'Применить ко всему документу' }).click();
  await said(page, 'Готово. Теперь можно сохранить PDF.');
  await expect(page.locator('.st-tool--save')).toHaveClass(/st-tool--ready/);
  await screenshot(page, 'stamps-message');

  // The seal moved after applying: it is saved where the screen shows it now.
  const sealBox = (await seal.boundingBox())!;
  await page.mouse.move(sealBox.x + sealBox.width / 2, sealBox.y + sealBox.height / 2);
  await page.mouse.down();
  await page.mouse.move(sealBox.x + sealBox.width / 2 + 60, sealBox.y + sealBox.height / 2 + 40, { steps: 5 });
  await page.mouse.up();
  const movedAt = await markerPoints(seal, frame);
  expect(movedAt.x - sealAt.x).toBeGreaterThan(30);
  sealAt = movedAt;

  // An ordinary PDF: the marks where the screen showed them.
  const normal = join(WORK, 'normal.pdf');
  await page.locator('.st-tool--save').click();
  const options = page.locator('.st-save-box');
  await expect(options).toBeVisible();
  await expect(options.locator('.st-scan-options')).toBeVisible();
  await screenshot(page, 'stamps-save-options');
  await options.getByText('Обычный PDF', { exact: false }).click();
  await expect(options.locator('.st-scan-options')).toBeHidden();
  await orvek.queueDialogs([normal]);
  await options.getByRole('button', { name: 'Сохранить…' }).click();
  await expect.poll(() => existsSync(normal)).toBe(true);
  await expect(page.locator('.st-saved', { hasText: `Сохранено: ${normal}` })).toBeVisible();

  const p1 = render(normal, 1);
  const red = centreOf(p1, (r, g, b) => r > 180 && g < 80 && b < 80);
  expect(Math.abs(red.x - sealAt.x)).toBeLessThan(1.5);
  expect(Math.abs(red.y - sealAt.y)).toBeLessThan(1.5);
  expect(Math.abs(red.width - 107.7)).toBeLessThan(2.5);
  const p2 = render(normal, 2);
  const blue = centreOf(p2, (r, g, b) => b > 150 && r < 80 && g < 100);
  expect(Math.abs(blue.x - signAt.x)).toBeLessThan(3);
  expect(Math.abs(blue.y - signAt.y)).toBeLessThan(3);
  expect(Math.abs(blue.width - signWidthPt)).toBeLessThan(4);

  // As a scan: grey pictures, the seal still at the centre.
  const scan = join(WORK, 'scan.pdf');
  await page.locator('.st-tool--save').click();
  await options.locator('label', { hasText: 'Оттенки серого' }).click();
  await orvek.queueDialogs([scan]);
  await options.getByRole('button', { name: 'Сохранить…' }).click();
  await expect.poll(() => existsSync(scan)).toBe(true);
  const s1 = render(scan, 1);
  const dark = centreOf(s1, (r, g, b) => r < 150 && r === g && g === b && r > 40);
  expect(Math.abs(dark.x - sealAt.x)).toBeLessThan(5);
  const text = execFileSync('pdftotext', [scan, '-']).toString();
  expect(text.trim()).toBe('');

  // "Отменить" takes the last mark of the page, "Очистить" the rest.
  await page.getByRole('button', { name: 'Отменить' }).click();
  await expect(seal).toHaveCount(0);

  await theme(page, 'light');
  await page.locator('.st-page-btn[title="Следующая страница"]').click();
  await expect(sign).toHaveCount(1);
  await screenshot(page, 'stamps-page-light');
  await page.getByRole('button', { name: 'Очистить' }).click();
  await expect(sign).toHaveCount(0);
  await theme(page, 'midnight');
  expect(readFileSync(normal).subarray(0, 5).toString()).toBe('%PDF-');
});

test('a DOCX dropped on the screen is opened, a broken file says why', async ({ home: page, orvek }) => {
  await openStamps(page);
  await orvek.drop(['/tmp/photo.png', DOCX]);
  await expect(page.locator('.st-left').first().locator('.st-file')).toHaveText('Docx4j_Russian.docx', {
    timeout: 60_000,
  });
  await expect(page.locator('.st-total')).not.toHaveText('/ —');
  await expect
    .poll(() => page.locator('.st-page').evaluate((i: HTMLImageElement) => i.naturalWidth))
    .toBeGreaterThan(0);

  const broken = join(WORK, 'broken.pdf');
  writeFileSync(broken, '%PDF-1.7 nothing');
  await orvek.drop([broken]);
  await said(page, /broken\.pdf/);
  await screenshot(page, 'stamps-failure');
  // The open document stays.
  await expect(page.locator('.st-left').first().locator('.st-file')).toHaveText('Docx4j_Russian.docx');

  await page.locator('.st-tool--help').click();
  await expect(page.locator('.st-help')).toContainText('Быстрый старт');
  await screenshot(page, 'stamps-help');
  await page.keyboard.press('Escape');
});

/** Applies the marks and saves the result as an ordinary PDF under WORK; its path. */
async function applyAndSaveNormal(page: Page, orvek: Orvek, name: string): Promise<string> {
  await page.getByRole('button', { name: 'Применить ко всему документу' }).click();
  await said(page, 'Готово. Теперь можно сохранить PDF.');
  const out = join(WORK, name);
  await page.locator('.st-tool--save').click();
  await page.locator('.st-save-box').getByText('Обычный PDF', { exact: false }).click();
  await orvek.queueDialogs([out]);
  await page.locator('.st-save-box').getByRole('button', { name: 'Сохранить…' }).click();
  await expect.poll(() => existsSync(out)).toBe(true);
  return out;
}

/** The stamps screen with a one-page document open, on its QR tab: the tab's two columns. */
async function qrTabWith(page: Page, orvek: Orvek, name: string, line: string) {
  await openStamps(page);
  const doc = join(WORK, name);
  writeFileSync(doc, a4Pdf([line]));
  await orvek.queueDialogs([doc]);
  await page.getByRole('button', { name: 'Открыть документ' }).click();
  await expect(page.locator('.st-total')).toHaveText('/ 1');
  await page.getByRole('navigation', { name: 'Инструменты' }).getByRole('button', { name: 'QR-код' }).click();
  return { right: page.locator('.st-qr-right'), left: page.locator('.st-qr-left') };
}

test('QR tab: a Wi-Fi code made, placed, applied, read back; exported and deleted', async ({ home: page, orvek }) => {
  const { right, left } = await qrTabWith(page, orvek, 'qr-doc.pdf', 'QR page');
  await expect(left).toContainText('Создайте QR справа, чтобы перетащить его на документ.');
  await expect(right).toContainText('Сохранённых QR пока нет.');
  await right.getByLabel('Тип QR-кода').selectOption('wifi');
  await right.locator('[data-field="password"]').fill('secret 1');
  await right.getByRole('button', { name: 'Создать QR' }).click();
  await said(page, 'укажите имя сети (SSID)');
  // The form keeps what was typed.
  await expect(right.locator('[data-field="password"]')).toHaveValue('secret 1');
  await right.locator('[data-field="ssid"]').fill('Office');
  await right.getByRole('button', { name: 'Создать QR' }).click();
  await expect(right.locator('.st-qr-card')).toHaveCount(1);
  await expect(right.locator('[data-field="ssid"]')).toHaveValue('');
  await expect(left.locator('.st-thumb-caption')).toHaveText(['Wi-Fi: Office · Wi-Fi']);
  await screenshot(page, 'stamps-qr');

  // Armed and clicked onto the page, applied and saved; the code reads back from the page.
  await left.locator('.st-thumb').click();
  const frame = page.locator('.st-frame');
  const box = (await frame.boundingBox())!;
  await frame.click({ position: { x: box.width * 0.5, y: box.height * 0.5 } });
  await expect(page.locator('.st-marker[data-kind="qr"]')).toHaveCount(1);
  const out = await applyAndSaveNormal(page, orvek, 'qr-out.pdf');
  execFileSync('pdftoppm', ['-r', '200', '-png', '-singlefile', out, join(WORK, 'qr-page')]);
  const decoded = execFileSync('zbarimg', ['--raw', '-q', join(WORK, 'qr-page.png')])
    .toString()
    .trim();
  expect(decoded).toBe('WIFI:T:WPA;S:Office;P:secret 1;;');

  // Export through the answered dialog, then delete.
  const png = join(WORK, 'code.png');
  await orvek.queueDialogs([png]);
  await right.getByRole('button', { name: 'Экспорт PNG' }).click();
  const done = page.locator('.toast.st-saved', { hasText: 'QR сохранён:' });
  await expect(done.locator('span').first()).toHaveText(`QR сохранён: ${png}`);
  await expect(done.getByRole('button', { name: 'Открыть папку' })).toBeVisible();
  await screenshot(page, 'stamps-qr-saved');
  expect(readFileSync(png).subarray(1, 4).toString()).toBe('PNG');
  await right.getByRole('button', { name: 'Удалить' }).click();
  await page.locator('.confirm').getByRole('button', { name: 'Удалить' }).click();
  await expect(right.locator('.st-qr-card')).toHaveCount(0);
  await expect(left.locator('.st-thumb')).toHaveCount(0);
});

/** Payment details that pass every check. */
const PAYMENT = {
  name: 'ООО «Ромашка»',
  inn: '7707083893',
  kpp: '773601001',
  account: '40702810938000012345',
  bank: 'ПАО Сбербанк',
  bic: '044525225',
  corrAccount: '30101810400000000225',
  sum: '1 234,50',
  purpose: 'Оплата по счёту № 15',
};

async function fillPayment(right: Locator, changed: Partial<typeof PAYMENT> = {}): Promise<void> {
  await right.getByLabel('Тип QR-кода').selectOption('payment');
  for (const [field, value] of Object.entries({ ...PAYMENT, ...changed })) {
    await right.locator(`[data-field="${field}"]`).fill(value);
  }
}

test('QR tab: a payment code by the national standard, checked, placed and read back', async ({
  home: page,
  orvek,
}) => {
  const { right, left } = await qrTabWith(page, orvek, 'pay-doc.pdf', 'Invoice 15');
  // A wrong key digit in the account is caught before any code is made.
  await fillPayment(right, { account: '40702810038000012345' });
  await right.getByRole('button', { name: 'Создать QR' }).click();
  await said(page, 'счёт не сходится с БИК: проверьте номер счёта и БИК');
  await right.locator('[data-field="account"]').fill(PAYMENT.account);
  await right.getByRole('button', { name: 'Создать QR' }).click();
  await expect(left.locator('.st-thumb-caption')).toHaveText(['Платёж: ООО «Ромашка» · Платёж']);

  await left.locator('.st-thumb').click();
  const frame = page.locator('.st-frame');
  const box = (await frame.boundingBox())!;
  await frame.click({ position: { x: box.width * 0.7, y: box.height * 0.3 } });
  await expect(page.locator('.st-marker[data-kind="qr"]')).toHaveCount(1);
  await screenshot(page, 'stamps-qr-payment');
  await page.getByRole('combobox', { name: 'Тема оформления' }).selectOption('light');
  await screenshot(page, 'stamps-qr-payment-light');
  const out = await applyAndSaveNormal(page, orvek, 'pay-out.pdf');
  execFileSync('pdftoppm', ['-r', '200', '-png', '-singlefile', out, join(WORK, 'pay-page')]);
  const decoded = execFileSync('zbarimg', ['--raw', '-q', '-Sbinary', join(WORK, 'pay-page.png')])
    .toString()
    .trim();
  expect(decoded).toBe(
    'ST00012|Name=ООО «Ромашка»|PersonalAcc=40702810938000012345|BankName=ПАО Сбербанк|BIC=044525225|' +
      'CorrespAcc=30101810400000000225|Sum=123450|Purpose=Оплата по счёту № 15|PayeeINN=7707083893|KPP=773601001',
  );
});

test('office marks: «Копия верна» filled in, placed beside a payment code, saved as text', async ({
  home: page,
  orvek,
}) => {
  await openStamps(page);
  const doc = join(WORK, 'Акт.pdf');
  writeFileSync(doc, a4Pdf(['Act page one', 'Act page two']));
  await orvek.queueDialogs([doc]);
  await page.getByRole('button', { name: 'Открыть документ' }).click();
  await expect(page.locator('.st-total')).toHaveText('/ 2');

  const marks = section(page, 'Отметки');
  await marks.locator('.st-sec-head').click();
  await expect(marks.locator('.st-mark-kind')).toHaveText([
    'Копия верна',
    'Прошито и пронумеровано',
    'Входящий',
    'Согласовано',
    'Утверждаю',
  ]);
  const form = page.locator('.st-mark-form:not(.modal-backdrop--closing *)');
  // The binding note counts the open document's sheets.
  await marks.getByRole('button', { name: 'Прошито и пронумеровано' }).click();
  await expect(form.locator('[data-field="sheets"]')).toHaveValue('2');
  await form.getByRole('button', { name: 'Отмена' }).click();
  await expect(form).toBeHidden();

  await marks.getByRole('button', { name: 'Копия верна' }).click();
  await expect(form.locator('[data-field="date"]')).toHaveValue(/^\d\d\.\d\d\.20\d\d$/);
  await form.locator('[data-field="position"]').fill('Начальник отдела кадров');
  await form.locator('[data-field="name"]').fill('Е. Ю. Щёголева');
  await form.locator('[data-field="date"]').fill('31.02.2025');
  await form.getByRole('button', { name: 'Создать' }).click();
  await expect(form.locator('.st-error')).toHaveText('дата: введите её в виде ДД.ММ.ГГГГ, например 05.03.2025');
  await screenshot(page, 'stamps-mark-form');
  await form.locator('[data-field="date"]').fill('07.03.2025');
  await form.getByRole('button', { name: 'Создать' }).click();
  await expect(form).toBeHidden();

  // The new mark is ticked and armed: a click on the page places it.
  await expect(marks.locator('.st-item-label span')).toHaveText(['Копия верна — Е. Ю. Щёголева']);
  const thumb = page.locator('.st-right .st-thumb');
  await expect(thumb).toHaveClass(/st-thumb--armed/);
  const frame = page.locator('.st-frame');
  const box = (await frame.boundingBox())!;
  await frame.click({ position: { x: box.width * 0.68, y: box.height * 0.4 } });
  await expect(page.locator('.st-marker[data-kind="signature"]')).toHaveCount(1);

  // A payment code from the QR tab goes on the same page.
  const nav = page.getByRole('navigation', { name: 'Инструменты' });
  await nav.getByRole('button', { name: 'QR-код' }).click();
  const right = page.locator('.st-qr-right');
  await fillPayment(right);
  await right.getByRole('button', { name: 'Создать QR' }).click();
  // Codes of earlier tests may be in the library too: the newest comes first.
  const code = page.locator('.st-qr-left .st-thumb').first();
  await expect(code.locator('.st-thumb-caption')).toHaveText('Платёж: ООО «Ромашка» · Платёж');
  await code.click();
  await frame.click({ position: { x: box.width * 0.25, y: box.height * 0.4 } });
  await expect(page.locator('.st-marker[data-kind="qr"]')).toHaveCount(1);
  await nav.getByRole('button', { name: 'Документ' }).click();
  await expect(page.locator('.st-marker')).toHaveCount(2);
  await screenshot(page, 'stamps-mark-and-payment');
  await theme(page, 'light');
  await screenshot(page, 'stamps-mark-and-payment-light');
  await theme(page, 'midnight');

  const out = await applyAndSaveNormal(page, orvek, 'act-certified.pdf');
  const text = execFileSync('pdftotext', ['-enc', 'UTF-8', '-f', '1', '-l', '1', out, '-']).toString();
  for (const words of ['Act page one', 'Копия верна', 'Начальник отдела кадров', 'Е. Ю. Щёголева', '07.03.2025']) {
    expect(text).toContain(words);
  }
  // The frame of blue ink centred where the mark was placed.
  const ink = centreOf(render(out, 1), (r, g, b) => b > 120 && r < 90 && g < 110 && b - r > 60);
  expect(Math.abs((ink.minX + ink.maxX + 1) / 2 - 595 * 0.68)).toBeLessThan(3);
  expect(Math.abs((ink.minY + ink.maxY + 1) / 2 - 842 * 0.4)).toBeLessThan(3);
});

test('watermark tab: applied on page 1, leafed, left and re-entered, saved', async ({ home: page, orvek }) => {
  await openStamps(page);
  const nav = page.getByRole('navigation', { name: 'Инструменты' });
  await nav.getByRole('button', { name: 'Водяной знак' }).click();
  const left = page.locator('.st-wm-left');
  await expect(left).toContainText(
    'Откройте документ (кнопка «Открыть документ» сверху), чтобы наложить водяной знак.',
  );

  const doc = join(WORK, 'wm-doc.pdf');
  writeFileSync(doc, a4Pdf(['Page one text', 'Page two text']));
  await orvek.queueDialogs([doc]);
  await page.getByRole('button', { name: 'Открыть документ' }).click();
  await expect(page.locator('.st-total')).toHaveText('/ 2');
  await expect(left.getByRole('button', { name: 'Применить' })).toBeVisible();
  await expect(left.getByRole('button', { name: 'Сохранить' })).toBeDisabled();

  await left.locator('select').nth(1).selectOption('diagonal');
  await expect(left.locator('select').first()).toBeDisabled();
  await left.getByRole('button', { name: 'Применить' }).click();
  await expect(page.locator('.st-wm-outline')).toBeVisible();
  await expect(left.getByRole('button', { name: 'Сохранить' })).toBeEnabled();
  await screenshot(page, 'stamps-watermark');

  // Page 2 of the watermarked copy, then back on the document tab and again: plain.
  await page.locator('.st-page-btn[title="Следующая страница"]').click();
  await expect(page.locator('.st-wm-outline')).toBeVisible();
  await nav.getByRole('button', { name: 'Документ' }).click();
  await expect(page.locator('.st-wm-outline')).toBeHidden();
  await nav.getByRole('button', { name: 'Водяной знак' }).click();
  await expect(page.locator('.st-wm-outline')).toBeHidden();
  await expect(left.getByRole('button', { name: 'Сохранить' })).toBeDisabled();

  await left.getByRole('button', { name: 'Применить' }).click();
  await expect(page.locator('.st-wm-outline')).toBeVisible();
  await theme(page, 'light');
  await screenshot(page, 'stamps-watermark-light');
  await theme(page, 'midnight');
  const out = join(WORK, 'wm-out.pdf');
  await orvek.queueDialogs([out]);
  await left.getByRole('button', { name: 'Сохранить' }).click();
  await expect(page.locator('.toast.st-saved')).toContainText(`Файл с водяным знаком сохранён: ${out}`);
  const text = execFileSync('pdftotext', ['-enc', 'UTF-8', out, '-']).toString();
  expect(text).toContain('Page two text');
  // Diagonal text comes out letter by letter from this reader; every letter is there.
  for (const letter of 'КОПИЯ') expect(text).toContain(letter);
});
