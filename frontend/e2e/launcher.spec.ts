import { test, expect, screenshot } from './fixtures';

const THEMES = ['midnight', 'light', 'ocean', 'ember'];

test('themes switch, are stored, and unknown ones fall back', async ({ home: page }) => {
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'midnight');
  await expect(page).toHaveTitle('OrvekToolkit');
  const select = page.getByRole('combobox', { name: 'Тема оформления' });
  await expect(select.locator('option')).toHaveText(['Midnight', 'Light', 'Ocean', 'Ember']);
  for (const id of THEMES) {
    await select.selectOption(id);
    await expect(page.locator('html')).toHaveAttribute('data-theme', id);
    expect(await page.evaluate(() => localStorage.getItem('orvek-theme'))).toBe(id);
    await screenshot(page, `home-${id}`);
  }
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  expect(bg).toBe('rgb(20, 12, 10)'); // Ember's background 0

  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'ember');
  await expect(select).toHaveValue('ember');

  await page.evaluate(() => localStorage.setItem('orvek-theme', 'sepia'));
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'midnight');
  expect(await page.evaluate(() => localStorage.getItem('orvek-theme'))).toBe('midnight');
});

test('tiles open modules in order and back returns home', async ({ home: page }) => {
  const tiles = page.locator('.tile');
  await expect(tiles.locator('h3')).toHaveText([
    'PDF-инструменты',
    'OCR и сканы',
    'Сравнение',
    'Штампы и оформление',
    'Журнал операций',
  ]);
  await expect(tiles.first().locator('img')).toHaveJSProperty('complete', true);
  for (const title of ['PDF-инструменты', 'OCR и сканы', 'Сравнение', 'Штампы и оформление']) {
    await page.getByRole('button', { name: title }).click();
    await expect(page.locator('#module-content .module__title')).toHaveText(title);
    await expect(page.locator('.side__title')).toHaveText(title);
    if (title === 'PDF-инструменты') {
      // Its tabs live in the side bar.
      await expect(page.getByRole('navigation', { name: 'Инструменты' }).locator('.side-nav__item')).toHaveCount(11);
    } else if (title === 'Сравнение') {
      await expect(page.getByText('A · старая версия')).toBeVisible();
    } else if (title === 'OCR и сканы') {
      await expect(page.getByRole('navigation', { name: 'Инструменты' }).locator('.side-nav__item')).toHaveText([
        'Распознать в текст',
        'PDF с поиском',
      ]);
    } else {
      await expect(page.getByRole('navigation', { name: 'Инструменты' }).locator('.side-nav__item')).toHaveText([
        'Документ',
        'QR-код',
        'Водяной знак',
      ]);
    }
    await page.getByRole('button', { name: 'Все модули' }).click();
    await expect(page.getByRole('heading', { name: 'С чего начнём?' })).toBeVisible();
  }
});

test('zoom keys and ctrl+wheel are held back', async ({ home: page }) => {
  const prevented = await page.evaluate(() => {
    const results: Record<string, boolean> = {};
    const wheel = new WheelEvent('wheel', { ctrlKey: true, deltaY: -100, cancelable: true, bubbles: true });
    document.body.dispatchEvent(wheel);
    results.wheel = wheel.defaultPrevented;
    const plain = new WheelEvent('wheel', { deltaY: -100, cancelable: true, bubbles: true });
    document.body.dispatchEvent(plain);
    results.plainWheel = plain.defaultPrevented;
    for (const key of ['=', '-', '+', '0', 'a']) {
      const ev = new KeyboardEvent('keydown', { key, ctrlKey: true, cancelable: true, bubbles: true });
      document.body.dispatchEvent(ev);
      results[key] = ev.defaultPrevented;
    }
    const meta = new KeyboardEvent('keydown', { key: '+', metaKey: true, cancelable: true, bubbles: true });
    document.body.dispatchEvent(meta);
    results.meta = meta.defaultPrevented;
    return results;
  });
  expect(prevented).toEqual({
    wheel: true,
    plainWheel: false,
    '=': true,
    '-': true,
    '+': true,
    '0': true,
    a: false,
    meta: true,
  });
});

test('drops on the home screen open the module of the first path', async ({ home: page, orvek }) => {
  await orvek.drop(['/tmp/Договор.DOCX', '/tmp/scan.pdf']);
  await expect(page.locator('#module-content .module__title')).toHaveText('Штампы и оформление');
  // The stamps screen takes the last PDF or DOCX of the drop; this one does not exist.
  await expect(page.locator('.toast--error', { hasText: 'scan.pdf' })).toBeVisible();

  // A drop while a module is open changes nothing on screen.
  await orvek.drop(['/tmp/other.pdf']);
  await expect(page.locator('#module-content .module__title')).toHaveText('Штампы и оформление');
  await expect(page.locator('.toast--error', { hasText: 'other.pdf' })).toBeVisible();

  await page.getByRole('button', { name: 'Все модули' }).click();
  await orvek.drop(['/tmp/photo.jpg', '/tmp/x.docx']);
  await expect(page.locator('#module-content .module__title')).toHaveText('PDF-инструменты');
});

test('help and about dialogs, one at a time, with the update check', async ({ home: page, orvek }) => {
  await page.getByRole('button', { name: 'Справка' }).click();
  const help = page.getByRole('dialog', { name: 'Справка' });
  await expect(help).toBeVisible();
  await expect(help.getByText('Как пользоваться')).toBeVisible();
  await expect(help.locator('li')).toHaveCount(5);
  await screenshot(page, 'dialog-help');
  // The about button cannot open a second dialog over the first.
  await page.evaluate(() => (document.querySelector('[title="О программе"]') as HTMLElement).click());
  await expect(page.getByRole('dialog')).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(page.locator('.modal-backdrop')).toHaveCount(0, { timeout: 1000 });

  const answers = [
    {
      update: {
        status: 200,
        body: '{"newer":true,"latest_version":"1.2.0","changelog":"Быстрее OCR","download_url":"https://example.org/o"}',
      },
      expectText: ['Доступна версия 1.2.0', 'Быстрее OCR'],
      download: true,
    },
    {
      update: { status: 200, body: '{"newer":true,"latest_version":"1.3.0","changelog":"","download_url":""}' },
      expectText: ['Доступна версия 1.3.0'],
      download: false,
    },
    { update: { status: 200, body: '{"newer":false}' }, expectText: ['У вас последняя версия'], download: false },
    {
      update: { status: 503, body: '{"error":"down"}' },
      expectText: ['Не удалось проверить обновления. Проверьте подключение к интернету.'],
      download: false,
    },
  ];
  for (const a of answers) {
    orvek.setUpdate(a.update);
    await page.getByRole('button', { name: 'О программе' }).click();
    const about = page.getByRole('dialog', { name: 'Orvek Toolkit' });
    await expect(about.getByText('Версия 1.0.0')).toBeVisible();
    await expect(about.getByRole('img', { name: 'Orvek Tools' })).toBeVisible();
    const check = about.getByRole('button', { name: 'Проверить обновления' });
    await check.click();
    for (const t of a.expectText) await expect(about.getByText(t)).toBeVisible();
    await expect(check).toBeEnabled();
    await expect(about.getByRole('button', { name: 'Скачать' })).toHaveCount(a.download ? 1 : 0);
    if (a.download) await screenshot(page, 'dialog-about');
    await about.getByRole('button', { name: 'Закрыть' }).click();
    await expect(page.locator('.modal-backdrop')).toHaveCount(0, { timeout: 1000 });
  }
});
