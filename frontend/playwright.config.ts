import { defineConfig } from '@playwright/test';

// Debian's Chromium, started the way this machine's closed network needs.
export default defineConfig({
  testDir: './e2e',
  timeout: 30_000,
  workers: 1,
  reporter: [['list']],
  outputDir: process.env.ORVEK_E2E_OUT ?? '../build/e2e-results',
  use: {
    viewport: { width: 1280, height: 840 },
    locale: 'ru-RU',
    launchOptions: {
      executablePath: process.env.ORVEK_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
