// The Stamper object: the stamp library (sections and their items, the older flat tables),
// QR codes, and the working document with its placements. While the library is closed the
// list functions answer [] and the others reject with the backend's message.
import * as runtime from '../runtime';

export type SectionType = 'stamp' | 'signature';

/** What a library picture is, as the library stores it: a seal is placed at its fixed size,
 * every other kind in a box the user can resize. */
export type ItemKind = 'seal' | 'signature' | 'mark' | 'qr';

/** A library section; the built-in ones are seeded by the library itself, which refuses to
 * rename or delete them. */
export interface Section {
  id: number;
  name: string;
  /** "stamp" or "signature" (every other mark). */
  itemType: SectionType;
  sortOrder: number;
  builtin: boolean;
  /** The kind of the pictures added to it; «Отметки» is the one of kind "mark". */
  kind: ItemKind;
}

/** A section item or a row of a flat table. */
export interface Item {
  id: number;
  name: string;
  /** Of a section item; rows of the flat tables have none. */
  kind?: ItemKind;
}

/** A saved QR code; createdAt is UTC "YYYY-MM-DD HH:MM:SS". */
export interface QRItem {
  id: number;
  name: string;
  kind: string;
  content: string;
  createdAt: string;
}

/** A QR picture made from free text and stored among the other marks. */
export interface QRStampResult {
  id: number;
  name: string;
}

/** QR builder kinds and the form fields each reads (all texts). */
export type QRKind = 'text' | 'contact' | 'wifi' | 'vcard' | 'payment';
export type QRForm = Record<string, string>;

/** The three tables of the older layout. */
export type FlatTable = 'Stamps' | 'Signatures' | 'OtherStamps';

// ---- the library ----

export function databaseOK(): Promise<boolean> {
  return runtime.call<boolean>('Stamper', 'DatabaseOK');
}

/** Ordered by sort order, then name. */
export function listSections(): Promise<Section[]> {
  return runtime.call<Section[]>('Stamper', 'ListSections');
}

/** A type other than "stamp" or "signature" is stored as "signature". */
export function createSection(name: string, itemType: string): Promise<void> {
  return runtime.call<void>('Stamper', 'CreateSection', name, itemType);
}

export function renameSection(id: number, name: string): Promise<void> {
  return runtime.call<void>('Stamper', 'RenameSection', id, name);
}

/** Deletes the section with all of its items. */
export function deleteSection(id: number): Promise<void> {
  return runtime.call<void>('Stamper', 'DeleteSection', id);
}

/** Ordered by name. */
export function listSectionItems(sectionId: number): Promise<Item[]> {
  return runtime.call<Item[]>('Stamper', 'ListSectionItems', sectionId);
}

/** Adds a PNG or JPEG file under a name unique in its section. */
export function addSectionItem(sectionId: number, name: string, imagePath: string): Promise<void> {
  return runtime.call<void>('Stamper', 'AddSectionItem', sectionId, name, imagePath);
}

/** By section and name. */
export function deleteSectionItem(sectionId: number, name: string): Promise<void> {
  return runtime.call<void>('Stamper', 'DeleteSectionItem', sectionId, name);
}

/** The stored picture as bare Base64 (no data-URL prefix). */
export function sectionItemImageBase64(itemId: number): Promise<string> {
  return runtime.call<string>('Stamper', 'SectionItemImageBase64', itemId);
}

// ---- the flat tables of the older layout ----

const flatMethods = {
  Stamps: { list: 'ListStamps', add: 'AddStamp', remove: 'DeleteStamp', image: 'StampImageBase64' },
  Signatures: {
    list: 'ListSignatures',
    add: 'AddSignature',
    remove: 'DeleteSignature',
    image: 'SignatureImageBase64',
  },
  OtherStamps: {
    list: 'ListOtherStamps',
    add: 'AddOtherStamp',
    remove: 'DeleteOtherStamp',
    image: 'OtherStampImageBase64',
  },
} as const;

/** Ordered by name. */
export function listFlat(table: FlatTable): Promise<Item[]> {
  return runtime.call<Item[]>('Stamper', flatMethods[table].list);
}

/** Adds a PNG or JPEG file under a name unique in that table. */
export function addFlat(table: FlatTable, name: string, imagePath: string): Promise<void> {
  return runtime.call<void>('Stamper', flatMethods[table].add, name, imagePath);
}

export function deleteFlat(table: FlatTable, name: string): Promise<void> {
  return runtime.call<void>('Stamper', flatMethods[table].remove, name);
}

