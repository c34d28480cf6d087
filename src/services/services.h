// The five bound objects, created in order, and their registration with the bridge.
#pragma once

#include <memory>

#include "bridge/registry.h"
#include "services/app.h"
#include "services/compare.h"
#include "services/ocr.h"
#include "services/pdftools.h"
#include "services/stamper.h"

namespace orvek {

struct Services {
    std::unique_ptr<App> app;
    std::unique_ptr<PDFTools> pdftools;
    std::unique_ptr<Stamper> stamper;
    std::unique_ptr<OCR> ocr;
    std::unique_ptr<Compare> compare;

    // App, then PDFTools, Stamper, OCR and Compare, each stored in App.
    static Services Create(AppConfig config = {});

    // Registers every bound method: App, PDFTools, Stamper, OCR, Compare, in that order.
    void Bind(bridge::Registry& reg);
};

}  // namespace orvek
