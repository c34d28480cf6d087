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
const { mountImagesTab, mountPdfImagesTab } = await import('./images');

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const messages = () => [...document.querySelectorAll('.pt-message')].map((e) => e.textContent);
const called = (method: string) => calls.filter((c) => c.method === `PDFTools.${method}`).map((c) => c.args);
const preview = (bytes: string) => ({ imageBase64: bytes, imgW: 1, imgH: 1, pageWPt: 1, pageHPt: 1, pages: 1 });

function mount<T>(
  which: (
    panel: HTMLElement,
    ctx: { scope: InstanceType<typeof ScreenScope>; busy: InstanceType<typeof BusyOverlay> },
  ) => T,
) {
  const panel = document.createElement('section');
  document.body.append(panel);
  const scope = new ScreenScope();
  const tab = which(panel, { scope, busy: new BusyOverlay() });
  const button = (name: string) => [...panel.querySelectorAll('button')].find((b) => b.textContent === name)!;
  const q = (sel: string) => panel.querySelector<HTMLElement>(sel)!;
  return { tab, panel, scope, button, q };
}

describe('images tabs', () => {
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
  });
  afterEach(() => document.body.replaceChildren());

  it('images to PDF: previews of the newest list only, a build overtaken by a new list is dropped', async () => {
    const late: ((v: unknown) => void)[] = [];
    answers.set('PDFTools.ImageForCrop', (p) =>
      p === '/a/old.png' ? new Promise((give) => late.push(give)) : preview(String(p).includes('2') ? 'MjI=' : 'MTE='),
    );
    const builds: ((v: unknown) => void)[] = [];
    answers.set('PDFTools.ImagesToPDF', () => new Promise((give) => builds.push(give)));
    answers.set('PDFTools.DialogSavePdfDownloads', () => '/out/images.pdf');
    answers.set('PDFTools.CopyFileTo', (_from, to) => to);
    const m = mount(mountImagesTab);
    m.tab.load(['/a/old.png']);
    m.button('Создать PDF').click();
    m.tab.load(['/a/1.png', '/a/2.png', '/a/3.tif']);
    late[0](preview('T0xE'));
    builds[0]('/tmp/old.pdf');
    await settle();
    expect(m.q('.pt-file').textContent).toBe('1. 1.png   2. 2.png   3. 3.tif');
    const imgs = [...m.panel.querySelectorAll<HTMLImageElement>('.pg-cell img')];
    expect(imgs.map((i) => [i.hidden, i.getAttribute('src')])).toEqual([
      [false, 'data:image/png;base64,MTE='],
      [false, 'data:image/png;base64,MjI='],
      [true, null],
    ]);
    expect(m.button('Сохранить…').disabled).toBe(true);
    expect(messages()).toEqual([]);

    m.button('Создать PDF').click();
    await settle();
    expect(called('ImagesToPDF').at(-1)).toEqual([
      ['/a/1.png', '/a/2.png', '/a/3.tif'],
      { pageSize: 'image', orientation: 'auto', marginMm: 0 },
    ]);
    builds[1]('/tmp/new.pdf');
    await settle();
    expect(m.q('.pt-ready').textContent).toBe('Готово к сохранению: PDF из 3 изобр. Нажмите «Сохранить».');
    m.button('Сохранить…').click();
    await settle();
    expect(called('CopyFileTo')).toEqual([['/tmp/new.pdf', '/out/images.pdf']]);
    expect(m.q('.pt-result').textContent).toContain('Сохранено: /out/images.pdf');
    expect(messages()).toEqual(['PDF собран', 'Готово']);
    m.scope.end();
  });

  it('images to PDF: the layout chosen reaches the build; a removed tile leaves the list and the PDF', async () => {
    answers.set('PDFTools.ImageForCrop', (p) => preview(btoa(String(p))));
    answers.set('PDFTools.ImagesToPDF', () => '/tmp/images.pdf');
    const m = mount(mountImagesTab);
    const select = (label: string) => m.panel.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
    const choose = (label: string, value: string) => {
      select(label).value = value;
      select(label).dispatchEvent(new Event('change'));
    };
    m.tab.load(['/a/1.png', '/a/2.jpg', '/a/3.png']);
    await settle();
    // A page as large as its picture has the picture's shape: no orientation to choose.
    expect([select('Размер страницы').value, select('Поля').value]).toEqual(['image', '0']);
    expect(select('Ориентация').disabled).toBe(true);
    choose('Размер страницы', 'a4');
    expect(select('Ориентация').disabled).toBe(false);
    choose('Ориентация', 'landscape');
    choose('Поля', '10');
    m.button('Создать PDF').click();
    await settle();
    expect(called('ImagesToPDF').at(-1)).toEqual([
      ['/a/1.png', '/a/2.jpg', '/a/3.png'],
      { pageSize: 'a4', orientation: 'landscape', marginMm: 10 },
    ]);
    expect(m.button('Сохранить…').disabled).toBe(false);

    // A new layout makes the built PDF stale.
    choose('Поля', '20');
    expect(m.button('Сохранить…').disabled).toBe(true);
    choose('Размер страницы', 'image');
    expect(select('Ориентация').disabled).toBe(true);

    m.button('Создать PDF').click();
    await settle();
    expect(called('ImagesToPDF').at(-1)?.[1]).toEqual({ pageSize: 'image', orientation: 'auto', marginMm: 20 });
    const previews = called('ImageForCrop').length;
    const cells = () => [...m.panel.querySelectorAll<HTMLElement>('.pg-cell')];
    cells()[1].querySelector<HTMLButtonElement>('.pg-cell__remove')!.click();
    await settle();
    expect(m.q('.pt-file').textContent).toBe('1. 1.png   2. 3.png');
    expect(cells().map((c) => c.querySelector('img')!.getAttribute('src'))).toEqual([
      `data:image/png;base64,${btoa('/a/1.png')}`,
      `data:image/png;base64,${btoa('/a/3.png')}`,
    ]);
    // The pictures already shown are not asked for again.
    expect(called('ImageForCrop')).toHaveLength(previews);
    expect(m.button('Сохранить…').disabled).toBe(true);
    cells()[0].querySelector<HTMLButtonElement>('.pg-cell__remove')!.click();
    cells()[0].querySelector<HTMLButtonElement>('.pg-cell__remove')!.click();
    await settle();
    expect(m.q('.pt-file').textContent).toBe('Изображения не выбраны');
    expect(m.q('.pg-grid').hidden).toBe(true);
    expect(m.button('Создать PDF').disabled).toBe(true);
    m.scope.end();
  });

  it('PDF to images: thumbnails, a conversion in the chosen format, saving into a folder', async () => {
    answers.set('PDFTools.LoadPageThumbnails', () => [
      { pageIndex: 0, thumb: 'data:image/png;base64,AA==' },
      { pageIndex: 1, thumb: 'data:image/png;base64,AQ==' },
    ]);
    answers.set('PDFTools.PDFToImages', () => '/tmp/pages');
    answers.set('PDFTools.DialogPickSaveFolder', () => '/out');
    answers.set('PDFTools.CopyDirFilesTo', () => 2);
    const m = mount(mountPdfImagesTab);
    await m.tab.load('/d/Отчёт.pdf');
    expect(m.q('.pt-file').textContent).toBe('Отчёт.pdf');
    expect(m.panel.querySelectorAll('.pg-cell')).toHaveLength(2);
    m.panel.querySelector('select')!.value = 'jpeg';
    m.button('В изображения').click();
    await settle();
    expect(called('PDFToImages')).toEqual([['/d/Отчёт.pdf', 'jpeg', 150]]);
    expect(m.q('.pt-ready').textContent).toContain('(JPEG)');
    m.button('Сохранить…').click();
    await settle();
    expect(called('CopyDirFilesTo')).toEqual([['/tmp/pages', '/out']]);
    expect(m.q('.pt-result').textContent).toContain('Сохранено изображений: 2: /out');

    // Thumbnails that cannot be made leave no grid; the pictures of the last file are forgotten.
    answers.set('PDFTools.LoadPageThumbnails', () => {
      throw new Error('файл повреждён');
    });
    await m.tab.load('/d/broken.pdf');
    expect(m.q('.pg-grid').hidden).toBe(true);
    expect(m.button('Сохранить…').disabled).toBe(true);
    m.scope.end();
  });
});
