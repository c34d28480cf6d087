// The launcher's contract with a module screen, and the scope one mounted screen works in.
import type { Subscribe, Payload } from '../api/events';

/** A module screen under the launcher's mount and unmount contract. */
export interface ModuleScreen {
  id: string;
  mount(container: HTMLElement): void | Promise<void>;
  unmount(): void;
}

/** The lifetime of one mounted screen. Ending it aborts its signal: answers that arrive later
 * are dropped, event handlers, listeners and timers are removed, and the clean-ups run, so a
 * screen needs no "am I still showing" checks of its own. */
export class ScreenScope {
  private readonly controller = new AbortController();
  readonly signal = this.controller.signal;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  constructor() {
    this.onEnd(() => this.timers.forEach(clearTimeout));
  }

  get ended(): boolean {
    return this.signal.aborted;
  }

  end(): void {
    this.controller.abort();
  }

  /** Settles as the promise does while the screen is mounted; once it has ended, never, so
   * nothing after the await runs (neither catch nor finally). */
  guard<T>(promise: Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      promise.then(
        (value) => {
          if (!this.ended) resolve(value);
        },
        (err) => {
          if (!this.ended) reject(err);
        },
      );
    });
  }

  /** Subscribes to a backend event for as long as the screen is mounted. */
  on<T>(subscribe: Subscribe<T>, handler: (ev: Payload<T>) => void): void {
    if (this.ended) return;
    this.onEnd(
      subscribe((ev) => {
        if (!this.ended) handler(ev);
      }),
    );
  }

  /** A DOM listener on something outside the screen (the document, a window), removed at the end. */
  listen<K extends keyof DocumentEventMap>(
    target: Document,
    type: K,
    handler: (ev: DocumentEventMap[K]) => void,
  ): void {
    target.addEventListener(type, handler, { signal: this.signal });
  }

  /** Runs fn after ms unless the screen has ended by then. */
  later(fn: () => void, ms: number): void {
    if (this.ended) return;
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
  }

  /** Runs fn at the next animation frame unless the screen has ended by then. */
  frame(fn: () => void): void {
    requestAnimationFrame(() => {
      if (!this.ended) fn();
    });
  }

  /** Runs fn when the screen ends (at once if it already has). */
  onEnd(fn: () => void): void {
    if (this.ended) fn();
    else this.signal.addEventListener('abort', fn, { once: true });
  }
}

/** A module screen whose every mount gets a fresh scope, ended on unmount. The screen's own
 * clean-ups run first, then its container is emptied. */
export function screenModule(
  id: string,
  start: (container: HTMLElement, scope: ScreenScope) => void | Promise<void>,
): ModuleScreen {
  let mounted: { scope: ScreenScope; container: HTMLElement } | null = null;
  const unmount = () => {
    if (!mounted) return;
    const { scope, container } = mounted;
    mounted = null;
    scope.end();
    container.replaceChildren();
  };
  return {
    id,
    mount(container) {
      unmount();
      const scope = new ScreenScope();
      mounted = { scope, container };
      return start(container, scope);
    },
    unmount,
  };
}
