#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "KSDPreviewText.h"

#include <memory>
#include <optional>

class QPdfDocument;

namespace holm {

// What the safe viewer shows for a decrypted document: exactly one of a PDF
// document, an image or a text.
struct KSDPreviewContent {
    enum class Kind { pdf, image, text };

    Kind kind = Kind::text;
    std::unique_ptr<QPdfDocument> pdf;
    QImage image;
    KSDPreviewText text;

    KSDPreviewContent();
    KSDPreviewContent(KSDPreviewContent &&) noexcept;
    KSDPreviewContent &operator=(KSDPreviewContent &&) noexcept;
    ~KSDPreviewContent();

    // A name ending in ".pdf" (any case), or bytes starting "%PDF-", must be
    // a PDF that opens, has a page and is not locked; nothing else is tried
    // for them. Otherwise an image the decoder accepts, otherwise valid
    // UTF-8 text. None when nothing fits. A text keeps the bytes as they
    // are, without a copy.
    static std::optional<KSDPreviewContent> make(QByteArray bytes, const QString &name);

    // A PDF document over the bytes (kept alive with it); none when it does
    // not open. A document that needs a password counts as not opening.
    static std::unique_ptr<QPdfDocument> loadPdf(const QByteArray &bytes);
};

} // namespace holm
