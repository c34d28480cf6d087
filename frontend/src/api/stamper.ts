// The Stamper object: the stamp library (sections and their items, the older flat tables),
// QR codes, and the working document with its placements. While the library is closed the
// list functions answer [] and the others reject with the backend's message.
import {
  Stamper,
  type WatermarkPosition,
  type WatermarkSettings,
  type Section,
  type Item,
  type QRItem,
  type QRStampResult,
  type QRForm,
  type MarkKind,
  type MarkTemplate,
  type MarkItem,
  type DocumentMeta,
  type ApplyPayload,
  type ScanOptions,
  type PlacementDefaults,
  type SavedPDF,
} from './contract.gen';

export type {
  ItemKind,
  PlacementDefaults,
  SectionType,
  Section,
  Item,
  QRItem,
  QRStampResult,
  QRForm,
  MarkKind,
  MarkField,
  MarkTemplate,
  MarkItem,
  PageMeta,
  DocumentMeta,
  PlacedKind,
  PlacedItem,
  PagePlacements,
  ApplyPayload,
  ScanOptions,
} from './contract.gen';

/** QR builder kinds and the form fields each reads (all texts). */
export type QRKind = 'text' | 'contact' | 'wifi' | 'vcard' | 'payment';

/** The three tables of the older layout. */
export type FlatTable = 'Stamps' | 'Signatures' | 'OtherStamps';

// ---- the library ----

export function databaseOK(): Promise<boolean> {
  return Stamper.databaseOK();
}

/** Ordered by sort order, then name. */
export function listSections(): Promise<Section[]> {
  return Stamper.listSections();
}

/** A type other than "stamp" or "signature" is stored as "signature". */
export function createSection(name: string, itemType: string): Promise<void> {
  return Stamper.createSection(name, itemType);
}

export function renameSection(id: number, name: string): Promise<void> {
  return Stamper.renameSection(id, name);
}

/** Deletes the section with all of its items. */
export function deleteSection(id: number): Promise<void> {
  return Stamper.deleteSection(id);
}

/** Ordered by name. */
export function listSectionItems(sectionId: number): Promise<Item[]> {
  return Stamper.listSectionItems(sectionId);
}

/** Adds a PNG or JPEG file under a name unique in its section. */
export function addSectionItem(sectionId: number, name: string, imagePath: string): Promise<void> {
  return Stamper.addSectionItem(sectionId, name, imagePath);
}

/** By section and name. */
export function deleteSectionItem(sectionId: number, name: string): Promise<void> {
  return Stamper.deleteSectionItem(sectionId, name);
}

/** The stored picture as bare Base64 (no data-URL prefix). */
export function sectionItemImageBase64(itemId: number): Promise<string> {
  return Stamper.sectionItemImageBase64(itemId);
}

// ---- the flat tables of the older layout ----

const flatMethods = {
  Stamps: {
    list: Stamper.listStamps,
    add: Stamper.addStamp,
    remove: Stamper.deleteStamp,
    image: Stamper.stampImageBase64,
  },
  Signatures: {
    list: Stamper.listSignatures,
    add: Stamper.addSignature,
    remove: Stamper.deleteSignature,
    image: Stamper.signatureImageBase64,
  },
  OtherStamps: {
    list: Stamper.listOtherStamps,
    add: Stamper.addOtherStamp,
    remove: Stamper.deleteOtherStamp,
    image: Stamper.otherStampImageBase64,
  },
} as const;

/** Ordered by name. */
export function listFlat(table: FlatTable): Promise<Item[]> {
  return flatMethods[table].list();
}

/** Adds a PNG or JPEG file under a name unique in that table. */
export function addFlat(table: FlatTable, name: string, imagePath: string): Promise<void> {
  return flatMethods[table].add(name, imagePath);
}

export function deleteFlat(table: FlatTable, name: string): Promise<void> {
  return flatMethods[table].remove(name);
}

/** The stored picture of a row as bare Base64. */
export function flatImageBase64(table: FlatTable, id: number): Promise<string> {
  return flatMethods[table].image(id);
}

// ---- QR codes ----

/** Newest first. */
export function listQRCodes(): Promise<QRItem[]> {
  return Stamper.listQRCodes();
}

/** The PNG as bare Base64. */
export function qrCodeImageBase64(id: number): Promise<string> {
  return Stamper.qrCodeImageBase64(id);
}

export function deleteQRCode(id: number): Promise<void> {
  return Stamper.deleteQRCode(id);
}

/** Makes and stores a QR code of a builder kind; the id of the new code. */
export function createQR(kind: QRKind, form: QRForm): Promise<number> {
  return Stamper.createQR(kind, form);
}

