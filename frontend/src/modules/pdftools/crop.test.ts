import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The backend answers from a table each test fills.
const { answers, calls } = vi.hoisted(() => ({
  answers: new Map<string, (...args: unknown[]) => unknown>(),
  calls: [] as { method: string; args: unknown[] }[],
}));

vi.mock('../../runtime', async (orig) => {
  const { runtimeAnswering } = await import('../../testing/backend');
  return runtimeAnswering(await orig<typeof import('../../runtime')>(), { answers, calls });
});

const { ScreenScope } = await import('../../launcher/screen');
const { BusyOverlay } = await import('./views');
const { mountCropTab } = await import('./crop');
type CropTab = import('./crop').CropTab;

// No decoding or drawing here: pictures decode at once unless their bytes say "broken", and a
// canvas draws nothing.
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => new Proxy({}, { get: () => () => undefined }) as unknown as CanvasRenderingContext2D,
  );
  Object.defineProperty(HTMLImageElement.prototype, 'decode', {
    configurable: true,
    value(this: HTMLImageElement) {
      return this.src.includes('broken') ? Promise.reject(new Error('EncodingError')) : Promise.resolve();
    },
  });
  for (const [k, v] of [
    ['naturalWidth', 1000],
    ['naturalHeight', 500],
    ['complete', true],
  ] as const)
    Object.defineProperty(HTMLImageElement.prototype, k, { configurable: true, get: () => v });
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  await new Promise((r) => requestAnimationFrame(r));
};
const messages = () => [...document.querySelectorAll('.pt-message')].map((e) => e.textContent);
const called = (method: string) => calls.filter((c) => c.method === `PDFTools.${method}`);
const preview = (pages: number, bytes = 'QUJD') => ({
  imageBase64: bytes,
  imgW: 1000,
  imgH: 500,
  pageWPt: 595,
  pageHPt: 842,
  pages,
});

interface Mounted {
  tab: CropTab;
  panel: HTMLElement;
  scope: InstanceType<typeof ScreenScope>;
  button(name: string): HTMLButtonElement;
  q(sel: string): HTMLElement;
}

function mount(): Mounted {
  const panel = document.createElement('section');
  panel.className = 'pt-panel active';
  document.body.append(panel);
  const scope = new ScreenScope();
  const tab = mountCropTab(panel, { scope, busy: new BusyOverlay() });
  // The viewport is 1004 pixels wide inside: the preview fits 1000 wide at zoom 1.
  Object.defineProperty(panel.querySelector('.crop-viewport')!, 'clientWidth', { configurable: true, value: 1004 });
  const button = (name: string) =>
    [...panel.querySelectorAll('button')].find((b) => b.textContent === name || b.title === name)!;
  return { tab, panel, scope, button, q: (sel) => panel.querySelector<HTMLElement>(sel)! };
}

/** A pointer gesture on the preview (the preview sits at the page's origin here). */
function gesture(panel: HTMLElement, target: Element, from: [number, number], to: [number, number]): void {
  const fire = (el: EventTarget, type: string, [x, y]: [number, number]) =>
    el.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true }));
  fire(target, 'pointerdown', from);
  fire(document, 'pointermove', to);
  fire(document, 'pointerup', to);
  void panel;
}

const box = (el: HTMLElement) => [el.style.left, el.style.top, el.style.width, el.style.height].map(parseFloat);

