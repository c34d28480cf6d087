import { describe, expect, it } from 'vitest';

const { BusyOverlay } = await import('./views');

const shown = () => document.querySelector('.pt-overlay__text')?.textContent ?? null;

describe('the busy overlay', () => {
  it('says what the innermost run waits for, then the outer one again, and goes in every outcome', async () => {
    const busy = new BusyOverlay();
    let release!: () => void;
    const inner = new Promise<void>((r) => (release = r));
    const seen: (string | null)[] = [];
    const outer = busy.run('Загрузка страниц…', async () => {
      seen.push(shown());
      await busy.run('Сохранение PDF…', async () => {
        seen.push(shown());
        await inner;
      });
      seen.push(shown());
      throw new Error('диск полон');
    });
    await Promise.resolve();
    release();
    await expect(outer).rejects.toThrow('диск полон');
    expect(seen).toEqual(['Загрузка страниц…', 'Сохранение PDF…', 'Загрузка страниц…']);
    expect(document.querySelector('.pt-overlay')).toBeNull();
    // One overlay however deep the runs go.
    await busy.run('a', () =>
      busy.run('b', async () => expect(document.querySelectorAll('.pt-overlay')).toHaveLength(1)),
    );
  });
});
