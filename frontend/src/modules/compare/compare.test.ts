import { afterEach, describe, expect, it, vi } from 'vitest';

// Methods a test answers go to its table; the rest reach the real runtime, which has no program.
const { answers, calls } = vi.hoisted(() => ({
  answers: new Map<string, (...args: unknown[]) => unknown>(),
  calls: [] as { method: string; args: unknown[] }[],
}));

vi.mock('../../runtime', async (orig) => {
  const { runtimeAnswering } = await import('../../testing/backend');
  return runtimeAnswering(await orig<typeof import('../../runtime')>(), { answers, calls }, true);
});

const runtime = await import('../../runtime');
const { compareModule } = await import('./compare');

const files = (root: HTMLElement) => [...root.querySelectorAll('.cmp-zone__file')].map((f) => f.textContent);

describe('compare screen', () => {
  afterEach(() => {
    compareModule.unmount();
    document.body.replaceChildren();
    answers.clear();
    calls.length = 0;
  });

  it('fills the slots from drops and reports a failed run in the area and as a message', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    compareModule.mount(root);
    const run = root.querySelector<HTMLButtonElement>('.cmp-run')!;
    expect(files(root)).toEqual(['Файл не выбран', 'Файл не выбран']);
    expect(run.disabled).toBe(true);

    runtime.emit('files-dropped', ['/d/notes.txt', '/d/Старый.DOCX', '/d/b.pdf']);
    expect(files(root)).toEqual(['Старый.DOCX', 'Файл не выбран']);
    expect(root.querySelector('.cmp-zone__file')!.getAttribute('title')).toBe('/d/Старый.DOCX');
    runtime.emit('files-dropped', ['/d/notes.txt']);
    expect(files(root)).toEqual(['Старый.DOCX', 'Файл не выбран']);
    runtime.emit('files-dropped', ['/d/new.pdf']);
    runtime.emit('files-dropped', ['/d/newer.pdf']);
    expect(files(root)).toEqual(['Старый.DOCX', 'newer.pdf']);
    expect(run.disabled).toBe(false);

    run.click();
    expect(root.querySelector('.cmp-busy')?.textContent).toBe('Сравнение документов…');
    expect(run.disabled).toBe(true);
    expect([...root.querySelectorAll<HTMLButtonElement>('.cmp-pick')].every((b) => b.disabled)).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(root.querySelector('.cmp-message--error')?.textContent).toBe('Не удалось сравнить: Нет связи с программой');
    expect(document.querySelector('.cmp-toast')?.textContent).toBe('Нет связи с программой');
    expect(run.disabled).toBe(false);
  });

  it('lets go of everything on unmount', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    compareModule.mount(root);
    runtime.emit('files-dropped', ['/d/a.pdf']);
    root.querySelector<HTMLElement>('.cmp-slot--a .cmp-zone')!.click();
    compareModule.unmount();
    await new Promise((r) => setTimeout(r, 0));
    expect(root.childElementCount).toBe(0);
    expect(document.querySelector('.cmp-toast')).toBeNull();
    // A drop after leaving changes nothing and throws nothing.
    runtime.emit('files-dropped', ['/d/b.pdf']);
    expect(root.childElementCount).toBe(0);
    compareModule.mount(root);
    expect(files(root)).toEqual(['Файл не выбран', 'Файл не выбран']);
  });

  it('sends the chosen options with the comparison and starts again without them', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    compareModule.mount(root);
    const equalRow = { leftText: '«Ёлка»', rightText: '"Елка"', leftType: 'equal', rightType: 'equal' };
    const answer = () => ({ rows: [equalRow], stats: { added: 0, removed: 0, changed: 0 } });
    answers.set('Compare.CompareDocuments', answer);
    answers.set('Compare.CompareDocumentsWith', answer);
    runtime.emit('files-dropped', ['/d/a.docx']);
    runtime.emit('files-dropped', ['/d/b.pdf']);

    const boxes = () => [...root.querySelectorAll<HTMLInputElement>('.cmp-option input')];
    expect([...root.querySelectorAll('.cmp-option')].map((l) => l.textContent)).toEqual([
      'Не учитывать кавычки и тире',
      'Не учитывать ё/е',
      'Не учитывать пробелы',
    ]);
    expect(boxes().map((b) => b.checked)).toEqual([false, false, false]);

    const run = async () => {
      root.querySelector<HTMLButtonElement>('.cmp-run')!.click();
      await new Promise((r) => setTimeout(r, 0));
    };
    await run();
    boxes()[1].click();
    boxes()[2].click();
    await run();
    boxes()[2].click();
    await run();
    expect(calls).toEqual([
      { method: 'Compare.CompareDocuments', args: ['/d/a.docx', '/d/b.pdf'] },
      {
        method: 'Compare.CompareDocumentsWith',
        args: ['/d/a.docx', '/d/b.pdf', { ignoreQuotes: false, ignoreYo: true, ignoreSpaces: true }],
      },
      {
        method: 'Compare.CompareDocumentsWith',
        args: ['/d/a.docx', '/d/b.pdf', { ignoreQuotes: false, ignoreYo: true, ignoreSpaces: false }],
      },
    ]);
    expect(root.querySelector('.cmp-message')?.textContent).toBe('Документы идентичны (по тексту)');

    // The screen keeps no settings: a new visit starts with every box clear.
    compareModule.unmount();
    compareModule.mount(root);
    expect(boxes().map((b) => b.checked)).toEqual([false, false, false]);
  });

  it('exports a workbook comparison of the compared paths and tells where it went', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    compareModule.mount(root);
    const cell = { value: '12', old: '10', type: 'change' };
    answers.set('Compare.CompareExcel', () => ({
      sheets: [{ name: 'Лист1', cols: 1, rows: [[cell]] }],
      stats: { added: 0, removed: 0, changed: 1 },
    }));
    const saved = ['/d/сравнение.xlsx', ''];
    answers.set('Compare.ExportExcelComparison', () => saved.shift());
    runtime.emit('files-dropped', ['/d/old.xlsx']);
    runtime.emit('files-dropped', ['/d/new.XLSX']);
    root.querySelector<HTMLButtonElement>('.cmp-run')!.click();
    await new Promise((r) => setTimeout(r, 0));

    const button = [...root.querySelectorAll<HTMLButtonElement>('.cmp-toolbar button')].find(
      (b) => b.textContent === 'Экспорт в Excel',
    )!;
    expect(button).toBeDefined();
    button.click();
    expect(button.disabled).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(button.disabled).toBe(false);
    expect(calls.at(-1)).toEqual({ method: 'Compare.ExportExcelComparison', args: ['/d/old.xlsx', '/d/new.XLSX'] });
    expect(document.querySelector('.cmp-toast')?.textContent).toContain('Сравнение сохранено в Excel');
    expect(document.querySelector('.cmp-toast button')?.textContent).toBe('Открыть папку');

    // Cancelled: nothing more is said.
    document.querySelectorAll('.cmp-toast').forEach((t) => t.remove());
    button.click();
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.filter((c) => c.method === 'Compare.ExportExcelComparison')).toHaveLength(2);
    expect(document.querySelector('.cmp-toast')).toBeNull();
  });
  it('exports a document comparison to Word from the export menu, with the compared options', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    compareModule.mount(root);
    const changed = { leftText: 'Срок 10 дней', rightText: 'Срок 15 дней', leftType: 'change', rightType: 'change' };
    answers.set('Compare.CompareDocumentsWith', () => ({
      rows: [changed],
      stats: { added: 0, removed: 0, changed: 1 },
    }));
    const saved: (string | Error)[] = ['/d/правки.docx', new Error('нет места на диске'), ''];
    answers.set('Compare.ExportComparisonDOCX', () => {
      const next = saved.shift();
      return next instanceof Error ? Promise.reject(next) : next;
    });
    runtime.emit('files-dropped', ['/d/a.docx']);
    runtime.emit('files-dropped', ['/d/b.pdf']);
    const box = () => root.querySelector<HTMLInputElement>('.cmp-option--ignoreQuotes')!;
    box().click();
    root.querySelector<HTMLButtonElement>('.cmp-run')!.click();
    await new Promise((r) => setTimeout(r, 0));
    // Options changed after the run do not reach its exports.
    box().click();

    const button = root.querySelector<HTMLButtonElement>('.cmp-export__btn')!;
    const menu = root.querySelector<HTMLElement>('.cmp-export__menu')!;
    const items = () => [...menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
    expect(button.textContent).toBe('Экспорт ▾');
    expect(menu.hidden).toBe(true);
    expect(items().map((i) => i.querySelector('.cmp-export__label')!.textContent)).toEqual([
      'Word с исправлениями',
      'Таблица различий (Word)',
    ]);

    // A click elsewhere or Escape closes the menu; choosing an item closes it and exports.
    button.click();
    expect(menu.hidden).toBe(false);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    document.body.click();
    expect(menu.hidden).toBe(true);
    button.click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(menu.hidden).toBe(true);
    expect(button.getAttribute('aria-expanded')).toBe('false');

    const exportAs = async (i: number) => {
      document.querySelectorAll('.cmp-toast').forEach((t) => t.remove());
      button.click();
      items()[i].click();
      expect(menu.hidden).toBe(true);
      expect(button.disabled).toBe(true);
      await new Promise((r) => setTimeout(r, 0));
      expect(button.disabled).toBe(false);
      return document.querySelector('.cmp-toast')?.textContent ?? null;
    };
    expect(await exportAs(0)).toContain('Сравнение сохранено в Word');
    expect(document.querySelector('.cmp-toast button')?.textContent).toBe('Открыть папку');
    expect(await exportAs(1)).toContain('нет места на диске');
    expect(await exportAs(1)).toBeNull(); // cancelled
    const options = { ignoreQuotes: true, ignoreYo: false, ignoreSpaces: false };
    expect(calls.filter((c) => c.method === 'Compare.ExportComparisonDOCX').map((c) => c.args)).toEqual([
      ['/d/a.docx', '/d/b.pdf', options, 'changes'],
      ['/d/a.docx', '/d/b.pdf', options, 'table'],
      ['/d/a.docx', '/d/b.pdf', options, 'table'],
    ]);

    // The two-column view has the menu too.
    [...root.querySelectorAll<HTMLButtonElement>('.cmp-switch__btn')][1].click();
    expect(root.querySelector('.cmp-export__btn')).not.toBeNull();
  });
});
