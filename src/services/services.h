// The five bound objects over one shared context, created in order, their registration with
// the bridge, and the program's start-up and shut-down.
#pragma once

#include <memory>

#include "bridge/registry.h"
#include "services/app.h"
#include "services/compare.h"
#include "services/context.h"
#include "services/ocr.h"
#include "services/pdftools.h"
#include "services/stamper.h"

namespace orvek {

struct Services {
    std::unique_ptr<Context> SharedContext;
    std::unique_ptr<App> AppService;
    std::unique_ptr<PDFTools> PDFToolsService;
    std::unique_ptr<Stamper> StamperService;
    std::unique_ptr<OCR> OCRService;
    std::unique_ptr<Compare> CompareService;

    // App, then PDFTools, Stamper, OCR and Compare, all over one context at locations.
    static Services Create(paths::Locations locations = paths::Locations::ForThisProgram(),
                           AppConfig config = {});

    // Registers every bound method: App, PDFTools, Stamper, OCR, Compare, in that order.
    void Bind(bridge::Registry& reg);

    // Run by the shell once its window (or server) exists.
    void Startup(bridge::Shell* shell);
    // When the window closes: PDFTools, Stamper, the OCR renders, the rendering pool and the
    // operation log, in that order.
    void Shutdown();
    // The three above, as the shells take them.
    bridge::Lifecycle Lifecycle();
};

}  // namespace orvek
