#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace holm {

class EnvelopeImageTile;
class PageHost;
class SymbolLabel;
class TintedPanel;

// The phishing demonstration page: fetch a sample envelope or import a PNG,
// look at it, press it to have it judged by its digest. A view over the
// demonstration service; only the title follows the interface language.
class PhishingDemoPage final : public QWidget {
    Q_OBJECT
public:
    explicit PhishingDemoPage(PageHost &host, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QComboBox *samplePicker() const { return m_picker; }
    QPushButton *fetchButton() const { return m_fetch; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *issuerButton() const { return m_issuer; }
    EnvelopeImageTile *envelopeTile() const { return m_tile; }
    // Present only while there is a verdict.
    TintedPanel *verdictBanner() const { return m_banner; }
    SymbolLabel *verdictLabel() const { return m_verdict; }

private:
    QWidget *makeHeader();
    QWidget *makeJudgmentCard();
    void renderTitle();
    void renderPicker();
    void renderEnvelope();
    void renderVerdict();

    PageHost &m_host;
    QLabel *m_title = nullptr;
    QComboBox *m_picker = nullptr;
    QPushButton *m_fetch = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_issuer = nullptr;
    EnvelopeImageTile *m_tile = nullptr;
    TintedPanel *m_banner = nullptr;
    SymbolLabel *m_verdict = nullptr;
};

} // namespace holm
