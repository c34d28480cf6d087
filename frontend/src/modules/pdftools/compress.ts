// The compression tab: a list of PDFs, levels, a background run with progress, saving. The
// list and its rules live in model.ts, the drawing in views.ts; this wires them to the backend.
import * as appApi from '../../api/app';
import * as pdfApi from '../../api/pdftools';
import { baseName } from '../../ui/text';
import {
  addFiles,
  applyDone,
  applyProgress,
  archiveFiles,
  clearFiles,
  compressState,
  doneSummary,
  savableOutputs,
  startRun,
  targetMb,
} from './model';
import { buildCompressView, drawCompress, message, showError, type TabContext } from './views';

export interface CompressTab {
  add(paths: string[]): Promise<void>;
  /** The path of the list's last entry, "" for an empty list. */
  lastPath(): string;
}

export function mountCompressTab(
  panel: HTMLElement,
  ctx: TabContext,
  addPdfs: (paths: string[]) => Promise<void>,
): CompressTab {
  const { scope } = ctx;
  const s = compressState();

  const pick = async () => {
    try {
      const paths = await scope.guard(pdfApi.dialogOpenPdfs());
      if (paths && paths.length) await addPdfs(paths);
    } catch (err) {
      showError(err);
    }
  };

  const run = async () => {
    startRun(s);
    draw();
    try {
      // The run cannot ask for passwords; a file left locked fails in its own row.
      await scope.guard(appApi.unlockPdfs(s.rows.map((r) => r.path))).catch((err) => {
        if (scope.signal.aborted) throw err;
      });
      await scope.guard(
        pdfApi.startCompressionWith(
          s.rows.map((r) => r.path),
          {
            level: v.level.value,
            extreme: v.extreme.checked,
            keepText: v.keepText.checked,
            targetMb: targetMb(v.target.value),
          },
        ),
      );
    } catch (err) {
      showError(err);
      s.running = false;
      draw();
    }
  };

  const save = async () => {
    if (s.results.length === 0) return message('Нет готовых файлов');
    try {
      const folder = await scope.guard(pdfApi.dialogPickFolder());
      if (!folder || !folder.trim()) return;
      const n = await scope.guard(pdfApi.copyCompressedTo(savableOutputs(s), folder));
      message(`Сохранено файлов: ${n} → ${folder}`);
    } catch (err) {
      showError(err);
    }
  };

  const zip = async () => {
    if (s.results.length === 0) return message('Нет готовых файлов');
    try {
      const path = await scope.guard(pdfApi.dialogSaveZip(`compressed_${s.results.length}_files.zip`));
      if (!path || !path.trim()) return;
      const files = archiveFiles(s);
      await scope.guard(pdfApi.writeZipArchive(files, files.map(baseName), path));
      message(`Архив: ${path}`);
    } catch (err) {
      showError(err);
    }
  };

  const v = buildCompressView(panel, {
    pick: () => void pick(),
    run: () => void run(),
    save: () => void save(),
    zip: () => void zip(),
    clear: () => {
      clearFiles(s);
      draw();
    },
    keepTextChanged: () => {
      draw();
      appApi.saveCompressKeepText(v.keepText.checked).catch(showError);
    },
  });
  const draw = () => drawCompress(v, s);

  scope.on(pdfApi.onCompressProgress, (ev) => {
    if (applyProgress(s, ev)) draw();
  });
  scope.on(pdfApi.onCompressDone, (ev) => {
    const error = applyDone(s, ev);
    if (error) message(error);
    draw();
    if (!error) message(doneSummary(s.results));
  });
  draw();
  // The mode chosen last time; unticked until then.
  scope
    .guard(appApi.loadCompressKeepText())
    .then((keep) => {
      v.keepText.checked = keep === true;
      draw();
    })
    .catch(showError);

  return {
    async add(paths) {
      let sizes: number[] = [];
      try {
        const got = await scope.guard(pdfApi.statPaths(paths));
        sizes = Array.isArray(got) ? got : [];
      } catch (err) {
        showError(err);
      }
      addFiles(s, paths, sizes);
      draw();
    },
    lastPath: () => s.rows.at(-1)?.path ?? '',
  };
}