/** The stored picture of a row as bare Base64. */
export function flatImageBase64(table: FlatTable, id: number): Promise<string> {
  return runtime.call<string>('Stamper', flatMethods[table].image, id);
}

// ---- QR codes ----

/** Newest first. */
export function listQRCodes(): Promise<QRItem[]> {
  return runtime.call<QRItem[]>('Stamper', 'ListQRCodes');
}

/** The PNG as bare Base64. */
export function qrCodeImageBase64(id: number): Promise<string> {
  return runtime.call<string>('Stamper', 'QRCodeImageBase64', id);
}

export function deleteQRCode(id: number): Promise<void> {
  return runtime.call<void>('Stamper', 'DeleteQRCode', id);
}

/** Makes and stores a QR code of a builder kind; the id of the new code. */
export function createQR(kind: QRKind, form: QRForm): Promise<number> {
  return runtime.call<number>('Stamper', 'CreateQR', kind, JSON.stringify(form));
}

/** A QR picture of free text among the other marks; size 0 gives 256 pixels. */
export function createQRStamp(content: string, size: number): Promise<QRStampResult> {
  return runtime.call<QRStampResult>('Stamper', 'CreateQRStamp', content, size);
}

/** Asks where to save the PNG and writes it; the path, or empty when cancelled. */
export function exportQRPng(id: number): Promise<string> {
  return runtime.call<string>('Stamper', 'ExportQRPng', id);
}

// ---- office marks ----

/** The marks the program draws itself, kept in the section «Отметки». */
export type MarkKind = 'copy' | 'bound' | 'incoming' | 'agreed' | 'approved';

/** A field of a mark's form with the value it starts with. */
export interface MarkField {
  name: string;
  label: string;
  value: string;
}

export interface MarkTemplate {
  kind: MarkKind;
  title: string;
  fields: MarkField[];
}

/** A drawn mark stored as an item of «Отметки». */
export interface MarkItem {
  id: number;
  sectionId: number;
  name: string;
}

/** The templates with today's date and the open document's page count filled in. */
export function markTemplates(): Promise<MarkTemplate[]> {
  return runtime.call<MarkTemplate[]>('Stamper', 'MarkTemplates');
}

/** Draws a mark from its form and stores it; the new item. */
export function createMark(kind: MarkKind, form: Record<string, string>): Promise<MarkItem> {
  return runtime.call<MarkItem>('Stamper', 'CreateMark', kind, JSON.stringify(form));
}

// ---- the working document ----

/** A page's size in PDF points (1/72 inch). */
export interface PageMeta {
  widthPt: number;
  heightPt: number;
}

/** Page information of the active PDF; every list has one entry per page. */
export interface DocumentMeta {
  pages: number;
  /** As shown: the visible box, width and height exchanged by a 90 or 270 rotation. */
  pageSizes: PageMeta[];
  /** The same turned portrait. */
  uiLayout: PageMeta[];
  landscape: boolean[];
  /** The page's own rotation, 0..359. */
  pageRotate: number[];
  /** The preview comes turned a quarter clockwise so that it stands portrait. */
  previewRotateToPortrait: boolean[];
}

/** Opens a PDF or DOCX as the working document; non-A4 pages are rebuilt on A4 first. */
export function loadDocument(path: string): Promise<DocumentMeta> {
  return runtime.call<DocumentMeta>('Stamper', 'LoadDocument', path);
}

/** Null before any document was loaded. */
export function getDocumentMeta(): Promise<DocumentMeta | null> {
  return runtime.call<DocumentMeta | null>('Stamper', 'GetDocumentMeta');
}

/** Base64 PNG of a page (from 0) at 96 dpi, turned by quarterTurns clockwise. */
export function pagePreviewBase64(index: number, quarterTurns: number): Promise<string> {
  return runtime.call<string>('Stamper', 'PagePreviewBase64', index, quarterTurns);
}

export function instructionText(): Promise<string> {
  return runtime.call<string>('Stamper', 'InstructionText');
}

/** The chosen path, or '' when cancelled. */
export function dialogOpenDocument(): Promise<string> {
  return runtime.call<string>('Stamper', 'DialogOpenDocument');
}

export function dialogOpenImage(): Promise<string> {
  return runtime.call<string>('Stamper', 'DialogOpenImage');
}

export function dialogSavePDF(): Promise<string> {
  return runtime.call<string>('Stamper', 'DialogSavePDF');
}

// ---- placing and saving ----

