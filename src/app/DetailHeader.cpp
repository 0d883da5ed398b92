#include "app/DetailHeader.h"

#include "app/LanguagePicker.h"

#include "ui/AppLanguage.h"
#include "ui/ViewComponents.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace holm {

DetailHeader::DetailHeader(QWidget *parent)
    : QWidget(parent), m_caption(makeLabel(FontRole::caption, this, false)),
      m_title(makeLabel(systemFont(34, QFont::Bold), this)), m_subtitle(makeLabel(FontRole::body, this)),
      m_picker(new LanguagePicker(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    QFont captionFont = roleFont(FontRole::caption);
    captionFont.setWeight(QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    m_caption->setFont(captionFont);
    m_caption->setText(QStringLiteral("KESTRUNE HOLMCREST"));
    setTextColor(m_caption, vaultBlue());
    setSecondary(m_subtitle);
    column->addWidget(m_caption);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    row->addStretch(0);

    // The picker's label is hidden; assistive technology still reads it.
    m_picker->setAccessibleName(QStringLiteral("Language"));
    m_picker->setFixedWidth(pickerWidth);
    m_picker->setMinimumHeight(30);
    m_picker->setFont(systemFont(13));
    for (AppLanguage language : allAppLanguages)
        m_picker->addItem(nativeName(language), rawValue(language));
    row->addWidget(m_picker, 0, Qt::AlignTop);

    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updating || index < 0)
            return;
        Q_EMIT languageChosen(m_picker->itemData(index).toString());
    });
}

void DetailHeader::render(const QString &title, const QString &subtitle, const QString &languageCode)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_updating = true;
    m_picker->setCurrentIndex(m_picker->findData(languageCode));
    m_updating = false;
}

QString DetailHeader::caption() const
{
    return m_caption->text();
}

QString DetailHeader::title() const
{
    return m_title->text();
}

QString DetailHeader::subtitle() const
{
    return m_subtitle->text();
}

} // namespace holm
