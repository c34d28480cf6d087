import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The backend answers from a table each test fills; events go through the real dispatcher.
const { answers, calls } = vi.hoisted(() => ({
  answers: new Map<string, (...args: unknown[]) => unknown>(),
  calls: [] as { method: string; args: unknown[] }[],
}));

vi.mock('../../runtime', async (orig) => {
  const { runtimeAnswering } = await import('../../testing/backend');
  return runtimeAnswering(await orig<typeof import('../../runtime')>(), { answers, calls });
});

const runtime = await import('../../runtime');
const { ocrModule } = await import('./ocr');

const settle = () => new Promise((r) => setTimeout(r, 0));
const byText = (root: ParentNode, sel: string, text: string) =>
  [...root.querySelectorAll<HTMLElement>(sel)].find((e) => e.textContent?.trim() === text)!;
const toasts = () => [...document.querySelectorAll('.ocr-toast span')].map((e) => e.textContent);

function page(index: number, pages: number, words: unknown[] = []) {
  return { imageBase64: 'iVBORw0KGgo=', width: 400, height: 200, words, text: `страница ${index + 1}`, pages };
}

async function mount(): Promise<HTMLElement> {
  const root = document.createElement('div');
  document.body.append(root);
  await ocrModule.mount(root);
  return root;
}

