import { beforeEach, describe, expect, it, vi } from 'vitest';
import { buildSidebarNav, initialOf, moduleForDrop } from './launcher';
import { applyTheme, storedTheme } from './themes';
import { openModal, CLOSE_LIMIT_MS } from '../ui/modal';

describe('drop routing', () => {
  it.each([
    [['/a/Договор.DOCX', '/b.pdf'], 'stamps'],
    [['/a/x.docx'], 'stamps'],
    [['/a/x.pdf', '/b.docx'], 'pdftools'],
    [['/a/photo.JPG'], 'pdftools'],
    [['/a/x.docx.pdf'], 'pdftools'],
    [[42, '/a/y.docx'], 'stamps'],
    [[], null],
    [[null, 3], null],
  ])('%j goes to %s', (paths, want) => {
    expect(moduleForDrop(paths as unknown[])).toBe(want);
  });
});

describe('module initial', () => {
  it.each([
    ['PDF-инструменты', 'P'],
    ['OCR и сканы', 'O'],
    ['  · журнал операций', 'Ж'],
    ['', ''],
  ])('%s → %s', (title, want) => expect(initialOf(title)).toBe(want));
});

describe('side-bar navigation', () => {
  function tabs(active: number, withIcon = true): HTMLElement {
    const mount = document.createElement('div');
    const row = document.createElement('div');
    row.dataset.sidebar = 'tools';
    ['  Сжатие ', 'Страницы', 'Разделить'].forEach((label, i) => {
      const b = document.createElement('button');
      if (withIcon) b.innerHTML = `<svg data-i="${i}"></svg>`;
      b.append(label);
      if (i === active) b.classList.add('active');
      // A tab switches the active class the way module screens do.
      b.addEventListener('click', () => {
        row.querySelectorAll('button').forEach((x) => x.classList.toggle('active', x === b));
      });
      row.append(b);
    });
    mount.append(row);
    return mount;
  }

  it('copies icons and trimmed labels, marks the active tab and follows clicks', () => {
    const mount = tabs(1);
    const nav = buildSidebarNav(mount)!;
    expect(nav.getAttribute('aria-label')).toBe('Инструменты');
    const items = [...nav.querySelectorAll<HTMLButtonElement>('.side-nav__item')];
    expect(items.map((i) => i.textContent)).toEqual(['Сжатие', 'Страницы', 'Разделить']);
    expect(items[2].querySelector('svg')?.getAttribute('data-i')).toBe('2');
    expect(items.map((i) => i.classList.contains('active'))).toEqual([false, true, false]);
    expect(mount.querySelector('[data-sidebar]')!.classList.contains('tabs--in-sidebar')).toBe(true);

    items[2].click();
    expect(items.map((i) => i.classList.contains('active'))).toEqual([false, false, true]);
    expect(mount.querySelectorAll('[data-sidebar] button')[2].classList.contains('active')).toBe(true);
  });

  it('builds nothing without a tab row or without buttons', () => {
    expect(buildSidebarNav(document.createElement('div'))).toBeNull();
    const empty = document.createElement('div');
    empty.innerHTML = '<div data-sidebar="tools"></div>';
    expect(buildSidebarNav(empty)).toBeNull();
    expect(empty.firstElementChild!.classList.contains('tabs--in-sidebar')).toBe(false);
  });
});

describe('themes', () => {
  beforeEach(() => localStorage.clear());

  it('falls back to midnight for unknown ids and stores the id', () => {
    expect(storedTheme()).toBe('midnight');
    expect(applyTheme('sepia')).toBe('midnight');
    expect(document.documentElement.dataset.theme).toBe('midnight');
    expect(applyTheme('ocean')).toBe('ocean');
    expect(localStorage.getItem('orvek-theme')).toBe('ocean');
    expect(storedTheme()).toBe('ocean');
  });

  it('keeps working when storage refuses', () => {
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(applyTheme('ember')).toBe('ember');
    expect(document.documentElement.dataset.theme).toBe('ember');
    spy.mockRestore();
  });
});

describe('modal dialog', () => {
  it('opens one at a time and is gone within the close limit without an animation end', () => {
    vi.useFakeTimers();
    const first = openModal({ title: 'A', body: [] });
    expect(first).not.toBeNull();
    expect(openModal({ title: 'B', body: [] })).toBeNull();
    expect(document.querySelectorAll('.modal-backdrop')).toHaveLength(1);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    vi.advanceTimersByTime(CLOSE_LIMIT_MS);
    expect(document.querySelector('.modal-backdrop')).toBeNull();
    expect(openModal({ title: 'C', body: [] })).not.toBeNull();
    (document.querySelector('.modal-backdrop') as HTMLElement).click();
    vi.advanceTimersByTime(CLOSE_LIMIT_MS);
    expect(document.querySelector('.modal-backdrop')).toBeNull();
    vi.useRealTimers();
  });

  it('a question may open while the dialog answered before it is still closing', () => {
    vi.useFakeTimers();
    openModal({ title: 'A', body: [] })!.close();
    const next = openModal({ title: 'B', body: [] });
    expect(next).not.toBeNull();
    expect(openModal({ title: 'C', body: [] })).toBeNull();
    vi.advanceTimersByTime(CLOSE_LIMIT_MS);
    expect([...document.querySelectorAll('.modal')].map((m) => m.getAttribute('aria-label'))).toEqual(['B']);
    next!.close();
    vi.advanceTimersByTime(CLOSE_LIMIT_MS);
    expect(document.querySelector('.modal-backdrop')).toBeNull();
    vi.useRealTimers();
  });
});
