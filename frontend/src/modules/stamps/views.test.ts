import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ItemKind, MarkTemplate, Section } from '../../api/stamper';
import { initialState } from './model';
import { askMark } from './dialogs';
import { drawSections, type LibraryCallbacks } from './libraryviews';
import { buildStampsView } from './views';

const COPY: MarkTemplate = {
  kind: 'copy',
  title: 'Копия верна',
  fields: [
    { name: 'position', label: 'Должность', value: '' },
    { name: 'name', label: 'ФИО', value: '' },
    { name: 'date', label: 'Дата', value: '07.03.2025' },
  ],
};

const box = () => document.querySelector<HTMLElement>('.st-mark-form:not(.modal-backdrop--closing *)');
const field = (name: string) => box()!.querySelector<HTMLInputElement>(`[data-field="${name}"]`)!;
const button = (text: string) => [...box()!.querySelectorAll('button')].find((b) => b.textContent === text)!;
const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => document.body.replaceChildren());

describe('the office mark form', () => {
  it('starts with the given values, keeps the texts after a refusal and closes with the answer', async () => {
    const create = vi
      .fn()
      .mockRejectedValueOnce(new Error('дата: введите её в виде ДД.ММ.ГГГГ, например 05.03.2025'))
      .mockResolvedValueOnce({ id: 5, sectionId: 3, name: 'Копия верна — Иванов' });
    const answer = askMark(COPY, create);
    await settle();
    expect(box()!.querySelector('.modal__title')!.textContent).toBe('Копия верна');
    expect([...box()!.querySelectorAll('.st-field span')].map((s) => s.textContent)).toEqual([
      'Должность',
      'ФИО',
      'Дата',
    ]);
    expect(field('date').value).toBe('07.03.2025');

    field('name').value = 'Иванов';
    field('date').value = '7 марта';
    button('Создать').click();
    await settle();
    expect(create).toHaveBeenLastCalledWith({ position: '', name: 'Иванов', date: '7 марта' });
    const error = box()!.querySelector<HTMLElement>('.st-error')!;
    expect(error.hidden).toBe(false);
    expect(error.textContent).toBe('дата: введите её в виде ДД.ММ.ГГГГ, например 05.03.2025');
    expect(field('name').value).toBe('Иванов');

    field('date').value = '07.03.2025';
    field('date').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await expect(answer).resolves.toEqual({ id: 5, sectionId: 3, name: 'Копия верна — Иванов' });
    expect(box()).toBeNull();
  });

  it('gives null when cancelled, without creating anything', async () => {
    const create = vi.fn();
    const answer = askMark(COPY, create);
    await settle();
    button('Отмена').click();
    await expect(answer).resolves.toBeNull();
    expect(create).not.toHaveBeenCalled();
  });
});

describe('the marks section', () => {
  const section = (id: number, name: string, kind: ItemKind): Section => ({
    id,
    name,
    itemType: 'signature',
    sortOrder: id,
    builtin: true,
    kind,
  });

  it('offers the templates in the section of marks only, each choosing its kind', () => {
    const v = buildStampsView(document.body);
    const s = initialState();
    // The kind decides, not the name.
    s.sections = [section(1, 'Отметки', 'signature'), section(2, 'Канцелярия', 'mark')];
    s.itemsBySection = new Map([[2, [{ id: 9, name: 'Копия верна — Иванов' }]]]);
    s.markKinds = [
      { kind: 'copy', title: 'Копия верна' },
      { kind: 'bound', title: 'Прошито и пронумеровано' },
    ];
    const makeMark = vi.fn();
    const cb = { toggleFold: vi.fn(), makeMark } as unknown as LibraryCallbacks;
    drawSections(v, s, () => true, cb);

    const [sign, marks] = [...v.sections.querySelectorAll('.st-sec')];
    expect(sign!.querySelector('.st-mark-kinds')).toBeNull();
    expect(sign!.querySelector('.st-sec-empty')!.textContent).toBe('Пусто');
    const kinds = [...marks!.querySelectorAll<HTMLButtonElement>('.st-mark-kind')];
    expect(kinds.map((b) => b.textContent)).toEqual(['Копия верна', 'Прошито и пронумеровано']);
    expect(marks!.querySelector('.st-item-label span')!.textContent).toBe('Копия верна — Иванов');
    kinds[1]!.click();
    expect(makeMark).toHaveBeenCalledWith('bound');
  });
});
