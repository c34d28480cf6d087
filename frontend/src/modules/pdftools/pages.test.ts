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
const { mountRotateTab, mountSplitTab } = await import('./pages');

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const messages = () => [...document.querySelectorAll('.pt-message')].map((e) => e.textContent);
const called = (method: string) => calls.filter((c) => c.method === `PDFTools.${method}`).map((c) => c.args);
const thumbs = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ pageIndex: i, thumb: `data:image/png;base64,${i}` }));

function mount(which: typeof mountSplitTab) {
  const panel = document.createElement('section');
  document.body.append(panel);
  const scope = new ScreenScope();
  const tab = which(panel, { scope, busy: new BusyOverlay() });
  const button = (name: string) =>
    [...panel.querySelectorAll('button')].find((b) => b.textContent === name || b.getAttribute('aria-label') === name)!;
  const q = (sel: string) => panel.querySelector<HTMLElement>(sel)!;
  return { tab, panel, scope, button, q };
}

describe('split and rotate tabs', () => {
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
    answers.set('PDFTools.LoadPageThumbnails', (p) => thumbs(String(p).includes('three') ? 3 : 2));
  });
  afterEach(() => document.body.replaceChildren());

  it('split: cuts and ticks go to the backend sorted, with the folder or the file chosen', async () => {
    answers.set('PDFTools.DialogPickSaveFolder', () => '/out');
    answers.set('PDFTools.SplitAtPointsInto', () => ({ output: '/out', protection: 'none' }));
    answers.set('PDFTools.DialogSavePdfDownloads', () => '/out/part');
    answers.set('PDFTools.ExtractSelectedInto', () => ({ output: '/out/part.pdf', protection: 'kept' }));
    const m = mount(mountSplitTab);
    await m.tab.load('/d/three.pdf');
    expect(m.q('.pt-file').textContent).toBe('three.pdf');
    expect(m.q('.pt-toolbar').hidden).toBe(false);
    expect(m.panel.querySelectorAll('.pg-cell')).toHaveLength(3);
    expect(m.button('Разделить').disabled).toBe(true);
    m.button('Переключить разрез после страницы 2').click();
    m.button('Переключить разрез после страницы 1').click();
    expect(m.q('.pt-summary').textContent).toContain('Будет создано файлов: 3 (1, 2, 3)');
    m.button('Разделить').click();
    await settle();
    expect(called('SplitAtPointsInto')).toEqual([['/d/three.pdf', [1, 2], '/out', false]]);
    expect(m.q('.pt-result').textContent).toBe('Готово: /outОткрыть папку');

    const mode = m.panel.querySelector('select')!;
    mode.value = 'extract';
    mode.dispatchEvent(new Event('change'));
    (m.panel.querySelectorAll('.pg-cell')[2] as HTMLElement).click();
    (m.panel.querySelectorAll('.pg-cell')[0] as HTMLElement).click();
    expect(m.q('.pt-summary').textContent).toBe('Выбрано страниц: 2 (1, 3) → один файл.');
    m.button('Извлечь в один файл').click();
    await settle();
    expect(called('DialogSavePdfDownloads')).toEqual([['three_извлечено.pdf']]);
    expect(called('ExtractSelectedInto')).toEqual([['/d/three.pdf', [1, 3], '/out/part', false]]);
    // A protected source's result says it stayed protected.
    expect(m.q('.pt-result').textContent).toContain('Готово: /out/part.pdf — Защита сохранена');
    expect(messages()).toEqual(['Готово', 'Готово. Защита сохранена']);

    // Another document starts without the marks of the one before.
    await m.tab.load('/d/two.pdf');
    expect(m.q('.pt-result').hidden).toBe(true);
    expect(m.q('.pt-summary').textContent).toBe('Отметьте страницы галочками для извлечения в один файл.');
    m.scope.end();
  });

  it('rotate: every page turned, one turned back, the angles saved; a cancelled dialog writes nothing', async () => {
    const dialog = ['', '/out/r.pdf'];
    answers.set('PDFTools.DialogSavePdfDownloads', () => dialog.shift());
    answers.set('PDFTools.RotatePerPageInto', (_p, _a, out) => ({ output: out, protection: 'removed' }));
    const m = mount(mountRotateTab);
    m.button('Применить').disabled = false;
    m.button('Применить').click();
    expect(messages()).toEqual(['Сначала выберите PDF']);
    await m.tab.load('/d/Скан.pdf');
    m.button('↻ все').click();
    m.button('Повернуть страницу 1 против часовой').click();
    expect([...m.panel.querySelectorAll('.pg-cell__badge')].map((b) => b.textContent)).toEqual(['90°']);
    m.button('Применить').click();
    await settle();
    expect(called('RotatePerPageInto')).toEqual([]);
    // «Снять защиту в результате» goes with the request, and the result line says it was done.
    const remove = m.panel.querySelector<HTMLInputElement>('input.remove-protection')!;
    expect(remove.checked).toBe(false);
    remove.click();
    m.button('Применить').click();
    await settle();
    expect(called('DialogSavePdfDownloads')).toEqual([['Скан_rotated.pdf'], ['Скан_rotated.pdf']]);
    expect(called('RotatePerPageInto')).toEqual([['/d/Скан.pdf', { '2': 90 }, '/out/r.pdf', true]]);
    expect(m.q('.pt-result').textContent).toContain('Готово: /out/r.pdf — Защита снята');
    remove.click();
    m.button('Сбросить').click();
    expect(m.button('Применить').disabled).toBe(true);
    m.scope.end();
  });

  it('a document that fails to load hides the tools and says why; a newer load wins over an older one', async () => {
    const late: ((v: unknown) => void)[] = [];
    answers.set('PDFTools.LoadPageThumbnails', (p) => {
      if (p === '/d/broken.pdf') throw new Error('файл повреждён или это не PDF');
      if (p === '/d/slow.pdf') return new Promise((give) => late.push(give));
      return thumbs(2);
    });
    const m = mount(mountSplitTab);
    await m.tab.load('/d/broken.pdf');
    expect(m.q('.pt-file').textContent).toBe('broken.pdf');
    expect(m.q('.pt-toolbar').hidden).toBe(true);
    expect(m.panel.querySelectorAll('.pg-cell')).toHaveLength(0);
    expect(messages()).toHaveLength(1);

    void m.tab.load('/d/slow.pdf');
    await m.tab.load('/d/two.pdf');
    late[0](thumbs(3));
    await settle();
    expect(m.q('.pt-file').textContent).toBe('two.pdf');
    expect(m.panel.querySelectorAll('.pg-cell')).toHaveLength(2);
    m.scope.end();
  });
});
