// Typed subscriptions to the backend's events, shared by the API modules.
import * as runtime from '../runtime';

/** A record from outside: the fields of T, each of them possibly missing or of another type. */
export type Loose<T> = { [K in keyof T]?: unknown };

/** An event's data as it arrives: the backend sends T, but JSON from outside is checked
 * before use, so the other shapes stay possible for the handler. */
export type Payload<T> = Loose<T> | null | undefined | string | number | boolean | unknown[];

/** Narrows a payload to its record, or null for any other shape. */
export function record<T>(ev: Payload<T>): Loose<T> | null {
  return ev !== null && typeof ev === 'object' && !Array.isArray(ev) ? ev : null;
}

export type Subscribe<T> = (handler: (ev: Payload<T>) => void) => () => void;

/** A subscribe function for one named event; it returns the unsubscribe function. */
export function subscriber<T>(name: string): Subscribe<T> {
  return (handler) => runtime.on(name, handler as runtime.EventHandler);
}
