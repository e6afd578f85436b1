#pragma once

#include "platform/TextRecognizer.h"

namespace vorlen {

// Tesseract 5 with its LSTM engine and the English data that Debian installs.
// Loading the model costs far more than reading a typical screenshot, so each
// worker thread keeps one engine for its life and reuses it; the engine is
// not safe to share between threads. Tesseract is the module "vorlen-ocr",
// loaded at the first image read: a run that reads none never loads it.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    QStringList recognizeLines(const QImage& image) const override;
};

} // namespace vorlen