describe('crop tab', () => {
  let m: Mounted;
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
    answers.set('PDFTools.ImageForCrop', () => preview(1));
    answers.set('PDFTools.PageImageForCrop', (_p, i) => ({ ...preview(3), imgW: 1000 + Number(i) }));
    m = mount();
  });
  afterEach(() => {
    m.scope.end();
    document.body.replaceChildren();
    vi.restoreAllMocks();
  });

  it('asks for a file and a preview crop before anything else', async () => {
    // Both start disabled; a click that reaches them anyway is answered.
    expect(m.button('Обрезать').disabled).toBe(true);
    expect(m.button('Сохранить…').disabled).toBe(true);
    m.button('Обрезать').dispatchEvent(new MouseEvent('click'));
    m.button('Сохранить…').dispatchEvent(new MouseEvent('click'));
    await m.tab.load('/docs/notes.txt');
    expect(messages()).toEqual([
      'Сначала выберите файл и область',
      'Сначала нажмите «Обрезать»',
      'Поддерживаются PDF, PNG и JPEG',
    ]);
    expect(calls).toEqual([]);
    expect(m.q('.crop-stage').hidden).toBe(true);
  });

  it('opens an image with the default selection and saves the cut-out in its pixels', async () => {
    answers.set('PDFTools.CropImageTo', () => '/out/photo_crop.png');
    await m.tab.load('/docs/photo.PNG');
    await settle();
    expect(called('ImageForCrop')[0].args).toEqual(['/docs/photo.PNG']);
    expect(m.q('.pt-file').textContent).toBe('photo.PNG');
    expect(m.q('.crop-pages').hidden).toBe(true);
    expect(m.q('.crop-all').hidden).toBe(true);
    expect(m.q('.crop-remove').hidden).toBe(true);
    expect(m.q('.crop-stage').hidden).toBe(false);
    expect(m.q('.crop-picture').getAttribute('src')).toBe('data:image/png;base64,QUJD');
    // 1000 × 500 on screen: 700 × 350 in the middle, and masks round it.
    expect(box(m.q('.crop-sel'))).toEqual([150, 75, 700, 350]);
    expect(box(m.q('.crop-mask--top'))).toEqual([0, 0, 1000, 75]);
    expect(box(m.q('.crop-mask--right'))).toEqual([850, 75, 150, 350]);
    expect(m.q('.crop-zoom__label').textContent).toBe('100%');

    m.button('Обрезать').click();
    expect(m.q('.crop-result').hidden).toBe(false);
    const canvas = m.q('.crop-result__canvas') as HTMLCanvasElement;
    expect([canvas.width, canvas.height]).toEqual([700, 350]);
    m.button('Сохранить…').click();
    await settle();
    expect(called('CropImageTo')[0].args).toEqual(['/docs/photo.PNG', 150, 75, 700, 350]);
    expect(m.q('.pt-result').textContent).toContain('Сохранено: /out/photo_crop.png');
    expect(messages()).toEqual(['Предпросмотр готов — нажмите «Сохранить»', 'Готово']);
  });

  it('a drawn selection replaces the cut-out, and a click on an empty spot gives the default', async () => {
    await m.tab.load('/docs/photo.png');
    await settle();
    m.button('Обрезать').click();
    gesture(m.panel, m.q('.crop-canvas'), [10, 20], [410, 220]);
    expect(box(m.q('.crop-sel'))).toEqual([10, 20, 400, 200]);
    expect(m.q('.crop-result').hidden).toBe(true);
    expect(m.button('Сохранить…').disabled).toBe(true);
    gesture(m.panel, m.q('.crop-handle--w'), [10, 100], [610, 100]);
    expect(box(m.q('.crop-sel'))).toEqual([410, 20, 200, 200]);
    gesture(m.panel, m.q('.crop-canvas'), [900, 450], [902, 451]);
    expect(box(m.q('.crop-sel'))).toEqual([150, 75, 700, 350]);
  });

  it('zooms by the buttons and fits again keeping the selection', async () => {
    await m.tab.load('/docs/photo.png');
    await settle();
    m.button('Увеличить').click();
    expect(m.q('.crop-zoom__label').textContent).toBe('125%');
    expect(m.q('.crop-canvas').style.width).toBe('1250px');
    expect(box(m.q('.crop-sel'))).toEqual([187.5, 93.75, 875, 437.5]);
    m.button('По размеру').click();
    expect(m.q('.crop-zoom__label').textContent).toBe('100%');
    expect(box(m.q('.crop-sel'))).toEqual([150, 75, 700, 350]);
  });

  it('turns PDF pages, and saves with the page, the preview size and the all-pages box', async () => {
    answers.set('PDFTools.CropPDFTo', () => '/out/doc_crop.pdf');
    await m.tab.load('/docs/doc.pdf');
    await settle();
    expect(called('PageImageForCrop')[0].args).toEqual(['/docs/doc.pdf', 0]);
    expect(m.q('.crop-pages').hidden).toBe(false);
    expect(m.q('.crop-all').hidden).toBe(false);
    expect(m.q('.crop-pages__label').textContent).toBe('Стр 1 / 3');
    expect(m.button('Предыдущая страница').disabled).toBe(true);

    m.button('Обрезать').click();
    m.button('Следующая страница').click();
    await settle();
    expect(m.q('.crop-pages__label').textContent).toBe('Стр 2 / 3');
    expect(m.q('.crop-result').hidden).toBe(true);
    expect(m.button('Сохранить…').disabled).toBe(true);

    // A page that fails keeps the one shown.
    answers.set('PDFTools.PageImageForCrop', () => {
      throw new Error('размеры страницы: повреждён');
    });
    m.button('Следующая страница').click();
    await settle();
    expect(messages()).toContain('размеры страницы: повреждён');
    expect(m.q('.crop-pages__label').textContent).toBe('Стр 2 / 3');

    (m.panel.querySelector('.crop-all input') as HTMLInputElement).click();
    m.button('Обрезать').click();
    m.button('Сохранить…').click();
    await settle();
    expect(called('CropPDFTo')[0].args).toEqual(['/docs/doc.pdf', 1, 150, 75, 701, 350, 1001, 500, true, true]);
    expect(m.q('.pt-result').textContent).toContain('/out/doc_crop.pdf');

    // Removing what is outside the frame is ticked for a PDF; unticked, it stays in the file.
    expect(m.q('.crop-remove').hidden).toBe(false);
    const remove = m.panel.querySelector('.crop-remove input') as HTMLInputElement;
    expect(remove.checked).toBe(true);
    remove.click();
    m.button('Сохранить…').click();
    await settle();
    expect(called('CropPDFTo')[1].args.at(-1)).toBe(false);
  });

  it.each([
    [
      'a failed call',
      () => Promise.reject(new Error('декодирование изображения: плохо')),
      'декодирование изображения: плохо',
    ],
    ['a picture that does not decode', () => preview(1, 'broken'), 'Не удалось загрузить изображение'],
  ])('%s keeps the open file usable', async (_name, answer, text) => {
    answers.set('PDFTools.CropImageTo', () => '');
    await m.tab.load('/docs/first.png');
    await settle();
    answers.set('PDFTools.ImageForCrop', answer);
    await m.tab.load('/docs/second.png');
    await settle();
    expect(messages()).toEqual([text]);
    expect(m.q('.pt-file').textContent).toBe('first.png');
    expect(document.querySelector('.pt-overlay')).toBeNull();
    m.button('Обрезать').click();
    m.button('Сохранить…').click();
    await settle();
    expect(called('CropImageTo')[0].args[0]).toBe('/docs/first.png');
    // A cancelled dialog shows nothing.
    expect(m.q('.pt-result').hidden).toBe(true);
  });

  it('Space switches the viewport into panning only while the tab is shown with a file', async () => {
    const vp = m.q('.crop-viewport');
    const space = (type: string) =>
      document.body.dispatchEvent(
        new KeyboardEvent(type, { code: 'Space', key: ' ', bubbles: true, cancelable: true }),
      );
    space('keydown');
    expect(vp.classList.contains('crop-viewport--pan')).toBe(false);
    await m.tab.load('/docs/photo.png');
    await settle();
    space('keydown');
    expect(vp.classList.contains('crop-viewport--pan')).toBe(true);
    space('keyup');
    expect(vp.classList.contains('crop-viewport--pan')).toBe(false);
    m.panel.classList.remove('active');
    space('keydown');
    expect(vp.classList.contains('crop-viewport--pan')).toBe(false);
  });

  // The older of two loads answers last: its picture, or its failure, never shows.
  it.each([
    { late: 'answers', settleOld: (r: { give(v: unknown): void }) => r.give(preview(1, 'T0xE')) },
    { late: 'fails', settleOld: (r: { fail(e: Error): void }) => r.fail(new Error('файл повреждён')) },
  ])('a load overtaken by a newer one is dropped when it $late late', async ({ settleOld }) => {
    const older: { give(v: unknown): void; fail(e: Error): void }[] = [];
    answers.set('PDFTools.ImageForCrop', (p) =>
      p === '/docs/old.png' ? new Promise((give, fail) => older.push({ give, fail })) : preview(1, 'TkVX'),
    );
    void m.tab.load('/docs/old.png');
    await m.tab.load('/docs/new.png');
    settleOld(older[0]);
    await settle();
    expect(m.q('.pt-file').textContent).toBe('new.png');
    expect(m.q('.crop-picture').getAttribute('src')).toBe('data:image/png;base64,TkVX');
    expect(messages()).toEqual([]);
  });
});
