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
const { mountEditorTab } = await import('./editor');
type EditorTab = import('./editor').EditorTab;

// The page has no canvas or image decoding here. A canvas keeps what was drawn on it since it
// was last cleared, and its PNG lists that ("stroke", "draw:" and the source of a picture);
// pictures decode at once unless their URL says "broken".
beforeEach(() => {
  const drawn = new WeakMap<HTMLCanvasElement, string[]>();
  const opsOf = (c: HTMLCanvasElement) => drawn.get(c) ?? (drawn.set(c, []), drawn.get(c)!);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    const ops = opsOf(this);
    const state: Record<string | symbol, unknown> = {
      clearRect: () => ops.splice(0),
      stroke: () => ops.push('stroke'),
      drawImage: (src: CanvasImageSource) =>
        ops.push(
          src instanceof HTMLImageElement
            ? `draw:${src.src}`
            : `draw:canvas(${opsOf(src as HTMLCanvasElement).join(',')})`,
        ),
    };
    return new Proxy(state, {
      get: (t, k) => (k in t ? t[k] : () => undefined),
      set: (t, k, v) => ((t[k] = v), true),
    }) as unknown as CanvasRenderingContext2D;
  } as never);
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function (this: HTMLCanvasElement) {
    return `data:image/png;base64,${opsOf(this).join(';')}`;
  });
  Object.defineProperty(HTMLImageElement.prototype, 'decode', {
    configurable: true,
    value(this: HTMLImageElement) {
      return this.src.includes('broken') ? Promise.reject(new Error('EncodingError')) : Promise.resolve();
    },
  });
  for (const [k, v] of [
    ['naturalWidth', 1091],
    ['naturalHeight', 1544],
  ] as const)
    Object.defineProperty(HTMLImageElement.prototype, k, { configurable: true, get: () => v });
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const messages = () => [...document.querySelectorAll('.pt-message')].map((e) => e.textContent);
const called = (method: string) => calls.filter((c) => c.method === `PDFTools.${method}`);

interface Mounted {
  tab: EditorTab;
  panel: HTMLElement;
  scope: InstanceType<typeof ScreenScope>;
  hooks: { openPaths: ReturnType<typeof vi.fn>; saved: ReturnType<typeof vi.fn> };
  button(name: string): HTMLButtonElement;
}

function mount(): Mounted {
  const panel = document.createElement('section');
  panel.className = 'pt-panel active';
  document.body.append(panel);
  const scope = new ScreenScope();
  const hooks = { openPaths: vi.fn(async () => undefined), saved: vi.fn() };
  const tab = mountEditorTab(panel, { scope, busy: new BusyOverlay() }, hooks);
  const button = (name: string) =>
    [...panel.querySelectorAll('button')].find(
      (b) => b.textContent === name || b.title === name || b.getAttribute('aria-label') === name,
    )!;
  return { tab, panel, scope, hooks, button };
}

/** A pointer gesture on the surface from one point to another (surface pixels). */
function drawOn(panel: HTMLElement, from: [number, number], to: [number, number]): void {
  const surface = panel.querySelector('canvas')!;
  const fire = (type: string, [x, y]: [number, number]) => {
    const ev = new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true });
    Object.defineProperties(ev, { isPrimary: { value: true }, pointerType: { value: 'mouse' } });
    surface.dispatchEvent(ev);
  };
  fire('pointerdown', from);
  fire('pointermove', to);
  fire('pointerup', to);
}

const key = (init: KeyboardEventInit, target: EventTarget = document.body) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