/** A QR picture of free text among the other marks; size 0 gives 256 pixels. */
export function createQRStamp(content: string, size: number): Promise<QRStampResult> {
  return Stamper.createQRStamp(content, size);
}

/** Asks where to save the PNG and writes it; the path, or empty when cancelled. */
export function exportQRPng(id: number): Promise<string> {
  return Stamper.exportQRPng(id);
}

// ---- office marks ----

/** The templates with today's date and the open document's page count filled in. */
export function markTemplates(): Promise<MarkTemplate[]> {
  return Stamper.markTemplates();
}

/** Draws a mark from its form and stores it; the new item. */
export function createMark(kind: MarkKind, form: Record<string, string>): Promise<MarkItem> {
  return Stamper.createMark(kind, form);
}

// ---- the working document ----

/** Opens a PDF or DOCX as the working document; non-A4 pages are rebuilt on A4 first. */
export function loadDocument(path: string): Promise<DocumentMeta> {
  return Stamper.loadDocument(path);
}

/** Null before any document was loaded. */
export function getDocumentMeta(): Promise<DocumentMeta | null> {
  return Stamper.getDocumentMeta();
}

/** Base64 PNG of a page (from 0) at 96 dpi, turned by quarterTurns clockwise. */
export function pagePreviewBase64(index: number, quarterTurns: number): Promise<string> {
  return Stamper.pagePreviewBase64(index, quarterTurns);
}

export function instructionText(): Promise<string> {
  return Stamper.instructionText();
}

/** The chosen path, or '' when cancelled. */
export function dialogOpenDocument(): Promise<string> {
  return Stamper.dialogOpenDocument();
}

export function dialogOpenImage(): Promise<string> {
  return Stamper.dialogOpenImage();
}

export function dialogSavePDF(): Promise<string> {
  return Stamper.dialogSavePDF();
}

// ---- placing and saving ----

/** The page frame and the starting sizes of marks, the ones the backend stamps with. */
export function placementDefaults(): Promise<PlacementDefaults> {
  return Stamper.placementDefaults();
}

/** Burns the placements into a copy of the document kept by the backend. */
export function applyDocument(payload: ApplyPayload): Promise<void> {
  return Stamper.applyDocument(payload);
}

export function hasResult(): Promise<boolean> {
  return Stamper.hasResult();
}

export type SaveMode = 'normal' | 'scan';

/** Asks where and saves the applied result, protected as a protected source PDF unless
 * removeProtection; an empty output when cancelled. */
export function saveResult(mode: SaveMode, options: ScanOptions = {}, removeProtection = false): Promise<SavedPDF> {
  return Stamper.saveResult(mode, options, removeProtection);
}

// ---- watermarks ----

export type { WatermarkPosition, WatermarkSettings };

/** What the watermark tab chose; diagonal leaves angle and position out. */
export interface WatermarkChoice {
  opacity: number;
  diagonal: boolean;
  angle: number;
  position: WatermarkPosition;
  /** Only numbers above 0 are passed on. */
  scale?: number;
}

/** The settings the backend takes for a choice: what is left out keeps the backend's
 * default (scale 0.5 of the page). */
export function watermarkSettings(c: WatermarkChoice): WatermarkSettings {
  const s: WatermarkSettings = c.diagonal
    ? { opacity: c.opacity, diagonal: true }
    : { opacity: c.opacity, angle: c.angle, position: c.position };
  if (c.scale !== undefined && Number.isFinite(c.scale) && c.scale > 0) s.scale = c.scale;
  return s;
}

/** Watermarks the document into a new copy and gives that page of it (Base64 PNG). */
export function previewTextWatermark(text: string, settings: WatermarkSettings, index: number): Promise<string> {
  return Stamper.previewTextWatermark(text, settings, index);
}

export function previewImageWatermark(imagePath: string, settings: WatermarkSettings, index: number): Promise<string> {
  return Stamper.previewImageWatermark(imagePath, settings, index);
}

/** Another page of the watermarked copy. */
export function watermarkPreviewPageBase64(index: number): Promise<string> {
  return Stamper.watermarkPreviewPageBase64(index);
}

/** Saves the watermarked copy where the user says, protected as a protected source PDF unless
 * removeProtection; an empty output when cancelled. */
export function saveWatermarked(removeProtection = false): Promise<SavedPDF> {
  return Stamper.saveWatermarked(removeProtection);
}

/** One step without preview: asks where and writes; '' when cancelled. */
export function addTextWatermark(text: string, settings: WatermarkSettings): Promise<string> {
  return Stamper.addTextWatermark(text, settings);
}

export function addImageWatermark(imagePath: string, settings: WatermarkSettings): Promise<string> {
  return Stamper.addImageWatermark(imagePath, settings);
}
