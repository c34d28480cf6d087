// A stand-in for the program in page unit tests: bound methods answer from a table each test
// fills, and every call is recorded. Used from a test's vi.mock of the runtime.
import type * as Runtime from '../runtime';

export interface Backend {
  answers: Map<string, (...args: unknown[]) => unknown>;
  calls: { method: string; args: unknown[] }[];
}

export function newBackend(): Backend {
  return { answers: new Map(), calls: [] };
}

/** The runtime with call answered from the table; a method without an answer fails, or goes
 * to the real runtime (which has no program) when passThrough is set. */
export function runtimeAnswering(real: typeof Runtime, b: Backend, passThrough = false): typeof Runtime {
  return {
    ...real,
    call: async <T>(object: string, method: string, ...args: unknown[]): Promise<T> => {
      const key = `${object}.${method}`;
      const fn = b.answers.get(key);
      if (!fn) {
        if (passThrough) return real.call<T>(object, method, ...args);
        b.calls.push({ method: key, args });
        throw new Error(`no answer for ${key}`);
      }
      b.calls.push({ method: key, args });
      return fn(...args) as T;
    },
  };
}
