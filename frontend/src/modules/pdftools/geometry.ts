// Plain geometry the picture tools share (the editor and the crop view), in pixels.

/** A rectangle by its top-left corner and size. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}
