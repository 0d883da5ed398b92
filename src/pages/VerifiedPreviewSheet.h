#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace holm {

class KSDPDFPreview;
class PageHost;
class PreviewImageView;
class PreviewTextView;
class SymbolLabel;

// The body of the verified preview sheet: header with the close button,
// the document's name, the verification summary, and the decrypted content
// (the PDF view, else the image, else the text, else nothing).
class VerifiedPreviewSheet final : public QWidget {
    Q_OBJECT
public:
    explicit VerifiedPreviewSheet(PageHost &host, QWidget *parent = nullptr);

    void render();

    SymbolLabel *headerLabel() const { return m_header; }
    QPushButton *closeButton() const { return m_close; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *summaryLabel() const { return m_summary; }
    // What shows below the divider; nullptr when nothing does.
    QWidget *content() const;
    // The PDF view's host while a PDF shows, else nullptr.
    KSDPDFPreview *pdfPreview() const { return m_pdf; }
    PreviewImageView *imageView() const { return m_image; }
    PreviewTextView *textView() const { return m_text; }

private:
    void renderPdf();
    void renderImage();
    void renderText();
    // The first present of the PDF, the image and the text.
    void chooseContent();
    QString storedLanguage() const;

    PageHost &m_host;
    SymbolLabel *m_header;
    QPushButton *m_close;
    QLabel *m_title;
    QLabel *m_summary;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    KSDPDFPreview *m_pdf = nullptr;
    PreviewImageView *m_image;
    PreviewTextView *m_text;
};

} // namespace holm
