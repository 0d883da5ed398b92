#pragma once

#include "ui/TransferActionStyle.h"

#include <QAbstractButton>

namespace holm {

// A button drawn in TransferActionStyle: a label (symbol and text) in a
// rounded body. The width follows the label unless the caller stretches it.
class TransferActionButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit TransferActionButton(bool prominent, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    bool isProminent() const { return m_prominent; }
    void setContrast(TransferActionStyle::Contrast contrast);
    // The style for the button's current state.
    TransferActionStyle style() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Return and Enter press the button too, as Space does.
    void keyPressEvent(QKeyEvent *event) override;
    // Only the rounded body takes clicks.
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_prominent;
    QString m_symbol;
    TransferActionStyle::Contrast m_contrast;
};

} // namespace holm
