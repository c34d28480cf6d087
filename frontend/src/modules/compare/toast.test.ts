import { afterEach, describe, expect, it, vi } from 'vitest';
import { removeToasts, showToast, TOAST_MS } from './toast';

describe('compare messages', () => {
  afterEach(() => {
    vi.useRealTimers();
    removeToasts();
  });

  it('runs the action first, then goes away', () => {
    const seen: string[] = [];
    const box = showToast('Документ сохранён', {
      label: 'Открыть папку',
      run: () => seen.push(box.isConnected ? 'shown' : 'gone'),
    });
    const action = box.querySelector('button')!;
    expect(action.textContent).toBe('Открыть папку');
    action.click();
    expect(seen).toEqual(['shown']);
    expect(box.isConnected).toBe(false);
  });

  it('labels an action "OK" by default, shows none without one, and leaves after six seconds', () => {
    vi.useFakeTimers();
    const plain = showToast('ошибка');
    const ok = showToast('готово', { run: () => undefined });
    expect(plain.querySelector('button')).toBeNull();
    expect(ok.querySelector('button')?.textContent).toBe('OK');
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(plain.isConnected && ok.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(plain.isConnected || ok.isConnected).toBe(false);
  });
});