describe('page editor tab', () => {
  let m: Mounted;
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
    answers.set('PDFTools.EditorPageCount', () => 10);
    answers.set('PDFTools.EditorRenderPage', (path, page) => `data:image/png;base64,${path}-${page}`);
    m = mount();
  });
  afterEach(() => {
    m.scope.end();
    document.body.replaceChildren();
    vi.restoreAllMocks();
  });

  async function openAtPage(page: number): Promise<void> {
    await m.tab.openPdf('/d/doc.pdf');
    for (let i = 0; i < page; i++) {
      m.button('Следующая страница').click();
      await settle();
    }
  }

  it('saving after drawing only on page 5 of ten sends that page alone, then goes on with the saved file', async () => {
    await openAtPage(4);
    expect(m.panel.querySelector('.pe-page-label')!.textContent).toBe('Стр. 5 / 10');
    const save = m.button('Сохранить PDF…');
    expect(save.disabled).toBe(true);
    drawOn(m.panel, [10, 10], [50, 60]);
    expect(save.disabled).toBe(false);

    answers.set('PDFTools.DialogSavePDF', () => '/out/итог');
    answers.set('PDFTools.EditorSaveEdits', () => null);
    calls.length = 0;
    save.click();
    await settle();
    expect(called('DialogSavePDF').map((c) => c.args)).toEqual([['edited.pdf']]);
    // The marks go as they were drawn, not as a picture of the page.
    expect(called('EditorRenderPage').slice(0, -1)).toEqual([]);
    const sent = called('EditorSaveEdits').map((c) => c.args);
    expect(sent).toEqual([
      [
        '/d/doc.pdf',
        [
          {
            pageIndex: 4,
            resolution: 132,
            strokes: [{ erase: false, color: '#1e293b', width: 5, points: expect.any(Array) }],
            shapes: [],
          },
        ],
        '/out/итог',
        false,
      ],
    ]);
    const points = (sent[0][1] as { strokes: { points: number[] }[] }[])[0].strokes[0].points;
    expect(points.length).toBeGreaterThanOrEqual(4);
    expect(points.length % 2).toBe(0);
    // The backend adds ".pdf": that is the file the rest of the program is told about.
    expect(m.hooks.saved).toHaveBeenCalledWith('/out/итог.pdf');
    expect(messages()).toContain('PDF сохранён: /out/итог.pdf');
    expect(m.tab.getCurrentPath()).toBe('/out/итог.pdf');
    expect(called('EditorRenderPage').at(-1)!.args).toEqual(['/out/итог.pdf', 4, 132]);
    expect(m.panel.querySelector('.pe-page-label')!.textContent).toBe('Стр. 5 / 10');
    expect(save.disabled).toBe(true);
    expect(m.button('Отменить (Ctrl+Z)').disabled).toBe(true);
  });

  it.each([
    ['a blank answer cancels', () => '  ', [], true],
    ['a failed save says why and keeps the edits', () => '/out/a.pdf', ['диск полон'], true],
  ])('saving: %s', async (_name, dialog, shown, stillEdited) => {
    await openAtPage(1);
    drawOn(m.panel, [10, 10], [50, 60]);
    answers.set('PDFTools.DialogSavePDF', dialog);
    answers.set('PDFTools.EditorSaveEdits', () => {
      throw new Error('диск полон');
    });
    m.button('Сохранить PDF…').click();
    await settle();
    expect(messages()).toEqual(shown);
    expect(called('EditorSaveEdits')).toHaveLength(shown.length);
    expect(m.button('Сохранить PDF…').disabled).toBe(!stillEdited);
    expect(m.hooks.saved).not.toHaveBeenCalled();
    expect(m.tab.getCurrentPath()).toBe('/d/doc.pdf');
  });

  it('with nothing edited the save button is off and, pressed anyway, asks for no file', async () => {
    await openAtPage(0);
    const save = m.button('Сохранить PDF…');
    expect(save.disabled).toBe(true);
    save.disabled = false;
    save.click();
    await settle();
    expect(messages()).toEqual(['Нет правок для сохранения']);
    expect(called('DialogSavePDF')).toEqual([]);
  });

  it.each([
    ['no pages', () => 0, 'В документе нет страниц'],
    ['a failed count', () => Promise.reject(new Error('open pdf: битый файл')), 'open pdf: битый файл'],
  ])('opening a document with %s says so and opens nothing', async (_name, count, text) => {
    answers.set('PDFTools.EditorPageCount', count);
    await m.tab.openPdf('/d/bad.pdf');
    expect(messages()).toEqual([text]);
    expect(m.tab.getCurrentPath()).toBe('');
    expect(m.panel.querySelector('.pe-page-label')!.textContent).toBe('—');
    expect(called('EditorRenderPage')).toEqual([]);
  });

  it('a page picture that cannot be shown says so', async () => {
    answers.set('PDFTools.EditorRenderPage', () => 'data:image/png;base64,broken');
    await m.tab.openPdf('/d/doc.pdf');
    expect(messages()).toEqual(['не удалось показать страницу']);
  });

  it('a blank path does nothing; the same document again keeps its edits, another starts afresh', async () => {
    await m.tab.openPdf('   ');
    expect(calls).toEqual([]);
    await openAtPage(2);
    drawOn(m.panel, [10, 10], [50, 60]);
    await m.tab.openPdf('/d/doc.pdf');
    expect(m.panel.querySelector('.pe-page-label')!.textContent).toBe('Стр. 3 / 10');
    expect(m.button('Сохранить PDF…').disabled).toBe(false);
    await m.tab.openPdf('/d/other.pdf');
    expect(m.panel.querySelector('.pe-page-label')!.textContent).toBe('Стр. 1 / 10');
    expect(m.button('Сохранить PDF…').disabled).toBe(true);
    expect(m.button('Отменить (Ctrl+Z)').disabled).toBe(true);
  });

  it.each([
    [['/d/a.png', '/d/B.PDF', '/d/c.pdf'], [[['/d/B.PDF', '/d/c.pdf']]]],
    [['/d/a.png', '/d/notes.txt'], []],
  ])('a drop of %o hands its PDFs to the frame', async (paths, handed) => {
    await m.tab.openFirstPdfFromDrop(paths);
    expect(m.hooks.openPaths.mock.calls).toEqual(handed);
  });

  it('the open button hands the chosen file to the frame; a cancelled dialog does nothing', async () => {
    const answersSeq = ['', '/d/new.pdf'];
    answers.set('PDFTools.DialogOpenPDFEditor', () => answersSeq.shift());
    m.button('Открыть PDF…').click();
    await settle();
    expect(m.hooks.openPaths).not.toHaveBeenCalled();
    m.button('Открыть PDF…').click();
    await settle();
    expect(m.hooks.openPaths.mock.calls).toEqual([[['/d/new.pdf']]]);
  });

  it('Ctrl+Z undoes only when the tab shows and no field takes the keys', async () => {
    await openAtPage(0);
    drawOn(m.panel, [10, 10], [50, 60]);
    const undo = m.button('Отменить (Ctrl+Z)');
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    key({ key: 'z', ctrlKey: true }, field);
    expect(undo.disabled).toBe(false);
    field.blur();
    m.panel.classList.remove('active');
    key({ key: 'z', ctrlKey: true });
    expect(undo.disabled).toBe(false);
    m.panel.classList.add('active');
    const ev = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(true);
    expect(undo.disabled).toBe(true);
    expect(m.button('Вернуть (Ctrl+Y)').disabled).toBe(false);
  });

  it('after destroy its buttons and keys do nothing', async () => {
    await openAtPage(0);
    drawOn(m.panel, [10, 10], [50, 60]);
    m.tab.destroy();
    key({ key: 'z', ctrlKey: true });
    m.button('Отменить (Ctrl+Z)').click();
    expect(m.button('Отменить (Ctrl+Z)').disabled).toBe(false);
    m.button('Следующая страница').click();
    await settle();
    expect(called('EditorRenderPage')).toHaveLength(1);
  });
});