describe('OCR screen', () => {
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
    answers.set('OCR.OCROK', () => true);
  });
  afterEach(() => {
    ocrModule.unmount();
    document.body.replaceChildren();
  });

  it('recognises, pages with the languages of the start, and keeps the old page when a page fails', async () => {
    const root = await mount();
    answers.set('OCR.OCRDocPageCount', () => 2);
    answers.set('OCR.OCRDocPage', (_p, i) =>
      page(Number(i), 3, [
        { x: 40, y: 20, w: 100, h: 50, text: 'Привет' },
        { x: 0, y: 0, w: 0, h: 10, text: 'пусто' },
      ]),
    );
    const run = byText(root, '#ocr-panel-recognize button', 'Распознать') as HTMLButtonElement;
    expect(run.disabled).toBe(true);
    runtime.emit('files-dropped', ['/d/a.docx', '/d/Скан.PDF']);
    expect(root.querySelector('#ocr-panel-recognize .ocr-file')!.textContent).toBe('Скан.PDF');
    expect(run.disabled).toBe(false);

    run.click();
    expect(root.querySelector<HTMLElement>('.ocr-spinner')!.hidden).toBe(false);
    expect(run.disabled).toBe(true);
    await settle();
    expect(calls.find((c) => c.method === 'OCR.OCRDocPage')!.args).toEqual(['/d/Скан.PDF', 0, 'rus+eng']);
    const boxes = [...root.querySelectorAll<HTMLElement>('.ocr-box')];
    expect(boxes.map((b) => [b.style.left, b.style.top, b.style.width, b.style.height, b.title])).toEqual([
      ['10%', '10%', '25%', '25%', 'Привет'],
    ]);
    expect(root.querySelector<HTMLTextAreaElement>('.ocr-text')!.value).toBe('страница 1');
    // The page count of the page result wins over the first count.
    expect(root.querySelector('.ocr-pager__label')!.textContent).toBe('Страница 1 из 3');
    expect(root.querySelector<HTMLElement>('.ocr-spinner')!.hidden).toBe(true);

    // The switch hides and shows the boxes.
    const sw = root.querySelector<HTMLButtonElement>('.ocr-switch')!;
    expect(sw.getAttribute('aria-pressed')).toBe('true');
    sw.click();
    expect(root.querySelector<HTMLElement>('.ocr-boxes')!.hidden).toBe(true);
    expect(sw.getAttribute('aria-pressed')).toBe('false');
    sw.click();
    expect(root.querySelector<HTMLElement>('.ocr-boxes')!.hidden).toBe(false);

    root.querySelector<HTMLSelectElement>('#ocr-rec-lang')!.value = 'eng';
    root.querySelector<HTMLButtonElement>('[aria-label="Следующая страница"]')!.click();
    await settle();
    expect(calls.at(-1)!.args).toEqual(['/d/Скан.PDF', 1, 'rus+eng']);
    expect(root.querySelector('.ocr-pager__label')!.textContent).toBe('Страница 2 из 3');

    answers.set('OCR.OCRDocPage', () => {
      throw new Error('страница вне диапазона: 3');
    });
    root.querySelector<HTMLButtonElement>('[aria-label="Следующая страница"]')!.click();
    await settle();
    expect(toasts()).toEqual(['страница вне диапазона: 3']);
    expect(root.querySelector('.ocr-pager__label')!.textContent).toBe('Страница 2 из 3');
    expect(root.querySelector<HTMLTextAreaElement>('.ocr-text')!.value).toBe('страница 2');
    expect(root.querySelector<HTMLButtonElement>('[aria-label="Предыдущая страница"]')!.disabled).toBe(false);
  });

  it('clears the viewer after a failed start and hides the pager for one page', async () => {
    const root = await mount();
    runtime.emit('files-dropped', ['/d/one.png']);
    answers.set('OCR.OCRDocPageCount', () => 1);
    answers.set('OCR.OCRDocPage', () => page(0, 1));
    byText(root, 'button', 'Распознать').click();
    await settle();
    expect(root.querySelector<HTMLElement>('.ocr-viewer')!.hidden).toBe(false);
    expect(root.querySelector<HTMLElement>('.ocr-pager')!.hidden).toBe(true);

    answers.set('OCR.OCRDocPage', () => {
      throw new Error('Tesseract недоступен: модуль OCR не распакован');
    });
    byText(root, 'button', 'Распознать').click();
    await settle();
    expect(toasts()).toEqual(['Tesseract недоступен: модуль OCR не распакован']);
    expect(root.querySelector<HTMLElement>('.ocr-viewer')!.hidden).toBe(true);
    expect(root.querySelector('.ocr-page__img')!.hasAttribute('src')).toBe(false);
    expect(byText(root, 'button', 'Сохранить текст').hasAttribute('disabled')).toBe(true);
  });

  it('copies the page text, falling back to a selected panel', async () => {
    const root = await mount();
    const copy = byText(root, 'button', 'Копировать');
    copy.click();
    await settle();
    expect(toasts()).toEqual(['Нет текста для копирования']);

    runtime.emit('files-dropped', ['/d/one.png']);
    answers.set('OCR.OCRDocPageCount', () => 1);
    answers.set('OCR.OCRDocPage', () => page(0, 1));
    byText(root, 'button', 'Распознать').click();
    await settle();

    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (t: string) => void written.push(t) },
    });
    copy.click();
    await settle();
    expect(written).toEqual(['страница 1']);
    expect(toasts().at(-1)).toBe('Текст страницы скопирован');

    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: () => Promise.reject(new Error('denied')) },
    });
    copy.click();
    await settle();
    const text = root.querySelector<HTMLTextAreaElement>('.ocr-text')!;
    expect(document.activeElement).toBe(text);
    expect([text.selectionStart, text.selectionEnd]).toEqual([0, 'страница 1'.length]);
    expect(toasts().at(-1)).toBe('Скопируйте выделенный текст вручную (Ctrl+C)');
    Reflect.deleteProperty(navigator, 'clipboard');
  });

  it('runs a searchable job from progress to its end and opens the folder from the message', async () => {
    const root = await mount();
    byText(root, '.ocr-tab', 'PDF с поиском').click();
    expect(root.querySelector<HTMLElement>('#ocr-panel-searchable')!.hidden).toBe(false);
    runtime.emit('files-dropped', ['/d/скан.jpg']);
    expect(root.querySelector('#ocr-panel-searchable .ocr-file')!.textContent).toBe('скан.jpg');
    expect(root.querySelector('#ocr-panel-recognize .ocr-file')!.textContent).toBe('Файл не выбран');

    // Progress of a job the screen did not start is not shown.
    runtime.emit('ocr-progress', { percent: 50, page: 1, total: 2, message: 'x' });
    runtime.emit('ocr-searchable-done', { output: '/o/other.pdf', error: '' });
    const block = root.querySelector<HTMLElement>('#ocr-panel-searchable .ocr-progress')!;
    expect(block.hidden).toBe(true);
    expect(toasts()).toEqual([]);

    answers.set('OCR.DialogSaveSearchablePDFDownloads', () => '/o/итог.pdf');
    answers.set('OCR.StartSearchablePDF', () => undefined);
    answers.set('App.OpenInExplorer', () => undefined);
    answers.set('App.UnlockPDFs', () => undefined);
    const make = byText(root, 'button', 'Создать PDF с поиском') as HTMLButtonElement;
    make.click();
    await settle();
    // A protected source is unlocked first: the job itself cannot ask for its password.
    expect(calls.slice(-2)).toEqual([
      { method: 'App.UnlockPDFs', args: [['/d/скан.jpg']] },
      { method: 'OCR.StartSearchablePDF', args: ['/d/скан.jpg', '/o/итог.pdf', 'rus+eng'] },
    ]);
    expect(block.hidden).toBe(false);
    expect(block.querySelector('.ocr-progress__msg')!.textContent).toBe('Подготовка…');
    expect(make.disabled).toBe(true);

    runtime.emit('ocr-progress', { percent: 50, page: 1, total: 2, message: 'Обработка страницы 1/2…' });
    expect(block.querySelector<HTMLElement>('.ocr-progress__fill')!.style.width).toBe('50%');
    expect(block.querySelector('.ocr-progress__msg')!.textContent).toBe('Страница 1 из 2… Обработка страницы 1/2…');
    runtime.emit('ocr-progress', 'junk');
    expect(block.querySelector<HTMLElement>('.ocr-progress__fill')!.style.width).toBe('50%');

    runtime.emit('ocr-searchable-done', { output: '/o/итог.pdf', error: '' });
    expect(block.hidden).toBe(true);
    expect(make.disabled).toBe(false);
    expect(toasts()).toEqual(['PDF с поиском готов: /o/итог.pdf']);
    document.querySelector<HTMLButtonElement>('.ocr-toast .toast__action')!.click();
    expect(calls.at(-1)).toEqual({ method: 'App.OpenInExplorer', args: ['/o/итог.pdf'] });
    expect(document.querySelectorAll('.ocr-toast')).toHaveLength(0);

    // A failing job and a rejected start both end the block and say why.
    make.click();
    await settle();
    runtime.emit('ocr-searchable-done', { output: '', error: 'формат не поддерживается' });
    expect(toasts()).toEqual(['формат не поддерживается']);
    // A job's error with its kind is said by the kind, the library's words kept aside.
    make.click();
    await settle();
    runtime.emit('ocr-searchable-done', {
      output: '',
      error: 'распознавание: /d/скан.pdf: unable to find trailer dictionary',
      errorKind: 'damaged',
    });
    expect(toasts().at(-1)).toBe('Файл «скан.pdf» повреждён или это не PDF.');
    answers.set('OCR.StartSearchablePDF', () => {
      throw new Error('путь не задан');
    });
    make.click();
    await settle();
    expect(block.hidden).toBe(true);
    expect(make.disabled).toBe(false);
    expect(toasts()).toEqual([
      'формат не поддерживается',
      'Файл «скан.pdf» повреждён или это не PDF.',
      'путь не задан',
    ]);
  });

  it('stops a searchable job and the reading of the whole text from their blocks', async () => {
    const root = await mount();
    answers.set('OCR.DialogSaveSearchablePDFDownloads', () => '/o/итог.pdf');
    answers.set('OCR.StartSearchablePDF', () => undefined);
    answers.set('App.UnlockPDFs', () => undefined);
    answers.set('OCR.CancelOCR', () => undefined);
    byText(root, '.ocr-tab', 'PDF с поиском').click();
    runtime.emit('files-dropped', ['/d/скан.pdf']);
    byText(root, 'button', 'Создать PDF с поиском').click();
    await settle();
    const block = root.querySelector<HTMLElement>('#ocr-panel-searchable .ocr-progress')!;
    const stop = block.querySelector<HTMLButtonElement>('.ocr-progress__cancel')!;
    expect(stop.textContent).toBe('Отменить');
    stop.click();
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'OCR.CancelOCR', args: [] });
    expect(stop.disabled).toBe(true);
    // Progress still under way is not drawn once the stop is asked for.
    runtime.emit('ocr-progress', { percent: 50, page: 1, total: 2, message: '' });
    expect(block.querySelector<HTMLElement>('.ocr-progress__fill')!.style.width).toBe('0%');
    runtime.emit('ocr-searchable-done', { output: '', error: 'отменено', cancelled: true });
    expect(block.hidden).toBe(true);
    expect(toasts()).toEqual(['Создание PDF отменено']);

    // Saving the text: the block on the first tab counts pages, and a stop is not an error.
    byText(root, '.ocr-tab', 'Распознать в текст').click();
    answers.set('OCR.OCRDocPageCount', () => 3);
    answers.set('OCR.OCRDocPage', (_p, i) => page(Number(i), 3));
    runtime.emit('files-dropped', ['/d/три.pdf']);
    byText(root, '#ocr-panel-recognize button', 'Распознать').click();
    await settle();
    let finish: (v: unknown) => void = () => {};
    let fail: (e: unknown) => void = () => {};
    answers.set('OCR.OCRDocAllText', () => new Promise((ok, no) => ((finish = ok), (fail = no))));
    answers.set('OCR.SaveText', () => '/o/текст.txt');
    const save = byText(root, 'button', 'Сохранить текст') as HTMLButtonElement;
    save.click();
    await settle();
    const textBlock = root.querySelector<HTMLElement>('#ocr-panel-recognize .ocr-progress')!;
    expect(textBlock.hidden).toBe(false);
    expect(save.disabled).toBe(true);
    runtime.emit('ocr-progress', { percent: 66, page: 2, total: 3, message: '' });
    expect(textBlock.querySelector<HTMLElement>('.ocr-progress__fill')!.style.width).toBe('66%');
    expect(textBlock.querySelector('.ocr-progress__msg')!.textContent).toBe('Страница 2 из 3…');
    textBlock.querySelector<HTMLButtonElement>('.ocr-progress__cancel')!.click();
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'OCR.CancelOCR', args: [] });
    fail(new Error('отменено'));
    await settle();
    expect(textBlock.hidden).toBe(true);
    expect(save.disabled).toBe(false);
    expect(toasts().at(-1)).toBe('Сохранение текста отменено');

    // Run again to the end: the text is saved and the block goes away.
    save.click();
    await settle();
    expect(textBlock.hidden).toBe(false);
    expect(textBlock.querySelector<HTMLButtonElement>('.ocr-progress__cancel')!.disabled).toBe(false);
    finish('страница 1\n\nстраница 2');
    await settle();
    await settle();
    expect(textBlock.hidden).toBe(true);
    expect(calls.at(-1)).toEqual({ method: 'OCR.SaveText', args: ['страница 1\n\nстраница 2'] });
    expect(toasts().at(-1)).toBe('Сохранено: /o/текст.txt');
    expect(save.disabled).toBe(false);
  });

  it('takes a dropped TIFF and tells what a drop of other files lacks', async () => {
    const root = await mount();
    const file = () => root.querySelector('#ocr-panel-recognize .ocr-file')!.textContent;
    runtime.emit('files-dropped', ['/d/notes.docx']);
    expect(toasts()).toEqual([
      'Этот тип файла не поддерживается: «notes.docx». Подойдут PDF, PNG и JPEG, а также TIFF и BMP.',
    ]);
    expect(file()).toBe('Файл не выбран');
    runtime.emit('files-dropped', ['/d/notes.docx', '/d/Скан.TIFF']);
    expect(file()).toBe('Скан.TIFF');
    expect(toasts()).toHaveLength(1);
    // On the second tab as well; the chosen file stays.
    byText(root, '.ocr-tab', 'PDF с поиском').click();
    runtime.emit('files-dropped', ['/d/a.odt', '/d/b.gif']);
    expect(toasts().at(-1)).toBe(
      'Эти файлы не поддерживаются: «a.odt» и ещё 1. Подойдут PDF, PNG и JPEG, а также TIFF и BMP.',
    );
    runtime.emit('files-dropped', ['/d/old.bmp']);
    expect(root.querySelector('#ocr-panel-searchable .ocr-file')!.textContent).toBe('old.bmp');
    expect(file()).toBe('Скан.TIFF');
  });

  it('without the engine shows the notice and keeps the tools off after a drop', async () => {
    answers.set('OCR.OCROK', () => false);
    const root = await mount();
    expect(root.querySelector('.ocr-notice')!.textContent).toBe(
      'OCR недоступен Не найден движок распознавания (Tesseract). Инструменты распознавания отключены.',
    );
    runtime.emit('files-dropped', ['/d/a.png']);
    byText(root, '.ocr-tab', 'PDF с поиском').click();
    runtime.emit('files-dropped', ['/d/b.pdf']);
    const off = ['Выбрать файл…', 'Распознать', 'Сохранить текст', 'Создать PDF с поиском'].flatMap((t) =>
      [...root.querySelectorAll<HTMLButtonElement>('button')].filter((b) => b.textContent === t),
    );
    expect(off).toHaveLength(5);
    expect(off.every((b) => b.disabled)).toBe(true);
    expect([...root.querySelectorAll('.ocr-zone')].every((z) => z.classList.contains('ocr-zone--off'))).toBe(true);
  });

  it('lets go of its events and messages on unmount', async () => {
    const root = await mount();
    answers.set('OCR.DialogOpenOCRSource', () => {
      throw new Error('диалог недоступен');
    });
    byText(root, 'button', 'Выбрать файл…').click();
    await settle();
    expect(toasts()).toEqual(['диалог недоступен']);
    ocrModule.unmount();
    expect(root.childElementCount).toBe(0);
    expect(document.querySelectorAll('.ocr-toast')).toHaveLength(0);
    runtime.emit('files-dropped', ['/d/a.png']);
    runtime.emit('ocr-searchable-done', { output: '/o/x.pdf', error: '' });
    expect(document.querySelectorAll('.ocr-toast')).toHaveLength(0);
  });
});
