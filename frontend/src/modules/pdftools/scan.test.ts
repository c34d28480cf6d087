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
const { mountScanTab } = await import('./scan');

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const messages = () => [...document.querySelectorAll('.pt-message')].map((e) => e.textContent);
const called = (method: string) => calls.filter((c) => c.method === `PDFTools.${method}`);

function mount(current: () => Promise<string>) {
  const panel = document.createElement('section');
  document.body.append(panel);
  const scope = new ScreenScope();
  const added: string[][] = [];
  const tab = mountScanTab(
    panel,
    { scope, busy: new BusyOverlay() },
    {
      addPdfs: async (paths) => void added.push(paths),
      current,
    },
  );
  const button = (name: string) => [...panel.querySelectorAll('button')].find((b) => b.textContent === name)!;
  return { tab, panel, scope, added, button, file: () => panel.querySelector<HTMLElement>('.pt-file')! };
}

describe('scan look tab', () => {
  beforeEach(() => {
    answers.clear();
    calls.length = 0;
  });
  afterEach(() => document.body.replaceChildren());

  it('shows the current document and saves it with the chosen options', async () => {
    answers.set('PDFTools.DialogSavePDF', () => '/o/скан');
    answers.set('PDFTools.ScanFlattenPDF', () => undefined);
    const m = mount(async () => '/tmp/merged.pdf');
    expect(m.button('Сохранить как скан…').disabled).toBe(true);
    m.tab.show('/d/Акт.pdf');
    expect(m.file().textContent).toBe('Акт.pdf');
    expect(m.button('Сохранить как скан…').disabled).toBe(false);
    m.panel.querySelector<HTMLInputElement>('input[aria-label="Качество JPEG"]')!.value = '60';
    m.button('Сохранить как скан…').click();
    await settle();
    // The document as it is at the click, not as it was shown.
    expect(called('ScanFlattenPDF')[0].args).toEqual(['/tmp/merged.pdf', '/o/скан', 200, 60, true, false]);
    expect(messages()).toEqual(['Сохранено: /o/скан.pdf']);
    m.scope.end();
  });

  it('without a document asks for one; a cancelled dialog writes nothing; a pick adds the PDF', async () => {
    answers.set('PDFTools.DialogSavePDF', () => '');
    answers.set('PDFTools.DialogOpenPDFEditor', () => '/d/new.pdf');
    let current = '';
    const m = mount(async () => current);
    m.button('Сохранить как скан…').disabled = false;
    m.button('Сохранить как скан…').click();
    await settle();
    expect(messages()).toEqual(['Сначала выберите PDF']);
    current = '/d/a.pdf';
    m.button('Сохранить как скан…').click();
    await settle();
    expect(called('DialogSavePDF')).toHaveLength(1);
    expect(called('ScanFlattenPDF')).toHaveLength(0);
    m.button('Выбрать PDF…').click();
    await settle();
    expect(m.added).toEqual([['/d/new.pdf']]);
    m.scope.end();
  });
});
