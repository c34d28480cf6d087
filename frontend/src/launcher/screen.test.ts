import { afterEach, describe, expect, it, vi } from 'vitest';
import * as runtime from '../runtime';
import { subscriber } from '../api/events';
import { ScreenScope, screenModule } from './screen';

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('screen scope', () => {
  afterEach(() => vi.useRealTimers());

  it('passes answers and failures through while mounted and drops them after', async () => {
    const scope = new ScreenScope();
    await expect(scope.guard(Promise.resolve(7))).resolves.toBe(7);
    await expect(scope.guard(Promise.reject(new Error('нет')))).rejects.toThrow('нет');

    const seen: string[] = [];
    let answer!: (v: string) => void;
    let fail!: (e: Error) => void;
    scope.guard(new Promise<string>((r) => (answer = r))).then(
      (v) => seen.push(`ok ${v}`),
      () => seen.push('failed'),
    );
    scope
      .guard(new Promise<string>((_, r) => (fail = r)))
      .catch(() => seen.push('caught'))
      .finally(() => seen.push('finally'));
    scope.end();
    answer('поздно');
    fail(new Error('поздно'));
    await settle();
    expect(seen).toEqual([]);
  });

  it('delivers events only until the end and unsubscribes then', () => {
    const scope = new ScreenScope();
    const got: unknown[] = [];
    scope.on(subscriber<{ n: number }>('scope-test'), (ev) => got.push(ev));
    runtime.emit('scope-test', { n: 1 });
    scope.end();
    runtime.emit('scope-test', { n: 2 });
    scope.on(subscriber<{ n: number }>('scope-test'), (ev) => got.push(ev));
    runtime.emit('scope-test', { n: 3 });
    expect(got).toEqual([{ n: 1 }]);
  });

  it('removes document listeners, clears timers and runs clean-ups once at the end', () => {
    vi.useFakeTimers();
    const scope = new ScreenScope();
    const keys: string[] = [];
    const ends: string[] = [];
    scope.listen(document, 'keydown', (ev) => keys.push(ev.key));
    scope.later(() => ends.push('early'), 10);
    scope.later(() => ends.push('late'), 1000);
    scope.onEnd(() => ends.push('end'));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    vi.advanceTimersByTime(10);
    scope.end();
    scope.end();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'b' }));
    vi.advanceTimersByTime(1000);
    scope.onEnd(() => ends.push('after'));
    expect(keys).toEqual(['a']);
    expect(ends).toEqual(['early', 'end', 'after']);
  });
});

describe('screenModule', () => {
  it('gives every mount a fresh scope, ends it on unmount and empties the container', async () => {
    const scopes: ScreenScope[] = [];
    const screen = screenModule('demo', (container, scope) => {
      scopes.push(scope);
      container.append(document.createElement('p'));
    });
    const root = document.createElement('div');
    await screen.mount(root);
    await screen.mount(root);
    expect(scopes.map((s) => s.ended)).toEqual([true, false]);
    expect(root.childElementCount).toBe(1);
    screen.unmount();
    screen.unmount();
    expect(scopes[1].ended).toBe(true);
    expect(root.childElementCount).toBe(0);
  });
});
