#pragma once

#include <QPdfView>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPdfDocument;
class QPushButton;

namespace holm {

// The PDF view of the safe preview: Qt's view, which renders pages on
// demand, with no context menu (nothing of the decrypted document is offered
// for copying, printing or saving).
class KSDInlinePDFView final : public QPdfView {
    Q_OBJECT
public:
    explicit KSDInlinePDFView(QWidget *parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// A one-line toolbar (previous and next page, page number and count, zoom
// out, zoom, zoom in, fit to page) above a continuous, vertically scrolling
// PDF view. The toolbar's texts follow the interface language.
class KSDPDFPreviewView final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal minimumScaleFactor = 0.1;
    static constexpr qreal maximumScaleFactor = 5.0;
    // Each zoom in multiplies the scale by this, each zoom out divides by it.
    static constexpr qreal zoomStep = 1.25;
    static constexpr int pageFieldWidth = 52;
    static constexpr int zoomLabelMinimumWidth = 48;

    // languageCode: the interface language of the toolbar's texts.
    explicit KSDPDFPreviewView(const QString &languageCode, QWidget *parent = nullptr);

    // Shows the document from its first page, fitted to the view; the same
    // document again changes nothing, so the reader keeps page and zoom.
    void setDocument(QPdfDocument *document);
    QPdfDocument *document() const;
    // Brings the toolbar in line with the view: page, count, zoom, enablement.
    void refreshControls();
    // Goes to page n (1-based), clamped to the document's pages.
    void goToPage(qint64 n);
    void setLanguage(const QString &languageCode);

    // The toolbar's actions.
    void previousPage();
    void nextPage();
    void zoomOut();
    void zoomIn();
    void fitPage();
    void jumpToEnteredPage();

    // Whether the page is fitted to the view (fit-to-page is on).
    bool autoScales() const;
    // The scale the pages are drawn at (1.0 = 100 %), also while fitted.
    qreal scaleFactor() const;
    // The current page's position in the document; none without pages.
    std::optional<int> currentPageIndex() const;

    // A page number as typed: an optional "+" or "-", then ASCII digits only,
    // within 64 bits. None for anything else.
    static std::optional<qint64> parsePageNumber(const QString &text);

    KSDInlinePDFView *pdfView() const { return m_pdfView; }
    QLineEdit *pageField() const { return m_pageField; }
    QLabel *pageCaption() const { return m_pageCaption; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QLabel *zoomLabel() const { return m_zoomLabel; }
    QPushButton *previousButton() const { return m_previousButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *zoomOutButton() const { return m_zoomOutButton; }
    QPushButton *zoomInButton() const { return m_zoomInButton; }
    QPushButton *fitPageButton() const { return m_fitPageButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *makeToolbarButton(const QString &title, void (KSDPDFPreviewView::*action)(), const QString &help);
    static void setHelp(QPushButton *button, const QString &title, const QString &help);
    int pageCount() const;
    void setScale(qreal scale);
    void keepingPlace(const std::function<void()> &rescale);

    KSDInlinePDFView *m_pdfView;
    QLineEdit *m_pageField;
    QLabel *m_totalLabel;
    QLabel *m_zoomLabel;
    QLabel *m_pageCaption = nullptr;
    QPushButton *m_previousButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_zoomOutButton = nullptr;
    QPushButton *m_zoomInButton = nullptr;
    QPushButton *m_fitPageButton = nullptr;
};

// The preview sheet's host of the PDF view: makes the view for its document,
// hands it each update, and detaches the document when it goes.
class KSDPDFPreview final : public QWidget {
    Q_OBJECT
public:
    KSDPDFPreview(QPdfDocument *document, const QString &languageCode, QWidget *parent = nullptr);
    ~KSDPDFPreview() override;

    void setDocument(QPdfDocument *document);
    KSDPDFPreviewView *view() const { return m_view; }

private:
    KSDPDFPreviewView *m_view;
};

} // namespace holm
