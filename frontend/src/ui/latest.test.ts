import { describe, expect, it } from 'vitest';
import { ScreenScope } from '../launcher/screen';
import { Latest, Overtaken } from './latest';

const settle = () => new Promise((r) => setTimeout(r, 0));

/** A backend answer the test gives or fails by hand. */
function pending<T>() {
  let give!: (v: T) => void;
  let fail!: (e: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    give = res;
    fail = rej;
  });
  return { promise, give, fail };
}

/** Runs a request and writes down what reaches the caller. */
function watch<T>(latest: Latest, answer: Promise<T>, name: string, seen: string[]): void {
  latest
    .run(() => answer)
    .then(
      (v) => seen.push(`${name}: ${String(v)}`),
      (e: Error) => seen.push(`${name} failed: ${e.message}`),
    );
}

describe('latest request wins', () => {
  // Two requests of one kind; each row says in which order their outcomes arrive.
  const rows: {
    name: string;
    arrive: (first: ReturnType<typeof pending<string>>, second: ReturnType<typeof pending<string>>) => void;
    seen: string[];
  }[] = [
    {
      name: 'a late answer of the older request is dropped',
      arrive: (a, b) => {
        b.give('вторая');
        a.give('первая');
      },
      seen: ['second: вторая'],
    },
    {
      name: 'an older answer that comes first is dropped all the same',
      arrive: (a, b) => {
        a.give('первая');
        b.give('вторая');
      },
      seen: ['second: вторая'],
    },
    {
      name: 'the error of a stale request is dropped, the newest answer delivered',
      arrive: (a, b) => {
        a.fail(new Error('страница не найдена'));
        b.give('вторая');
      },
      seen: ['second: вторая'],
    },
    {
      name: 'the error of the newest request is delivered',
      arrive: (a, b) => {
        a.give('первая');
        b.fail(new Error('файл повреждён'));
      },
      seen: ['second failed: файл повреждён'],
    },
  ];
  it.each(rows)('$name', async ({ arrive, seen: expected }) => {
    const latest = new Latest(new ScreenScope());
    const seen: string[] = [];
    const first = pending<string>();
    const second = pending<string>();
    watch(latest, first.promise, 'first', seen);
    watch(latest, second.promise, 'second', seen);
    arrive(first, second);
    await settle();
    expect(seen).toEqual(expected);
  });

  it('a lone request is delivered; kinds do not overtake each other', async () => {
    const scope = new ScreenScope();
    const pages = new Latest(scope);
    const layers = new Latest(scope);
    const seen: string[] = [];
    watch(pages, Promise.resolve(1), 'page', seen);
    watch(layers, Promise.resolve(2), 'layer', seen);
    await settle();
    expect(seen).toEqual(['page: 1', 'layer: 2']);
  });

  it('drop makes the running request stale without starting one', async () => {
    const latest = new Latest(new ScreenScope());
    const seen: string[] = [];
    const a = pending<string>();
    watch(latest, a.promise, 'built', seen);
    latest.drop();
    a.give('старый список');
    await settle();
    expect(seen).toEqual([]);
  });

  it('nothing is delivered or started after the screen is left', async () => {
    const scope = new ScreenScope();
    const latest = new Latest(scope);
    const seen: string[] = [];
    const a = pending<string>();
    const b = pending<string>();
    watch(latest, a.promise, 'answer', seen);
    latest
      .run(() => b.promise)
      .catch(() => seen.push('caught'))
      .finally(() => seen.push('finally'));
    scope.end();
    a.give('поздно');
    b.fail(new Error('поздно'));
    let started = false;
    latest.run(async () => {
      started = true;
    });
    await settle();
    expect(seen).toEqual([]);
    expect(started).toBe(false);
    expect(latest.start().current).toBe(false);
  });

  it('inside the work, waiting stops at the first answer that comes after a newer start', async () => {
    const latest = new Latest(new ScreenScope());
    const steps: string[] = [];
    const a = pending<string>();
    const b = pending<string>();
    const outcomes: unknown[] = [];
    latest
      .run(async (ticket) => {
        try {
          steps.push(await ticket.wait(a.promise));
          steps.push(await ticket.wait(b.promise));
        } catch (err) {
          outcomes.push(err);
          throw err;
        } finally {
          steps.push('cleaned up');
        }
      })
      .catch((e) => outcomes.push(`caller saw ${String(e)}`));
    a.give('первая страница');
    await settle();
    const newer = latest.start();
    b.give('вторая страница');
    await settle();
    expect(steps).toEqual(['первая страница', 'cleaned up']);
    expect(outcomes).toHaveLength(1);
    expect(outcomes[0]).toBeInstanceOf(Overtaken);
    expect(newer.current).toBe(true);
  });
});