/** The page frame and the starting sizes of marks on it, as the backend stamps with them. */
export interface PlacementDefaults {
  /** Page pictures and boxes are in frame pixels: this many per inch. */
  frameDpi: number;
  /** PDF points per inch. */
  pointsPerInch: number;
  /** An A4 page in frame pixels. */
  frameWidthPx: number;
  frameHeightPx: number;
  sealMm: number;
  /** The side of a seal's square in frame pixels (not rounded). */
  sealBoxPx: number;
  /** The box any other picture starts with. */
  boxWidthPx: number;
  boxHeightPx: number;
}

export function placementDefaults(): Promise<PlacementDefaults> {
  return runtime.call<PlacementDefaults>('Stamper', 'PlacementDefaults');
}

export type PlacedKind = 'stamp' | 'signature' | 'otherstamp' | 'qr';

/** One picture on a page, as the screen shows it. */
export interface PlacedItem {
  kind: PlacedKind;
  id: number;
  /** Centre in points from the left edge of the page as shown. */
  xUi: number;
  /** Centre in points from the bottom edge, upwards. */
  yUi: number;
  /** Degrees, clockwise as seen. */
  rotationUi: number;
  /** The box on screen in page-frame pixels (96 per inch), whole numbers; 0 for seals. */
  previewW: number;
  previewH: number;
}

export interface PagePlacements {
  pageIndex: number;
  items: PlacedItem[];
}

export interface ApplyPayload {
  pages: PagePlacements[];
  /** Clockwise turn of each page's view; missing entries count as 0. */
  pageViewRotationDeg: number[];
}

/** Burns the placements into a copy of the document kept by the backend. */
export function applyDocument(payload: ApplyPayload): Promise<void> {
  return runtime.call<void>('Stamper', 'ApplyDocument', JSON.stringify(payload));
}

export function hasResult(): Promise<boolean> {
  return runtime.call<boolean>('Stamper', 'HasResult');
}

/** Scan-look options; out-of-range numbers are clamped (dpi 72..400, quality 40..100). */
export interface ScanOptions {
  dpi?: number;
  jpegQuality?: number;
  grayscale?: boolean;
  lightNoise?: boolean;
}

export type SaveMode = 'normal' | 'scan';

/** Asks where and saves the applied result; resolves without writing when cancelled. */
export function saveResult(mode: SaveMode, options: ScanOptions = {}): Promise<void> {
  return runtime.call<void>('Stamper', 'SaveResult', mode, JSON.stringify(options));
}

// ---- watermarks ----

export type WatermarkPosition = 'c' | 'tl' | 'tr' | 'bl' | 'br';

/** What the watermark tab chose; diagonal leaves angle and position out. */
export interface WatermarkChoice {
  opacity: number;
  diagonal: boolean;
  angle: number;
  position: WatermarkPosition;
  /** Only numbers above 0 are passed on. */
  scale?: number;
}

/**
 * The settings text the backend reads: "key:value" pairs separated by commas, e.g.
 * "opacity:0.3, angle:45, position:c" or "opacity:0.3, diagonal:true, scale:0.9". The backend
 * documents the keys beside its parser (watermark::Settings).
 */
export function watermarkSettings(c: WatermarkChoice): string {
  const parts = [`opacity:${c.opacity}`];
  if (c.diagonal) parts.push('diagonal:true');
  else parts.push(`angle:${c.angle}`, `position:${c.position}`);
  if (c.scale !== undefined && Number.isFinite(c.scale) && c.scale > 0) {
    parts.push(`scale:${c.scale}`);
  }
  return parts.join(', ');
}

/** Watermarks the document into a new copy and gives that page of it (Base64 PNG). */
export function previewTextWatermark(text: string, settings: string, index: number): Promise<string> {
  return runtime.call<string>('Stamper', 'PreviewTextWatermark', text, settings, index);
}

export function previewImageWatermark(imagePath: string, settings: string, index: number): Promise<string> {
  return runtime.call<string>('Stamper', 'PreviewImageWatermark', imagePath, settings, index);
}

/** Another page of the watermarked copy. */
export function watermarkPreviewPageBase64(index: number): Promise<string> {
  return runtime.call<string>('Stamper', 'WatermarkPreviewPageBase64', index);
}

/** Saves the watermarked copy where the user says; '' when cancelled. */
export function saveWatermarked(): Promise<string> {
  return runtime.call<string>('Stamper', 'SaveWatermarked');
}

/** One step without preview: asks where and writes; '' when cancelled. */
export function addTextWatermark(text: string, settings: string): Promise<string> {
  return runtime.call<string>('Stamper', 'AddTextWatermark', text, settings);
}

export function addImageWatermark(imagePath: string, settings: string): Promise<string> {
  return runtime.call<string>('Stamper', 'AddImageWatermark', imagePath, settings);
}
