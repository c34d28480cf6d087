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
const { mountProtectTab, mountTextTab } = await import('./textprotect');

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const messages = () => [...document.querySelectorAll('.pt-message')].map((e) => e.textContent);
const called = (method: string) => calls.filter((c) => c.method === `PDFTools.${method}`).map((c) => c.args);

function mount(which: typeof mountTextTab) {
  const panel = document.createElement('section');
  document.body.append(panel);
  const scope = new ScreenScope();
  const tab = which(panel, { scope, busy: new BusyOverlay() });
  const button = (name: string) => [...panel.querySelectorAll('button')].find((b) => b.textContent === name)!;
  const q = <T extends HTMLElement = HTMLElement>(sel: string) => panel.querySelector<T>(sel)!;
  return { tab, panel, scope, button, q };
}

describe('text export and protection tabs', () => {
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
  });
  afterEach(() => document.body.replaceChildren());

  it('text: extracts the chosen file and saves the text', async () => {
    answers.set('PDFTools.ExtractText', () => 'Итоги года');
    answers.set('PDFTools.SaveText', () => '/out/Итоги.txt');
    const m = mount(mountTextTab);
    expect(m.button('Извлечь').disabled).toBe(true);
    await m.tab.load('/d/Отчёт.docx');
    expect(m.q('.pt-file').textContent).toBe('Отчёт.docx');
    expect(m.button('Сохранить .txt').disabled).toBe(true);
    m.button('Извлечь').click();
    await settle();
    expect(called('ExtractText')).toEqual([['/d/Отчёт.docx']]);
    expect(m.q<HTMLTextAreaElement>('textarea').value).toBe('Итоги года');
    m.button('Сохранить .txt').click();
    await settle();
    expect(called('SaveText')).toEqual([['Итоги года']]);
    expect(m.q('.pt-result').textContent).toContain('Сохранено: /out/Итоги.txt');
    expect(messages()).toEqual(['Готово', 'Сохранено: /out/Итоги.txt']);
    m.scope.end();
  });

  it('protect: the badge of the newest document, a ban with its password, then lifting it', async () => {
    const late: ((v: unknown) => void)[] = [];
    answers.set('PDFTools.PdfIsEncrypted', (p) =>
      p === '/d/old.pdf' ? new Promise((give) => late.push(give)) : false,
    );
    answers.set('PDFTools.EncryptPdfTo', () => '/out/a_protected.pdf');
    answers.set('PDFTools.DecryptPdfTo', () => '/out/a_open.pdf');
    const m = mount(mountProtectTab);
    void m.tab.load('/d/old.pdf');
    await m.tab.load('/d/a.pdf');
    late[0](true);
    await settle();
    expect(m.q('.pt-badge').textContent).toBe('Без пароля');

    m.button('Запрет печати/копирования').click();
    expect(m.button('Применить запрет').disabled).toBe(false);
    const [pass, again] = [
      ...m.panel.querySelectorAll<HTMLInputElement>('.pt-protect-mode:not([hidden]) input[type=password]'),
    ];
    pass.value = 'ключ';
    again.value = 'другой';
    m.button('Применить запрет').click();
    expect(messages()).toEqual(['Пароли не совпадают']);
    again.value = 'ключ';
    m.button('Применить запрет').click();
    await settle();
    // Printing banned, copying allowed once its box is unticked.
    expect(called('EncryptPdfTo')).toEqual([['/d/a.pdf', '', 'ключ', false, false]]);
    expect([pass.value, again.value]).toEqual(['', '']);
    expect(m.q('.pt-result').textContent).toContain('Готово: /out/a_protected.pdf');

    const current = [...m.panel.querySelectorAll<HTMLInputElement>('input[type=password]')].at(-1)!;
    current.value = 'ключ';
    m.button('Снять защиту').click();
    await settle();
    expect(called('DecryptPdfTo')).toEqual([['/d/a.pdf', 'ключ']]);
    expect(messages().at(-1)).toBe('Защита снята');
    expect(m.button('Снять защиту').disabled).toBe(false);
    m.scope.end();
  });
});
