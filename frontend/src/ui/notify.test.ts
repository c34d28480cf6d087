import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearNotices, FADE_MS, notify, SHOW_MS, type NoticePlace } from './notify';

describe('notify', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it.each<[NoticePlace, string, string, string]>([
    ['corner', '.toasts', 'toast toast--error', '<span>не удалось</span>'],
    ['centre', '.cmp-toasts', 'cmp-toast cmp-toast--error', '<span class="cmp-toast__text">не удалось</span>'],
    ['tools', '.pt-messages', 'pt-message pt-message--error', 'не удалось'],
  ])('%s messages go into %s with their own box', (place, host, cls, inner) => {
    const box = notify('не удалось', { place, kind: 'error' });
    expect(box.parentElement).toBe(document.querySelector(host));
    expect(box.parentElement!.getAttribute('role')).toBe('status');
    expect(box.className).toBe(cls);
    expect(box.innerHTML).toBe(inner);
    notify('ещё', { place });
    expect(document.querySelectorAll(host)).toHaveLength(1);
  });

  it.each<[NoticePlace, number, number]>([
    ['corner', 2400, FADE_MS],
    ['centre', 6000, 0],
    ['tools', 4200, 0],
  ])('%s messages stay %i ms, then leave within %i ms', (place, show, fade) => {
    expect(SHOW_MS[place]).toBe(show);
    const box = notify('готово', { place, kind: 'ok' });
    vi.advanceTimersByTime(show - 1);
    expect(box.isConnected).toBe(true);
    expect(box.classList.contains('toast--hiding')).toBe(false);
    vi.advanceTimersByTime(1);
    if (fade) {
      expect(box.classList.contains('toast--hiding')).toBe(true);
      vi.advanceTimersByTime(fade - 1);
      expect(box.isConnected).toBe(true);
      vi.advanceTimersByTime(1);
    }
    expect(box.isConnected).toBe(false);
  });

  it('runs the action first, then goes away; the label is "OK" unless given', () => {
    const seen: string[] = [];
    const box = notify('Документ сохранён', {
      place: 'centre',
      action: { label: 'Открыть папку', run: () => seen.push(box.isConnected ? 'shown' : 'gone') },
    });
    const plain = notify('ошибка', { place: 'centre' });
    const ok = notify('готово', { place: 'centre', action: { run: () => undefined } });
    expect(plain.querySelector('button')).toBeNull();
    expect(ok.querySelector('button.cmp-toast__action')?.textContent).toBe('OK');
    const action = box.querySelector('button')!;
    expect(action.textContent).toBe('Открыть папку');
    action.click();
    expect(seen).toEqual(['shown']);
    expect(box.isConnected).toBe(false);
  });

  it('goes even when its action throws', () => {
    const box = notify('x', {
      action: {
        run: () => {
          throw new Error('сбой');
        },
      },
    });
    // A listener's exception is reported to the window, not thrown to the clicker.
    const reported: string[] = [];
    const onError = (ev: ErrorEvent) => {
      ev.preventDefault();
      reported.push(ev.message);
    };
    window.addEventListener('error', onError);
    box.querySelector('button')!.click();
    window.removeEventListener('error', onError);
    expect(reported).toEqual(['сбой']);
    expect(box.isConnected).toBe(false);
  });

  it('keeps its own time and class, and leaves with its screen or with its place', () => {
    const screen = new AbortController();
    const own = notify('скопирован', { showMs: 5740, className: 'ocr-toast', signal: screen.signal });
    const other = notify('Журнал очищен', { kind: 'ok' });
    expect(own.className).toBe('toast toast--info ocr-toast');
    vi.advanceTimersByTime(5000);
    expect([own.isConnected, other.isConnected]).toEqual([true, false]);
    screen.abort();
    expect(own.isConnected).toBe(false);

    notify('a', { place: 'tools' });
    notify('b', { place: 'centre' });
    clearNotices('tools');
    expect(document.querySelector('.pt-messages')).toBeNull();
    expect(document.querySelectorAll('.cmp-toast')).toHaveLength(1);
  });
});

describe('notify with a detail', () => {
  afterEach(() => document.body.replaceChildren());

  it('«Подробнее» shows the original text and keeps the message until it is closed', () => {
    vi.useFakeTimers();
    const box = notify('Файл «a.pdf» повреждён или это не PDF.', {
      place: 'tools',
      kind: 'error',
      detail: '/tmp/a.pdf: unable to find trailer dictionary',
    });
    const text = box.querySelector<HTMLElement>('.notice-detail__text')!;
    expect(text.hidden).toBe(true);
    const more = [...box.querySelectorAll('button')].find((b) => b.textContent === 'Подробнее')!;
    more.click();
    expect(text.hidden).toBe(false);
    expect(text.textContent).toBe('/tmp/a.pdf: unable to find trailer dictionary');
    vi.advanceTimersByTime(60_000);
    expect(box.isConnected).toBe(true);
    [...box.querySelectorAll('button')].find((b) => b.textContent === 'Закрыть')!.click();
    expect(box.isConnected).toBe(false);
    vi.useRealTimers();
  });
});
