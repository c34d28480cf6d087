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

const runtime = await import('../../runtime');
const { ScreenScope } = await import('../../launcher/screen');
const { BusyOverlay } = await import('./views');
const { mountCompressTab } = await import('./compress');

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const messages = () => [...document.querySelectorAll('.pt-message')].map((e) => e.textContent);
const called = (method: string) => calls.filter((c) => c.method === method).map((c) => c.args);

function mount() {
  const panel = document.createElement('section');
  document.body.append(panel);
  const scope = new ScreenScope();
  const added: string[][] = [];
  const tab = mountCompressTab(panel, { scope, busy: new BusyOverlay() }, async (paths) => void added.push(paths));
  const button = (name: string) => [...panel.querySelectorAll('button')].find((b) => b.textContent === name)!;
  const rows = () =>
    [...panel.querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent));
  return {
    tab,
    panel,
    scope,
    added,
    button,
    rows,
    q: <T extends HTMLElement = HTMLElement>(sel: string) => panel.querySelector<T>(sel)!,
  };
}

describe('compression tab', () => {
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
    answers.set('App.LoadCompressKeepText', () => true);
    answers.set('PDFTools.StatPaths', (paths) => (paths as string[]).map(() => 2048));
    answers.set('App.UnlockPDFs', () => undefined);
    answers.set('PDFTools.StartCompressionWith', () => undefined);
  });
  afterEach(() => document.body.replaceChildren());

  it('runs the list with the chosen options, follows progress and the end, then saves', async () => {
    answers.set('PDFTools.DialogPickFolder', () => '/out');
    answers.set('PDFTools.CopyCompressedTo', () => 2);
    const m = mount();
    await settle();
    // The mode chosen last time.
    expect(m.q<HTMLInputElement>('#compress-keep-text').checked).toBe(true);
    await m.tab.add(['/d/a.pdf', '/d/b.pdf']);
    expect(m.tab.lastPath()).toBe('/d/b.pdf');
    expect(m.button('Сжать').disabled).toBe(false);
    m.q<HTMLInputElement>('#compress-target').value = '1.5';
    m.button('Сжать').click();
    await settle();
    expect(called('App.UnlockPDFs')).toEqual([[['/d/a.pdf', '/d/b.pdf']]]);
    expect(called('PDFTools.StartCompressionWith')).toEqual([
      [
        ['/d/a.pdf', '/d/b.pdf'],
        { level: 'balanced', extreme: false, keepText: true, targetMb: 1.5, removeProtection: false },
      ],
    ]);
    expect(m.button('Сжать').disabled).toBe(true);

    runtime.emit('compress-progress', { index: 1, percent: 40, message: 'Страница 2' });
    expect(m.rows()[1]?.[2]).toBe('Страница 2');
    runtime.emit('compress-done', {
      results: [
        { input: '/d/a.pdf', output: '/t/a.pdf', origKb: 2, finalKb: 1 },
        { input: '/d/b.pdf', output: '/d/b.pdf', origKb: 2, finalKb: 2, unchanged: true },
      ],
    });
    expect(messages()).toEqual(['Сжато: 1, без изменений: 1, ошибок: 0']);
    expect(m.button('Сжать').disabled).toBe(false);
    expect(m.button('Сохранить в папку').disabled).toBe(false);
    m.button('Сохранить в папку').click();
    await settle();
    expect(called('PDFTools.CopyCompressedTo')[0]?.[1]).toBe('/out');
    expect(messages().at(-1)).toBe('Сохранено файлов: 2 → /out');
    m.scope.end();
  });

  it('a failed file’s row says the cause in Russian, by its kind or its text', async () => {
    const m = mount();
    await m.tab.add(['/d/a.pdf', '/d/b.pdf', '/d/c.pdf', '/d/d.pdf']);
    m.button('Сжать').click();
    await settle();
    runtime.emit('compress-done', {
      results: [
        {
          input: '/d/a.pdf',
          output: '/t/a.pdf',
          origKb: 2,
          finalKb: 2,
          error: 'растр: /d/a.pdf: unable to find trailer dictionary while recovering damaged file',
          errorKind: 'damaged',
          reason: 'unable to find trailer dictionary while recovering damaged file',
        },
        {
          input: '/d/b.pdf',
          output: '/t/b.pdf',
          origKb: 2,
          finalKb: 2,
          error: 'x',
          errorKind: 'wrong-password',
          reason: 'нужен пароль',
        },
        {
          input: '/d/c.pdf',
          output: '/t/c.pdf',
          origKb: 2,
          finalKb: 2,
          error: '/d/c.pdf: файл не в формате PDF или повреждён',
          reason: 'файл не в формате PDF или повреждён',
        },
        {
          input: '/d/d.pdf',
          output: '/t/d.pdf',
          origKb: 2,
          finalKb: 2,
          error: '/d/d.pdf: unexpected EOF in xref',
          reason: 'unexpected EOF in xref',
        },
      ],
    });
    expect(m.rows().map((r) => r[2])).toEqual([
      'Ошибка: Файл «a.pdf» повреждён или это не PDF.',
      'Ошибка: Файл «b.pdf» защищён паролем.',
      'Ошибка: файл не в формате PDF или повреждён',
      'Ошибка: Файл повреждён или это не PDF.',
    ]);
    expect(messages()).toEqual(['Сжато: 0, без изменений: 0, ошибок: 4']);
    m.scope.end();
  });

  it('a run that cannot start says why and gives the controls back; clearing empties the list', async () => {
    answers.set('PDFTools.StartCompressionWith', () => {
      throw new Error('сжатие уже идёт');
    });
    const m = mount();
    await m.tab.add(['/d/a.pdf']);
    m.button('Сжать').click();
    await settle();
    expect(messages()).toEqual(['сжатие уже идёт']);
    expect(m.button('Сжать').disabled).toBe(false);
    m.button('Очистить').click();
    expect(m.rows()).toEqual([]);
    expect(m.tab.lastPath()).toBe('');
    m.scope.end();
  });
});
