#pragma once

#include <QImage>
#include <QStringList>

namespace vorlen {

// Reads the text in an image. Recognition takes long enough to stall the
// interface, so it runs on worker threads only; implementations must allow
// calls from several threads at once.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines of text found in the image, in reading order; empty when
    // there is none or recognition fails.
    virtual QStringList recognizeLines(const QImage& image) const = 0;
};

} // namespace vorlen
