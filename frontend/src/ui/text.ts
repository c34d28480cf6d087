// Text helpers every screen shares.

/** The file name of a path: the text after the last "/" or "\", or the whole path when that
 * is empty. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = path.slice(cut + 1);
  return name === '' ? path : name;
}

/** The text of a failed call, exactly as the backend gave it. */
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
