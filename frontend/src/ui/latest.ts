// "Latest request wins": a screen that asks the backend again before the last answer came
// (another page, another file) must show only the newest answer. One Latest per kind of
// request; starting a request makes every older one of that kind stale.
import type { ScreenScope } from '../launcher/screen';

/** Thrown inside a request's work by Ticket.wait once the request is stale, so that the rest
 * of the work is skipped while its finally blocks still run. It never reaches the caller. */
export class Overtaken extends Error {
  constructor() {
    super('overtaken by a newer request');
    this.name = 'Overtaken';
  }
}

/** One started request. */
export interface Ticket {
  /** True while this is the newest request of its kind and the screen is still shown. */
  readonly current: boolean;
  /** The outcome of p while the ticket is current; once it is not, an Overtaken error. */
  wait<T>(p: Promise<T>): Promise<T>;
}

export class Latest {
  private newest = 0;

  constructor(private readonly scope: ScreenScope) {}

  /** Starts a request: every older one of this kind is stale from now on. */
  start(): Ticket {
    const id = ++this.newest;
    const isCurrent = () => id === this.newest && !this.scope.ended;
    return {
      get current() {
        return isCurrent();
      },
      wait: <T>(p: Promise<T>) =>
        p.then(
          (value) => {
            if (!isCurrent()) throw new Overtaken();
            return value;
          },
          (err: unknown) => {
            throw isCurrent() ? err : new Overtaken();
          },
        ),
    };
  }

  /** Runs work as the newest request of this kind. Its answer and its error reach the caller
   * only while it is still the newest and the screen is shown; otherwise the promise never
   * settles, so nothing after the caller's await runs (as with ScreenScope.guard). Clean-ups
   * that must happen either way (a button enabled again) belong inside the work, and a caller
   * that holds something open (a busy overlay) must not await this inside it. */
  run<T>(work: (ticket: Ticket) => Promise<T>): Promise<T> {
    if (this.scope.ended) return new Promise<T>(() => undefined);
    const ticket = this.start();
    let answer: Promise<T>;
    try {
      answer = work(ticket);
    } catch (err) {
      answer = Promise.reject(err);
    }
    return new Promise<T>((resolve, reject) => {
      answer.then(
        (value) => {
          if (ticket.current) resolve(value);
        },
        (err: unknown) => {
          if (ticket.current && !(err instanceof Overtaken)) reject(err);
        },
      );
    });
  }

  /** Makes every running request of this kind stale without starting one. */
  drop(): void {
    this.newest++;
  }
}
