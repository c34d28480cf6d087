import { afterEach, describe, expect, it } from 'vitest';
import * as runtime from '../../runtime';
import { compareModule } from './compare';

const files = (root: HTMLElement) => [...root.querySelectorAll('.cmp-zone__file')].map((f) => f.textContent);

describe('compare screen', () => {
  afterEach(() => {
    compareModule.unmount();
    document.body.replaceChildren();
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
});
